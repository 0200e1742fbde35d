// The vector classifier: the masks of a 64-byte block by nibble lookups,
// 32 bytes at a time. Inlined into the scan built for x86-64-v3, where it
// runs in the block loop without a call, and wrapped as a Classifier in
// classify.cpp for the other callers.
#ifndef LEXMILL_SRC_CLASSIFY_AVX2_H_
#define LEXMILL_SRC_CLASSIFY_AVX2_H_

#include <cstddef>
#include <cstdint>

#include "classify.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LEXMILL_HAVE_AVX2 1

#define LEXMILL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace lexmill::detail {

// Per byte: the low nibble picks a row of each set's table, the top bit
// picks the low or high table, and the rest of the high nibble picks the
// bit. The tables go into registers once, when the classifier is made.
class Avx2Classifier {
 public:
  LEXMILL_AVX2_INLINE explicit Avx2Classifier(const ClassTables& tables)
      : nibble_(_mm256_set1_epi8(0x0f)),
        bitOf_(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4,
                                8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128)) {
    for (int s = 0; s < kClassCount; ++s) {
      low_[s] = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(tables.low[s])));
      high_[s] = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(tables.high[s])));
    }
  }

  LEXMILL_AVX2_INLINE BlockMasks operator()(const std::uint8_t* block) const {
    BlockMasks m{};
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
      const __m256i lowNibble = _mm256_and_si256(c, nibble_);
      const __m256i bit =
          _mm256_shuffle_epi8(bitOf_, _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble_));
      for (int s = 0; s < kClassCount; ++s) {
        const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(low_[s], lowNibble),
                                               _mm256_shuffle_epi8(high_[s], lowNibble), c);
        const __m256i hit = _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit);
        m.bits[s] |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit))}
                     << (32 * half);
      }
    }
    return m;
  }

 private:
  __m256i nibble_, bitOf_;
  __m256i low_[kClassCount], high_[kClassCount];
};

}  // namespace lexmill::detail

#undef LEXMILL_AVX2_INLINE
#endif

#endif  // LEXMILL_SRC_CLASSIFY_AVX2_H_
