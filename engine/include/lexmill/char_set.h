// CharSet: a set over the 256 byte values, and the compiler that turns a
// character list such as "0-9A-Za-z" into one.
#ifndef LEXMILL_CHAR_SET_H_
#define LEXMILL_CHAR_SET_H_

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lexmill {

class CharSet {
 public:
  bool Contains(std::uint8_t c) const { return bits_.test(c); }
  void Insert(std::uint8_t c) { bits_.set(c); }
  friend bool operator==(const CharSet&, const CharSet&) = default;

 private:
  std::bitset<256> bits_;
};

// How a dash that follows a character is read.
enum class DashRule {
  // "a-c" is the range a..c; any other dash stands for itself. A reversed
  // range ("z-a", "x--") adds nothing.
  kRange,
  // As kRange, except that "x--" is not a range: it adds x and the dash.
  kInsignificant,
};

// How a character list is read, and a source's text with it: as bytes, or
// as code points in UTF-8 (see TLexmill::Encoding).
enum class TEncoding : std::uint8_t { kBytes, kUtf8 };

// Compiles a character list: single bytes and inclusive ranges "a-z",
// compared as unsigned byte values.
CharSet CompileCharList(std::string_view list, DashRule rule);

// Why `list` would not compile to what it says, or nothing when it would:
// more than 255 bytes (a parser keeps the first 255), or a reversed range
// such as "z-a", which adds nothing; in the UTF-8 mode also bytes that are
// not UTF-8 and a \p{..} category that does not exist.
std::optional<std::string> CharListProblem(std::string_view list, DashRule rule,
                                           TEncoding encoding = TEncoding::kBytes);

}  // namespace lexmill

#endif  // LEXMILL_CHAR_SET_H_
