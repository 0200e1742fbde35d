// The filter: what becomes of a word's raw bytes. Its first
// MAX_WORD_LENGTH bytes are kept, insignificant ones among them dropped
// and A..Z lowered; a word shorter than MIN_WORD_LENGTH raw bytes, empty
// once filtered, or found in the common-word set is passed over.
//
// Words of up to kShortKeyLength bytes also travel as a short key, the one
// form the scanner and the common-word set share: 16 bytes, the word's
// bytes lowered, zeros after them, and the length last.
//
// Everything here is inlined where it is used, so that each build of the
// scan (see scan.h) has its own copy for its processors.
#ifndef LEXMILL_SRC_FILTER_H_
#define LEXMILL_SRC_FILTER_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "classify.h"
#include "lexmill/short_string.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define LEXMILL_SSE2_KEYS 1
#endif

#if defined(__GNUC__) || defined(__clang__)
#define LEXMILL_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define LEXMILL_ALWAYS_INLINE inline
#endif

namespace lexmill::detail {

// The one ASCII folding of the component: A..Z to a..z, all else kept.
LEXMILL_ALWAYS_INLINE constexpr std::uint8_t LowerAscii(std::uint8_t c) {
  return static_cast<std::uint8_t>(c - 'A') < 26 ? static_cast<std::uint8_t>(c + 32) : c;
}

// Eight bytes as a number whose low byte is the first, on any processor.
LEXMILL_ALWAYS_INLINE std::uint64_t LoadLittle64(const void* bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
LEXMILL_ALWAYS_INLINE void StoreLittle64(void* bytes, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(bytes, &v, sizeof v);
}

constexpr std::size_t kShortKeyLength = 15;

#ifdef LEXMILL_SSE2_KEYS
using ShortKey = __m128i;

inline constexpr std::uint8_t kFirstBytes[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Makes short keys from the first `length` of the 16 readable bytes at
// `from`. Its constants are made once a scan and hidden from the
// optimiser, which would otherwise build them afresh for every word.
class KeyMaker {
 public:
  LEXMILL_ALWAYS_INLINE KeyMaker()
      : shift_(_mm_set1_epi8('A' - 128)),
        below_(_mm_set1_epi8(-128 + 26)),
        bit_(_mm_set1_epi8(0x20)) {
    __asm__("" : "+x"(shift_), "+x"(below_), "+x"(bit_));
  }
  LEXMILL_ALWAYS_INLINE ShortKey operator()(const std::uint8_t* from, std::size_t length) const {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // c - 'A' below 26, as a signed compare after moving 0 to -128.
    const __m128i upper = _mm_cmplt_epi8(_mm_sub_epi8(c, shift_), below_);
    c = _mm_or_si128(c, _mm_and_si128(upper, bit_));
    c = _mm_and_si128(c,
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes + 16 - length)));
    return _mm_or_si128(c, _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(length)), 15));
  }

 private:
  __m128i shift_, below_, bit_;
};

LEXMILL_ALWAYS_INLINE void WriteKey(void* to, ShortKey key) {
  _mm_storeu_si128(static_cast<__m128i*>(to), key);
}
LEXMILL_ALWAYS_INLINE std::uint64_t KeyLow(ShortKey key) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(key));
}
LEXMILL_ALWAYS_INLINE std::uint64_t KeyHigh(ShortKey key) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)));
}
#else
struct ShortKey {
  std::uint64_t lo, hi;  // little-endian halves
};

class KeyMaker {
 public:
  LEXMILL_ALWAYS_INLINE ShortKey operator()(const std::uint8_t* from, std::size_t length) const {
    return {Lowered(LoadLittle64(from)) & First(length),
            (Lowered(LoadLittle64(from + 8)) & First(length < 8 ? 0 : length - 8)) |
                std::uint64_t{length} << 56};
  }

 private:
  // Per byte: bit 7 of (b & 0x7f) + 0x3f says b >= 'A', of + 0x25 that b > 'Z'.
  static std::uint64_t Lowered(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    const std::uint64_t low7 = x & 0x7f * kOnes;
    const std::uint64_t upper = (low7 + 0x3f * kOnes) & ~(low7 + 0x25 * kOnes) & ~x & 0x80 * kOnes;
    return x | upper >> 2;
  }
  static std::uint64_t First(std::size_t n) {
    return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  }
};

LEXMILL_ALWAYS_INLINE void WriteKey(void* to, ShortKey key) {
  StoreLittle64(to, key.lo);
  StoreLittle64(static_cast<char*>(to) + 8, key.hi);
}
LEXMILL_ALWAYS_INLINE std::uint64_t KeyLow(ShortKey key) {
  return key.lo;
}
LEXMILL_ALWAYS_INLINE std::uint64_t KeyHigh(ShortKey key) {
  return key.hi;
}
#endif

// The short key of a word of up to kShortKeyLength bytes held anywhere.
inline ShortKey ShortKeyOf(const char* word, std::size_t length) {
  std::uint8_t padded[16] = {};
  std::memcpy(padded, word, length);
  return KeyMaker()(padded, length);
}

// The settings a word is filtered under.
struct FilterSettings {
  std::int16_t minLength;
  std::int16_t maxLength;
};

// Filters and transforms a word of `rawLength` bytes whose first bytes
// start at `word` into `result`; false when it is passed over. A common
// word is looked up in `common`, when there is one.
template <typename CommonSet>
LEXMILL_ALWAYS_INLINE bool Accept(const std::uint8_t* word, std::int64_t rawLength,
                                  FilterSettings settings, const ClassTables& tables,
                                  const CommonSet* common, ShortString& result) {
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
  return common == nullptr || !common->Contains(out, length);
}

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_FILTER_H_
