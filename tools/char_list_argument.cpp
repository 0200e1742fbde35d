#include "char_list_argument.h"

#include <cstddef>
#include <cstdint>

namespace lexmill::cli {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

}  // namespace

std::string DecodeEscapes(std::string_view argument) {
  std::string bytes;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] != '\\' || i + 1 == argument.size()) {
      bytes += argument[i];
      continue;
    }
    const char c = argument[++i];
    switch (c) {
      case 'a':
        bytes += '\a';
        break;
      case 'b':
        bytes += '\b';
        break;
      case 'f':
        bytes += '\f';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'v':
        bytes += '\v';
        break;
      case 'x': {
        int value = 0, digits = 0;
        for (; digits < 2 && i + 1 < argument.size() && HexValue(argument[i + 1]) >= 0; ++digits)
          value = value * 16 + HexValue(argument[++i]);
        bytes += digits == 0 ? 'x' : static_cast<char>(value);
        break;
      }
      default:
        if (IsOctal(c)) {
          int value = c - '0';
          for (int digits = 1; digits < 3 && i + 1 < argument.size() && IsOctal(argument[i + 1]) &&
                               value * 8 + (argument[i + 1] - '0') <= 0xff;
               ++digits)
            value = value * 8 + (argument[++i] - '0');
          bytes += static_cast<char>(value);
        } else {
          bytes += c;  // the backslash itself among them
        }
    }
  }
  return bytes;
}

}  // namespace lexmill::cli
