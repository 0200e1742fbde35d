// The UTF-8 mode's stage of code points: decoding with Unicode's maximal
// subparts, the classes of code points under the three lists, and what
// becomes of a word that holds any character beyond ASCII. ICU stands
// behind the tables, which are built once (the Unicode data for the
// process, the classes at AfterLoad); the scan itself calls it only to
// normalize a word whose characters need it.
#ifndef LEXMILL_SRC_CODE_POINTS_H_
#define LEXMILL_SRC_CODE_POINTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "classify.h"
#include "lexmill/char_set.h"

namespace lexmill::detail {

// One sequence of UTF-8: a character and its bytes, or an ill-formed
// maximal subpart (Unicode's Table 3-7) of 1 to 3 bytes, or, before the
// end of the bytes at hand, the start of a sequence they cut short.
struct Decoded {
  static constexpr char32_t kIllFormed = 0xFFFFFFFF;
  static constexpr char32_t kCutShort = 0xFFFFFFFE;
  char32_t codePoint;
  unsigned length;
};

// The sequence at `p`, of the `avail` bytes there (at least 1). With
// `more`, bytes may follow them, so that a sequence they end in the middle
// of is kCutShort (with the bytes it has); otherwise it is ill-formed.
LEXMILL_ALWAYS_INLINE Decoded DecodeUtf8(const std::uint8_t* p, std::size_t avail, bool more) {
  const std::uint8_t b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  unsigned need;
  std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) low = 0xA0;   // no overlongs
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) low = 0x90;   // no overlongs
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Decoded::kIllFormed, 1};
  }
  for (unsigned i = 1; i < need; ++i) {
    if (i == avail) return {more ? Decoded::kCutShort : Decoded::kIllFormed, i};
    const std::uint8_t b = p[i];
    if (b < low || b > high) return {Decoded::kIllFormed, i};
    low = 0x80;
    high = 0xBF;
    cp = cp << 6 | (b & 0x3Fu);
  }
  return {cp, need};
}

// Whether `text` is all well-formed UTF-8.
bool IsUtf8(std::string_view text);

// A list of the UTF-8 mode holds code points in UTF-8, `a-b` a range of
// them under `rule`'s dashes, `\p{X}` a general category (one letter: all
// of its kind), `\\` a backslash; a backslash before anything else stands
// for itself, and a category ends no range. Bytes that are not UTF-8 and
// categories that do not exist add nothing (CodePointClasses::Build).
// Why `list` would not compile to what it says (see CharListProblem), or
// nothing: more than 255 bytes, bytes that are not UTF-8, an unknown
// category, a reversed range.
std::optional<std::string> CodePointListProblem(std::string_view list, DashRule rule);

// What a code point's entry in the class table holds: its ByteClass bits
// (classify.h) under the lists, and what the folding must do about it.
enum CodePointTrait : std::uint8_t {
  kFolds = 8,           // case folding changes it
  kNormalizes = 16,     // NFC may change a string that holds it
  kHasDiacritics = 32,  // it is a nonspacing mark or decomposes into one
};

// The classes of every code point under the three lists of the UTF-8 mode
// (code points, ranges and \p{..} categories: see CompileCodePointList),
// with their traits, in two levels of 128 code points.
class CodePointClasses {
 public:
  CodePointClasses();
  void Build(std::string_view normal, std::string_view significant, std::string_view insignificant);
  LEXMILL_ALWAYS_INLINE std::uint8_t Of(char32_t cp) const {
    return blocks_[std::size_t{index_[cp >> 7]} * 128 + (cp & 127)];
  }

 private:
  std::vector<std::uint16_t> index_;  // block of each 128 code points
  std::vector<std::uint8_t> blocks_;  // the distinct blocks
};

// What becomes of the raw bytes of a word that holds a character beyond
// ASCII (all well-formed UTF-8): its first `maxLength` code points (none
// for 0 or less), the insignificant ones dropped where they stand, folded
// with Unicode's full case folding and put in NFC, with `strip` its
// nonspacing marks dropped between NFD and NFC, then cut to at most 255
// bytes at a code point's end. Into `out`, which holds 255 bytes; returns
// the length.
std::size_t FoldUtf8Word(const std::uint8_t* word, std::size_t length, int maxLength,
                         const CodePointClasses& classes, bool strip, char* out);

// The same folding of a whole text, such as a common word, with nothing
// removed or cut. Empty for a text that is not UTF-8, or too long to fold
// to 255 bytes.
std::string FoldUtf8(std::string_view text, bool strip);

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_CODE_POINTS_H_
