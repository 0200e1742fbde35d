#include "decimal.h"

#include <bit>
#include <charconv>

namespace lexmill::cli {

// A number below 10^8 (a count, an offset in a file under 100 MB) is put
// together from four pairs of digits in one register, steps that the
// processor runs side by side where to_chars's loop makes each division
// wait for the one before.
char* PutDecimal(char* at, std::uint64_t n) {
  constexpr std::uint64_t kEight = 100000000;
  if (n >= kEight) return std::to_chars(at, at + kMostDecimalDigits, n).ptr;
  static constexpr std::uint32_t kPowers[9] = {1,      10,      100,      1000,     10000,
                                               100000, 1000000, 10000000, 100000000};
  const auto pair = [](std::uint32_t two) { return std::uint64_t{DigitPair(two)}; };
  const auto eight = static_cast<std::uint32_t>(n);
  const std::uint32_t high = eight / 10000, low = eight % 10000;
  std::uint64_t digits =
      pair(high / 100) | pair(high % 100) << 16 | pair(low / 100) << 32 | pair(low % 100) << 48;
  // The number of digits, from the number of bits, corrected by a compare
  // (0 has one digit, as 1 has); the leading zeros, the first bytes in
  // memory, are shifted out.
  const std::uint32_t odd = eight | 1;
  const auto guess = static_cast<std::size_t>((32 - std::countl_zero(odd)) * 1233 >> 12);
  const std::size_t count = guess + (odd >= kPowers[guess] ? 1 : 0);
  digits >>= 8 * (8 - count);
  std::memcpy(at, &digits, 8);
  return at + count;
}

bool RisingDecimal::Rebase(std::uint64_t n) {
  if (n < kStep || n / kStep >= 100000000) return false;
  char digits[kMostDecimalDigits];
  count_ = static_cast<std::size_t>(PutDecimal(digits, n / kStep) - digits);
  std::memcpy(&leading_, digits, 8);
  base_ = n / kStep * kStep;
  return true;
}

}  // namespace lexmill::cli
