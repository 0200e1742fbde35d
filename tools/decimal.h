// Decimal digits for the numbers of --freq and --offsets, millions a run.
#ifndef LEXMILL_TOOLS_DECIMAL_H_
#define LEXMILL_TOOLS_DECIMAL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lexmill::cli {

// Of the largest 64-bit number.
inline constexpr std::size_t kMostDecimalDigits = 20;

// The two digits of `two`, below 100, the first in the lower byte, as
// they lie in memory: a load from a table where two divisions would wait
// for each other.
inline std::uint32_t DigitPair(std::uint32_t two) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::uint16_t digits;
  std::memcpy(&digits, kPairs + 2 * std::size_t{two}, 2);
  return digits;
}

// The decimal digits of `n` at `at`, and their end. It writes 8 bytes
// whatever the number of digits, and room for kMostDecimalDigits must be
// there.
char* PutDecimal(char* at, std::uint64_t n);

// The digits of numbers that mostly rise by little, as the offsets of a
// source's spans do. Those above the last four change once in 10,000: they
// are kept from the number before, and only the last four are made anew,
// with no count of digits to find. Any number is written right; one that
// falls, or rises far, costs a PutDecimal. Writes as PutDecimal does.
class RisingDecimal {
 public:
  char* Put(char* at, std::uint64_t n) {
    if (n - base_ >= kStep && !Rebase(n)) return PutDecimal(at, n);
    const auto low = static_cast<std::uint32_t>(n - base_);
    const std::uint32_t high = low / 100;
    const std::uint32_t digits = DigitPair(high) | DigitPair(low - 100 * high) << 16;
    std::memcpy(at, &leading_, 8);
    std::memcpy(at + count_, &digits, 4);
    return at + count_ + 4;
  }

 private:
  static constexpr std::uint64_t kStep = 10000;

  // Keeps the digits of `n` above its last four, if there are any and
  // they fit in 8 bytes.
  bool Rebase(std::uint64_t n);

  // A real base from the start, 10^4: any number within kStep above it is
  // written from what is kept.
  std::uint64_t base_ = kStep;
  std::uint64_t leading_ = '1';  // base_'s digits less its last four zeros
  std::size_t count_ = 1;        // how many
};

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_DECIMAL_H_
