/*
 * Finds the control bytes that make a name need quoting, and spells each one as a shell escape.
 */
#include "quote.h"

#include <algorithm>

namespace lexmill::cli {

bool HoldsControl(std::string_view name) {
  return std::ranges::any_of(name, [](char c) {
    // As a signed char, a byte of a UTF-8 letter would be negative and pass for a control.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::string Quoted(std::string_view name) {
  std::string quoted;
  QuoteName(name, [&quoted](std::string_view piece) { quoted += piece; });
  return quoted;
}

namespace detail {

std::size_t ControlEscape(unsigned char c, char* out) {
  constexpr std::string_view kNamed = "abtnvfr";  // \a is 7, \r is 13
  out[0] = '\\';
  if (c >= '\a' && c <= '\r') {
    out[1] = kNamed[c - '\a'];
    return 2;
  }
  // Three digits even for small values, so that a digit after them cannot join the escape: 0x1b
  // gives \033.
  out[1] = static_cast<char>('0' + (c >> 6));
  out[2] = static_cast<char>('0' + ((c >> 3) & 7));
  out[3] = static_cast<char>('0' + (c & 7));
  return 4;
}

}  // namespace detail
}  // namespace lexmill::cli
