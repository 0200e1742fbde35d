// A deliberately plain model of the UTF-8 mode's word rule, for the tests:
// the source decoded into pieces (code points, and the maximal subparts of
// ill-formed sequences), the three lists read element by element into sets
// of code points, and each word folded and normalized through ICU on its
// own, as std::u32string. It shares nothing with the engine but the
// configuration it is given.
//
//   lexmill_test::Utf8Config c;                  // lists as the engine reads them
//   c.significant = "./";
//   c.insignificant = ",";
//   for (const auto& w : lexmill_test::Utf8ModelWords("Straße, ÉTÉ", c))
//     std::cout << w.text << '\n';               // strasse, été
#ifndef LEXMILL_TESTS_ENGINE_UTF8_MODEL_H_
#define LEXMILL_TESTS_ENGINE_UTF8_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support.h"

namespace lexmill_test {

// The byte mode's configuration and the diacritics switch. The lists are
// in the UTF-8 mode's syntax: code points in UTF-8, `a-b` ranges of code
// points, `\p{X}` general categories, `\\` a backslash.
struct Utf8Config : Config {
  bool stripDiacritics = false;
};
std::ostream& operator<<(std::ostream& os, const Utf8Config& c);

// What the normal list is when it is empty.
inline constexpr std::string_view kUtf8DefaultNormal = R"(\p{L}\p{M}\p{N})";

// One piece of decoded UTF-8: a code point, or a maximal subpart of an
// ill-formed sequence (Unicode's Table 3-7), the bytes [start, end).
struct Utf8Piece {
  std::size_t start;
  std::size_t end;
  std::optional<char32_t> codePoint;  // none for an ill-formed subpart
  // The index of the last byte a reader must have seen to know the piece:
  // a code point's last byte; for a subpart, the byte that does not
  // continue it (the source's size at its end), or its one byte when that
  // byte can begin no sequence.
  std::size_t decidedAt;
};
std::vector<Utf8Piece> DecodeUtf8(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);
// `text` as code points; nothing for bytes that are not valid UTF-8.
std::optional<std::u32string> CodePoints(std::string_view text);
std::string ToUtf8(std::u32string_view text);

// A list compiled into a set of code points: ranges and general
// categories (a mask of ICU's U_GC_*_MASK bits).
class CodePointSet {
 public:
  void AddRange(char32_t first, char32_t last) { ranges_.emplace_back(first, last); }
  void AddCategories(std::uint32_t mask) { categories_ |= mask; }
  bool Contains(char32_t c) const;

 private:
  std::vector<std::pair<char32_t, char32_t>> ranges_;
  std::uint32_t categories_ = 0;
};

// A list read element by element. An element is a code point, `\\` (a
// backslash), or `\p{X}` with X a general category (one letter: the
// group; two letters: that category); a backslash before anything else is
// a backslash. Bytes that are not UTF-8 and a `\p{..}` that names no
// category add nothing, as if they were not there. Code-point elements
// make ranges by the byte mode's dash rules; a category is never a
// range's end, and a dash that is not the middle of a range stands for
// itself.
CodePointSet Utf8CharList(std::string_view list, bool insignificantRule);
// The ICU mask of a category name ("L", "Lu", ...), or nothing.
std::optional<std::uint32_t> CategoryMask(std::string_view name);

// Full case folding (U_FOLD_CASE_DEFAULT), then NFC; with `strip`, then
// NFD, every nonspacing mark (Mn) dropped, and NFC again.
std::u32string Fold(std::u32string_view text, bool strip);
// The folding a common word is compared under: its UTF-8 bytes folded, or
// nothing for an entry that is not valid UTF-8 or comes out longer than
// 255 bytes, which can never match.
std::optional<std::string> FoldedEntry(std::string_view entry, bool strip);

// The properties every word of the mode has: in NFC, and folded, which
// for a word in NFC means that full case folding changes no more than its
// form: NFC(fold(w)) == w. fold(w) == w itself cannot hold for the 26
// characters whose folding NFC composes again, ǰ (U+01F0, folded to j and
// U+030C) and ΐ (U+0390) among them. With diacritics stripped, no
// nonspacing mark is left in its NFD.
bool IsNfc(std::string_view word);
bool IsFolded(std::string_view word);
bool HasNonspacingMarks(std::string_view word);

// The accepted words of `source`, with their spans and where they are
// decided (see ModelWord).
std::vector<ModelWord> Utf8ModelWords(std::string_view source, const Utf8Config& c);
std::vector<std::string> Utf8ModelTexts(std::string_view source, const Utf8Config& c);
std::vector<SpannedWord> Utf8ModelSpans(std::string_view source, const Utf8Config& c,
                                        std::int64_t offset = 0);

// The ill-formed subparts of `source` whose first byte lies in
// [start, stop): how many, and the offset of the first (-1 for none).
struct Utf8IllFormed {
  std::int64_t count = 0;
  std::int64_t first = -1;
  friend bool operator==(const Utf8IllFormed&, const Utf8IllFormed&) = default;
};
Utf8IllFormed ModelIllFormed(std::string_view source, std::int64_t start = 0,
                             std::int64_t stop = INT64_MAX);

}  // namespace lexmill_test

#endif  // LEXMILL_TESTS_ENGINE_UTF8_MODEL_H_
