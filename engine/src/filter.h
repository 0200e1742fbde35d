// The filter: what becomes of a word's raw bytes. Its first
// MAX_WORD_LENGTH bytes are kept, insignificant ones among them dropped
// and A..Z lowered; a word shorter than MIN_WORD_LENGTH raw bytes, empty
// once filtered, or found in the common-word set is passed over.
//
// Everything here is inlined where it is used, so that each build of the
// scan (see scan.h) has its own copy for its processors.
#ifndef LEXMILL_SRC_FILTER_H_
#define LEXMILL_SRC_FILTER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "classify.h"
#include "code_points.h"
#include "common_word_set.h"
#include "lexmill/short_string.h"
#include "short_key.h"

namespace lexmill::detail {

// The settings a word is filtered under, which the parser hands to each
// call: its published lengths, and its common words while they are on.
struct FilterSettings {
  std::int16_t minLength = 1;
  std::int16_t maxLength = 20;
  const CommonWordSet* common = nullptr;  // none: no word is common
  friend bool operator==(const FilterSettings&, const FilterSettings&) = default;
};

// Filters and transforms a word of `rawLength` bytes whose first bytes
// start at `word` into `result`; false when it is passed over.
LEXMILL_ALWAYS_INLINE bool Accept(const std::uint8_t* word, std::int64_t rawLength,
                                  const FilterSettings& settings, const ClassTables& tables,
                                  ShortString& result) {
  if (settings.minLength > rawLength) return false;
  const auto cut = static_cast<std::size_t>(std::clamp<std::int64_t>(
      std::min<std::int64_t>(rawLength, settings.maxLength), 0, ShortString::kCapacity));
  char* out = result.data();
  std::size_t length = 0;
  std::memset(out, 0, 8);  // defined bytes for the common-word lookup
  if (cut != 0) out[length++] = static_cast<char>(LowerAscii(word[0]));
  // Insignificant bytes are dropped where they stand; the first byte is
  // normal and never counts as one.
  for (std::size_t i = 1; i < cut; ++i) {
    const std::uint8_t c = word[i];
    if ((tables.classes[c] & kInsignificant) == 0) out[length++] = static_cast<char>(LowerAscii(c));
  }
  result.resize(length);
  if (length == 0) return false;
  return settings.common == nullptr || !settings.common->Contains(out, length);
}

// The longest word AcceptWhole takes: the scan reads its removed bits in
// one load, from any bit of a byte.
constexpr std::size_t kWholeWordBytes = 56;

// As Accept for a word kept whole, with no byte to remove and no cut, of
// `length` bytes (up to kWholeWordBytes) at `word`, after which a block's
// bytes are readable: lowered a block at once rather than byte by byte.
LEXMILL_ALWAYS_INLINE bool AcceptWhole(const std::uint8_t* word, std::size_t length,
                                       const CommonWordSet* common, ShortString& result) {
  static_assert(kWholeWordBytes <= 64 && 64 <= ShortString::kCapacity);
  LowerBlock(word, reinterpret_cast<std::uint8_t*>(result.data()));
  result.resize(length);
  return common == nullptr || !common->Contains(result.data(), length);
}

// As Accept, in the UTF-8 mode, for a word of `codePoints` code points
// that the code-point loops have folded as they took it.
LEXMILL_ALWAYS_INLINE bool AcceptUtf8(std::int64_t codePoints, const FoldedWord& folded,
                                      const FilterSettings& settings, bool strip,
                                      ShortString& result) {
  if (settings.minLength > codePoints || settings.maxLength <= 0) return false;
  const std::size_t length = folded.Finish(strip, result.data());
  result.resize(length);
  if (length == 0) return false;
  if (settings.common == nullptr) return true;
  // A list of ASCII words holds no word beyond ASCII.
  if (folded.BeyondAscii() && !folded.Cut() && !folded.Normalizes(strip) &&
      settings.common->AsciiOnly())
    return true;
  if (length <= kLongestKeyedWord)
    return !settings.common->ContainsShort(ShortKeyOf(result.data(), length));
  return !settings.common->Contains(result.data(), length);
}

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_FILTER_H_
