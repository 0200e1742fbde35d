/*
 * Turns a 64-byte block into one bit mask per byte class, by a table lookup per byte or by AVX2
 * nibble shuffles. Derive must run after classes changes: the vector path reads only the derived
 * fields, the scalar path only classes. The default is picked at start-up and can be replaced
 * later.
 */
#include "classify.h"

#include <atomic>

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

#ifdef LEXMILL_CLASSIFY_AVX2
__attribute__((target("avx2"))) BlockMasks ClassifyAvx2(const std::uint8_t* block,
                                                        const ClassTables& tables) {
  return VectorClasses(tables)(block);
}
#endif

}  // namespace

void ClassTables::Derive() {
  asciiOnly = true;
  for (unsigned c = 0x80; c < 256; ++c)
    if (classes[c] != 0) asciiOnly = false;
  for (int s = 0; s < kClassCount; ++s) {
    // In set s, byte 0x61 sets bit 6 of low[s][1], and byte 0xC3 bit 4 of high[s][3].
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
#ifdef LEXMILL_CLASSIFY_AVX2
  // Asked at run time, since the target attribute compiles ClassifyAvx2 even where the build's
  // baseline lacks AVX2.
  if (__builtin_cpu_supports("avx2")) return ClassifyAvx2;
#endif
  return nullptr;
}

namespace {
std::atomic<Classifier> defaultClassifier{VectorClassifier() ? VectorClassifier() : ClassifyScalar};
}  // namespace

Classifier DefaultClassifier() {
  // Relaxed order is enough, as the pointer publishes no other data.
  return defaultClassifier.load(std::memory_order_relaxed);
}

void SetDefaultClassifier(Classifier classifier) {
  defaultClassifier.store(classifier, std::memory_order_relaxed);
}

}  // namespace lexmill::detail
