// The digits of counts and offsets against std::to_chars: PutDecimal for
// any number, and RisingDecimal over runs of numbers as a source's spans
// give them, and as they never do.
#include "decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using lexmill::cli::kMostDecimalDigits;
using lexmill::cli::PutDecimal;
using lexmill::cli::RisingDecimal;

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

std::string Expected(std::uint64_t n) {
  char digits[kMostDecimalDigits];
  return {digits, std::to_chars(digits, digits + sizeof digits, n).ptr};
}

// What `put` writes for `n`, into room for the longest number and guard
// bytes after it, which must stay as they were.
template <typename Put>
std::string Written(Put put, std::uint64_t n) {
  constexpr char kGuard = '#';
  char room[kMostDecimalDigits + 8];
  std::fill(std::begin(room), std::end(room), kGuard);
  const char* end = put(room, n);
  for (std::size_t i = kMostDecimalDigits; i < sizeof room; ++i)
    if (room[i] != kGuard) return "wrote past its room";
  return std::string(room, static_cast<std::size_t>(end - room));
}

// Every number of up to 6 digits, each power of ten and its neighbours,
// and random numbers of every length.
std::vector<std::uint64_t> Numbers() {
  std::vector<std::uint64_t> numbers;
  for (std::uint64_t n = 0; n < 1000000; ++n) numbers.push_back(n);
  for (std::uint64_t power = 10; power <= kMost / 10; power *= 10)
    for (std::uint64_t n = power * 10 - 2; n <= power * 10 + 1; ++n) numbers.push_back(n);
  std::mt19937_64 random(3);
  for (int i = 0; i < 200000; ++i) numbers.push_back(random() >> (random() % 64));
  numbers.push_back(kMost);
  return numbers;
}

TEST(DecimalTest, PutDecimalWritesAnyNumberAsToChars) {
  for (const std::uint64_t n : Numbers()) ASSERT_EQ(Written(PutDecimal, n), Expected(n)) << n;
}

TEST(DecimalTest, RisingDecimalWritesAnyRunAsToChars) {
  // A run starts at `first` and moves by steps from `least` to `most`
  // (negative: it falls), as spans go through a source and start again at
  // the next; the digits it keeps change every 10,000, and are kept only
  // from 10^4 to 10^12.
  struct Case {
    const char* what;
    std::uint64_t first;
    std::int64_t least, most;
  } cases[] = {
      {"one by one from 0, past 10^4 and 10^5", 0, 1, 1},
      {"first just below the largest number", kMost - 10001, 0, 1},
      {"by words, from the start of a source", 0, 0, 40},
      {"by words, near 10^8", 100000000 - 300000, 0, 40},
      {"by words, near 10^12, where the kept digits end", 1000000000000 - 300000, 0, 40},
      {"by words, far past 10^12", std::uint64_t{1} << 62, 0, 40},
      {"to the largest number", kMost - 250000, 0, 3},
      {"by long strides", 0, 9000, 30000},
      {"falling, as the next source starts lower", 1000000000000 + 200000, -30000, 0},
      {"up and down at random", 5000000, -20000, 20000},
  };
  std::mt19937_64 random(7);
  for (const Case& c : cases) {
    RisingDecimal decimal;
    const auto put = [&decimal](char* at, std::uint64_t n) { return decimal.Put(at, n); };
    std::uniform_int_distribution<std::int64_t> step(c.least, c.most);
    std::uint64_t n = c.first;
    for (int i = 0; i < 200000; ++i) {
      ASSERT_EQ(Written(put, n), Expected(n)) << c.what << ": " << n;
      const std::int64_t by = step(random);
      if (by > 0 && kMost - n < static_cast<std::uint64_t>(by)) break;
      if (by < 0 && n < static_cast<std::uint64_t>(-by)) break;
      n += static_cast<std::uint64_t>(by);
    }
  }
}

}  // namespace
