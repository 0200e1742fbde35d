#include "char_list_argument.h"

#include <cstddef>
#include <cstdint>

#include "lexmill/short_string.h"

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

// A byte as a message can show it: printable ASCII as it is, others as \NNN.
std::string Shown(unsigned char c) {
  if (c >= 0x20 && c < 0x7f) return std::string(1, static_cast<char>(c));
  const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)),
                         static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7))};
  return std::string(digits, sizeof digits);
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

std::optional<std::string> CharListProblem(std::string_view list, DashRule rule) {
  if (list.size() > ShortString::kCapacity)
    return std::to_string(list.size()) + " bytes, more than " +
           std::to_string(ShortString::kCapacity);
  // The triples read as ranges, as CompileCharList reads them.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(list[i]); };
  for (std::size_t i = 0; i < list.size();) {
    const bool dashFollows = i + 2 < list.size() && list[i + 1] == '-';
    const bool isRange = dashFollows && (rule == DashRule::kRange || list[i + 2] != '-');
    if (isRange) {
      if (at(i) > at(i + 2))
        return "reversed range '" + Shown(at(i)) + "-" + Shown(at(i + 2)) + "'";
      i += 3;
    } else {
      i += dashFollows ? 2 : 1;
    }
  }
  return std::nullopt;
}

}  // namespace lexmill::cli
