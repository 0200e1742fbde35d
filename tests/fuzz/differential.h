// The differential check that the fuzzer drives and ctest replays over
// the committed corpus: one input decodes to a configuration, a block
// size, a pattern of short reads and a text, and every source of that
// text must give the words that the plain model in tests/engine/support.h
// finds in the same bytes taken whole, with the model's spans, and so must
// the byte ranges of a partition of the text drawn from the input.
//
// Input layout (missing bytes read as 0, so every input is valid):
//   byte 0     flags: 1 CmnWrdsActive; 2 the word list's 121 common words,
//              else a list given below; 4 and 8 what the stream says its
//              size is (0 exact, 4 unknown, 8 a byte given below, 12 one
//              more than exact); 16 the first word of each source is
//              taken, then the next source is loaded before the rest;
//              32 one more stream, which fails from a read given below
//   1, 2       MIN_WORD_LENGTH, little-endian
//   3, 4       MAX_WORD_LENGTH, little-endian
//   5, 6       block size: 1 + (little-endian value % 300)
//   then       NormalCharacters, SignificantCharacters, InsignificantChars:
//              each a length byte (% 16) and that many bytes
//   then       without flag 2: a count byte (% 5), and that many common
//              words, each a length byte (% 9) and its bytes
//   then       a count byte (% 8) and that many bytes: read i delivers at
//              most 1 + byte[i % count]; a count of 0 lets every read
//              deliver what it asks for
//   then       with size 8: a byte, the size
//   then       with flag 32: a byte, read 1 + byte and every later read
//              of that stream fail
//   the rest   the text
#ifndef LEXMILL_TESTS_FUZZ_DIFFERENTIAL_H_
#define LEXMILL_TESTS_FUZZ_DIFFERENTIAL_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lexmill_fuzz {

// A description of the first disagreement, or nothing when every source
// agrees with the model.
std::optional<std::string> CheckInput(std::span<const std::uint8_t> input);

}  // namespace lexmill_fuzz

#endif  // LEXMILL_TESTS_FUZZ_DIFFERENTIAL_H_
