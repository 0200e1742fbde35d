#include "classify.h"

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LEXMILL_HAVE_AVX2 1
#endif

namespace lexmill::detail {
namespace {

BlockMasks ClassifyScalar(const std::uint8_t* block, const ClassTables& tables) {
  BlockMasks m{};
  for (unsigned i = 0; i < 64; ++i) {
    const std::uint64_t k = tables.classes[block[i]];
    m.bits[0] |= (k & 1) << i;
    m.bits[1] |= ((k >> 1) & 1) << i;
    m.bits[2] |= ((k >> 2) & 1) << i;
  }
  return m;
}

#ifdef LEXMILL_HAVE_AVX2
// Per 32 bytes: the low nibble picks a row of each set's table, the top bit
// picks the low or high table, and the rest of the high nibble picks the bit.
__attribute__((target("avx2"))) BlockMasks ClassifyAvx2(const std::uint8_t* block,
                                                        const ClassTables& tables) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i bitOf =
      _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                       32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  BlockMasks m{};
  for (std::size_t half = 0; half < 2; ++half) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
    const __m256i lowNibble = _mm256_and_si256(c, nibble);
    const __m256i bit =
        _mm256_shuffle_epi8(bitOf, _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble));
    for (int s = 0; s < kClassCount; ++s) {
      const __m256i low = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(tables.low[s])));
      const __m256i high = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(tables.high[s])));
      const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, lowNibble),
                                             _mm256_shuffle_epi8(high, lowNibble), c);
      const __m256i hit = _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit);
      m.bits[s] |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit))}
                   << (32 * half);
    }
  }
  return m;
}
#endif

}  // namespace

void ClassTables::Derive() {
  for (int s = 0; s < kClassCount; ++s) {
    for (unsigned l = 0; l < 16; ++l) {
      std::uint8_t lowRow = 0, highRow = 0;
      for (unsigned h = 0; h < 8; ++h) {
        if ((classes[h << 4 | l] >> s) & 1) lowRow = static_cast<std::uint8_t>(lowRow | 1u << h);
        if ((classes[(h + 8) << 4 | l] >> s) & 1)
          highRow = static_cast<std::uint8_t>(highRow | 1u << h);
      }
      low[s][l] = lowRow;
      high[s][l] = highRow;
    }
  }
}

Classifier ScalarClassifier() {
  return ClassifyScalar;
}

Classifier VectorClassifier() {
#ifdef LEXMILL_HAVE_AVX2
  if (__builtin_cpu_supports("avx2")) return ClassifyAvx2;
#endif
  return nullptr;
}

namespace {
std::atomic<Classifier> defaultClassifier{VectorClassifier() ? VectorClassifier() : ClassifyScalar};
}  // namespace

Classifier DefaultClassifier() {
  return defaultClassifier.load(std::memory_order_relaxed);
}

void SetDefaultClassifier(Classifier classifier) {
  defaultClassifier.store(classifier, std::memory_order_relaxed);
}

}  // namespace lexmill::detail
