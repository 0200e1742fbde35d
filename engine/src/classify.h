// Byte classes, and their bit masks over 64-byte blocks for the scanner's
// fast path.
#ifndef LEXMILL_SRC_CLASSIFY_H_
#define LEXMILL_SRC_CLASSIFY_H_

#include <cstdint>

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

  void Derive();  // fills low and high from classes
};

// Reads 64 bytes at `block`.
using Classifier = BlockMasks (*)(const std::uint8_t* block, const ClassTables& tables);

// Both give the same masks.
Classifier VectorClassifier();  // nullptr where the processor has none
Classifier ScalarClassifier();

// What new parsers use: the vector classifier where there is one. Tests
// set the scalar one to compare the two.
Classifier DefaultClassifier();
void SetDefaultClassifier(Classifier classifier);

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_CLASSIFY_H_
