#include "char_list_argument.h"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace lexmill::cli {
namespace {

// Gives -1 for anything but a hex digit, so callers test the sign before they cast to unsigned.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// Where the decoded list goes: bytes as they are, or code points as UTF-8.
class ListWriter {
 public:
  explicit ListWriter(TEncoding encoding) : utf8_(encoding == TEncoding::kUtf8) {}

  void Byte(char c) { list_ += c; }
  // A value that an escape names: a byte, or a code point.
  void Value(std::uint32_t value) {
    if (!utf8_) {
      // The cast loses nothing: without UTF-8 only octal, \x and backslash values arrive, all at
      // most 0xFF.
      list_ += static_cast<char>(value);
    } else if (value == '\\') {
      list_ += "\\\\";
    } else {
      std::uint8_t bytes[U8_MAX_LENGTH];
      std::size_t length = 0;
      // This macro checks no range, so surrogates and values above 0x10FFFF must be rejected
      // before they get here. \xE9 becomes the two bytes C3 A9.
      U8_APPEND_UNSAFE(bytes, length, value);
      list_.append(reinterpret_cast<const char*>(bytes), length);
    }
  }
  bool Utf8() const { return utf8_; }
  std::string Take() { return std::move(list_); }

 private:
  bool utf8_;
  std::string list_;
};

std::string Hex(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The body runs at least once, so zero still gives a digit to pad.
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  while (text.size() < 4) text.insert(text.begin(), '0');
  return text;
}

// The code point of \u (`digits` 4) or \U (8) whose digits start at `at`.
std::uint32_t CodePointEscape(std::string_view argument, std::size_t at, std::size_t digits) {
  const char name = digits == 4 ? 'u' : 'U';
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    // The bound is tested first, since `at` may already be the end of the argument.
    if (at + i >= argument.size() || HexValue(argument[at + i]) < 0)
      throw std::invalid_argument(std::string("\\") + name + " takes " +
                                  (digits == 4 ? "four" : "eight") + " hex digits");
    // Eight hex digits fill 32 bits exactly, so this cannot overflow.
    value = value * 16 + static_cast<std::uint32_t>(HexValue(argument[at + i]));
  }
  if (U_IS_SURROGATE(value))
    throw std::invalid_argument("U+" + Hex(value) + " is a surrogate, not a character");
  if (value > 0x10FFFF) throw std::invalid_argument("U+" + Hex(value) + " is beyond U+10FFFF");
  return value;
}

}  // namespace

std::string DecodeEscapes(std::string_view argument, TEncoding encoding) {
  ListWriter out(encoding);
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] != '\\') {
      out.Byte(argument[i]);
      continue;
    }
    if (i + 1 == argument.size()) {
      out.Value('\\');
      continue;
    }
    // From here `i` must end on the last character consumed, because the loop steps past it.
    const char c = argument[++i];
    switch (c) {
      case 'a':
        out.Byte('\a');
        break;
      case 'b':
        out.Byte('\b');
        break;
      case 'f':
        out.Byte('\f');
        break;
      case 'n':
        out.Byte('\n');
        break;
      case 'r':
        out.Byte('\r');
        break;
      case 't':
        out.Byte('\t');
        break;
      case 'v':
        out.Byte('\v');
        break;
      case 'x': {
        std::uint32_t value = 0;
        int digits = 0;
        // A third digit is ordinary text: \x414 gives 0x41 and then '4'.
        for (; digits < 2 && i + 1 < argument.size() && HexValue(argument[i + 1]) >= 0; ++digits)
          value = value * 16 + static_cast<std::uint32_t>(HexValue(argument[++i]));
        if (digits == 0)
          out.Byte('x');
        else
          out.Value(value);
        break;
      }
      case 'u':
      case 'U':
      case 'p':
        if (!out.Utf8()) {
          out.Byte(c);
        } else if (c == 'p') {
          out.Byte('\\');  // a category, \p{X}, which the engine reads
          out.Byte('p');
        } else {
          const std::size_t digits = c == 'u' ? 4 : 8;
          out.Value(CodePointEscape(argument, i + 1, digits));
          // Moves from the letter to the last digit, all of them having been checked by the call
          // above.
          i += digits;
        }
        break;
      default:
        if (IsOctal(c)) {
          std::uint32_t value = static_cast<std::uint32_t>(c - '0');
          // For \377 the value runs 3, 31, 255 and all three digits are taken.
          for (int digits = 1;
               digits < 3 && i + 1 < argument.size() && IsOctal(argument[i + 1]) &&
               value * 8 + static_cast<std::uint32_t>(argument[i + 1] - '0') <= 0xff;
               ++digits)
            value = value * 8 + static_cast<std::uint32_t>(argument[++i] - '0');
          out.Value(value);
        } else if (c == '\\') {
          out.Value('\\');
        } else {
          out.Byte(c);  // a byte of a character beyond ASCII among them
        }
    }
  }
  return out.Take();
}

}  // namespace lexmill::cli
