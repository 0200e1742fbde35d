// The short key: how the scan, the common-word set and the counts carry a
// word of up to kLongestKeyedWord bytes, in one 16-byte register: its
// bytes lowered, zeros after them, and its length in the last byte.
//
// Everything here is inlined where it is used, so that each build of the
// scan (see scan.h) has its own copy for its processors.
#ifndef LEXMILL_SRC_SHORT_KEY_H_
#define LEXMILL_SRC_SHORT_KEY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define LEXMILL_SSE2_KEYS 1
#endif

namespace lexmill::detail {

constexpr std::size_t kShortKeyBytes = 16;
constexpr std::size_t kLongestKeyedWord = kShortKeyBytes - 1;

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

// For each length up to 63, the bytes of a key a word of that length
// keeps, and what goes over the rest: zeros and the length in the last
// byte. A word longer than kLongestKeyedWord gets kNoKey there, a length
// no key has, so that it is found in no set.
constexpr std::size_t kMaskedLengths = 64;
constexpr std::uint8_t kNoKey = 0x80;
struct KeyMask {
  alignas(16) std::uint8_t keep[kShortKeyBytes];
  alignas(16) std::uint8_t tag[kShortKeyBytes];
};
// Internal to each build of the scan, so that it reads the table as its
// own rather than through an address the linker fills in.
static constexpr auto kKeyMasks = [] {
  std::array<KeyMask, kMaskedLengths> masks{};
  for (std::size_t length = 0; length < kMaskedLengths; ++length) {
    for (std::size_t at = 0; at < kLongestKeyedWord; ++at)
      masks[length].keep[at] = at < length ? 0xff : 0;
    masks[length].tag[kLongestKeyedWord] =
        length <= kLongestKeyedWord ? static_cast<std::uint8_t>(length) : kNoKey;
  }
  return masks;
}();

// A's to Z's of the 64 bytes at `from` lowered into `to`.
LEXMILL_ALWAYS_INLINE void LowerBlock(const std::uint8_t* from, std::uint8_t* to) {
#if defined(__AVX2__)
  const __m256i shift = _mm256_set1_epi8('A' - 128), below = _mm256_set1_epi8(-128 + 26),
                bit = _mm256_set1_epi8(0x20);
  for (int at = 0; at < 64; at += 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
    const __m256i upper = _mm256_cmpgt_epi8(below, _mm256_sub_epi8(c, shift));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at),
                        _mm256_or_si256(c, _mm256_and_si256(upper, bit)));
  }
#elif defined(LEXMILL_SSE2_KEYS)
  const __m128i shift = _mm_set1_epi8('A' - 128), below = _mm_set1_epi8(-128 + 26),
                bit = _mm_set1_epi8(0x20);
  for (int at = 0; at < 64; at += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    const __m128i upper = _mm_cmplt_epi8(_mm_sub_epi8(c, shift), below);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_or_si128(c, _mm_and_si128(upper, bit)));
  }
#else
  for (int at = 0; at < 64; ++at) to[at] = LowerAscii(from[at]);
#endif
}

// The key of the first `length` (below kMaskedLengths) of the 16 readable
// bytes at `lowered`, which LowerBlock lowered.
LEXMILL_ALWAYS_INLINE ShortKey KeyOfLowered(const std::uint8_t* lowered, std::size_t length) {
  const KeyMask& mask = kKeyMasks[length];
#ifdef LEXMILL_SSE2_KEYS
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lowered));
  return _mm_or_si128(_mm_and_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(mask.keep))),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(mask.tag)));
#else
  return {LoadLittle64(lowered) & LoadLittle64(mask.keep),
          (LoadLittle64(lowered + 8) & LoadLittle64(mask.keep + 8)) | LoadLittle64(mask.tag + 8)};
#endif
}

// The short key of a word of up to kLongestKeyedWord bytes held anywhere.
LEXMILL_ALWAYS_INLINE ShortKey ShortKeyOf(const char* word, std::size_t length) {
  std::uint8_t padded[16] = {};
  std::memcpy(padded, word, length);
  return KeyMaker()(padded, length);
}

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_SHORT_KEY_H_
