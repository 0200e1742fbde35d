// Byte classes, and their bit masks over 64-byte blocks for the scanner's
// fast path.
#ifndef LEXMILL_SRC_CLASSIFY_H_
#define LEXMILL_SRC_CLASSIFY_H_

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LEXMILL_CLASSIFY_INLINE [[gnu::always_inline, gnu::target("avx2")]] inline
#endif

namespace lexmill::detail {

enum ByteClass : std::uint8_t { kNormal = 1, kSignificant = 2, kInsignificant = 4 };
constexpr int kClassCount = 3;

// Bit i stands for byte i of the block.
struct BlockMasks {
  std::uint64_t bits[kClassCount];  // kNormal, kSignificant, kInsignificant in that order
};

// The 256-entry class table and the same sets as nibble tables: for set s
// and low nibble l, bit h of low[s][l] tells whether byte (h << 4 | l) is
// in the set, for h < 8; high[s][l] does the same for h >= 8.
struct ClassTables {
  std::uint8_t classes[256];
  alignas(16) std::uint8_t low[kClassCount][16];
  alignas(16) std::uint8_t high[kClassCount][16];
  bool asciiOnly;  // no byte beyond ASCII is in a set: the high rows are all 0

  void Derive();  // fills low, high and asciiOnly from classes
};

// Reads 64 bytes at `block`.
using Classifier = BlockMasks (*)(const std::uint8_t* block, const ClassTables& tables);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LEXMILL_CLASSIFY_AVX2 1
// The vector classifier, with its tables in registers for the blocks of a
// scan: inlined where it runs, into VectorClassifier's function and into
// the scan built for x86-64-v3, which uses no other. Per 32 bytes: the low
// nibble picks a row of each set's table, the top bit the low or high
// table (where only ASCII is in the sets, a byte beyond it finds a zero
// row by itself), and the rest of the high nibble picks the bit.
class VectorClasses {
 public:
  LEXMILL_CLASSIFY_INLINE explicit VectorClasses(const ClassTables& tables)
      : asciiOnly_(tables.asciiOnly) {
    for (int s = 0; s < kClassCount; ++s) {
      low_[s] = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(tables.low[s])));
      high_[s] = _mm256_broadcastsi128_si256(
          _mm_load_si128(reinterpret_cast<const __m128i*>(tables.high[s])));
    }
  }

  LEXMILL_CLASSIFY_INLINE BlockMasks operator()(const std::uint8_t* block) const {
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i bitOf =
        _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                         32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    BlockMasks m{};
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
      const __m256i bit =
          _mm256_shuffle_epi8(bitOf, _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble));
      for (int s = 0; s < kClassCount; ++s) {
        __m256i rows;
        if (asciiOnly_) {
          rows = _mm256_shuffle_epi8(low_[s], c);
        } else {
          const __m256i lowNibble = _mm256_and_si256(c, nibble);
          rows = _mm256_blendv_epi8(_mm256_shuffle_epi8(low_[s], lowNibble),
                                    _mm256_shuffle_epi8(high_[s], lowNibble), c);
        }
        const __m256i hit = _mm256_cmpeq_epi8(_mm256_and_si256(rows, bit), bit);
        m.bits[s] |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit))}
                     << (32 * half);
      }
    }
    return m;
  }

 private:
  __m256i low_[kClassCount], high_[kClassCount];
  bool asciiOnly_;
};
#endif

// Both give the same masks.
Classifier VectorClassifier();  // nullptr where the processor has none
Classifier ScalarClassifier();

// What new parsers use: the vector classifier where there is one. Tests
// set the scalar one to compare the two.
Classifier DefaultClassifier();
void SetDefaultClassifier(Classifier classifier);

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_CLASSIFY_H_
