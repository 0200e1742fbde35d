// One fuzz input decoded into a case: a configuration, a block size, a
// pattern of short reads and a text; and the means both differential
// checks read it through: a scripted stream, an in-memory file, words and
// spans taken with progress checked.
//
// Input layout (missing bytes read as 0, so every input is valid):
//   byte 0     flags: 1 CmnWrdsActive; 2 the word list's 121 common words,
//              else a list given below; 4 and 8 what the stream says its
//              size is (0 exact, 4 unknown, 8 a byte given below, 12 one
//              more than exact); 16 the first word of each source is
//              taken, then the next source is loaded before the rest;
//              32 one more stream, which fails from a read given below;
//              64 StripDiacritics (the UTF-8 check alone reads it)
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
#ifndef LEXMILL_TESTS_FUZZ_FUZZ_CASE_H_
#define LEXMILL_TESTS_FUZZ_FUZZ_CASE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lexmill/lexmill.h"
#include "support.h"

namespace lexmill_fuzz {

struct Case {
  lexmill_test::Config config;
  bool stripDiacritics;
  std::size_t blockSize;
  std::int64_t streamSize;
  bool switchAfterOneWord;
  std::size_t failOnRead;          // this read and every later one of the failing stream fail
  std::vector<std::size_t> reads;  // most bytes each read delivers, in turn; empty: no limit
  std::string text;
};

Case Decode(std::span<const std::uint8_t> input);
std::string Describe(const Case& c);

inline constexpr const char* kStreamName = "fuzz stream";

// What a ScriptedStream did; outlives the stream, which the parser owns.
struct StreamLog {
  std::size_t reads = 0;
  std::size_t delivered = 0;
};

// Delivers the text in the short reads the case asks for, and claims the
// size it asks for: neither may change the words. From read `failOn` on
// (0: never) it fails as a file does that cannot be read.
class ScriptedStream final : public lexmill::TStream {
 public:
  ScriptedStream(const Case& c, std::size_t failOn, StreamLog& log)
      : case_(c), failOn_(failOn), log_(log) {}

  std::int64_t Size() const override { return case_.streamSize; }
  std::size_t Read(void* buffer, std::size_t count) override;

 private:
  const Case& case_;
  std::size_t failOn_;
  StreamLog& log_;
};

// The name of one in-memory file for the whole run, rewritten for each
// input, so that the file source reads through TFileStream without
// touching a disk.
std::string FileHolding(const std::string& bytes);

using Words = std::vector<std::string>;
using Spanned = std::vector<lexmill_test::SpannedWord>;
std::string Shown(const Words& words);
std::string Shown(const Spanned& words);

// Takes words until the end, or until `stopAfter` words, checking that
// progress stays within 0..100, never goes down and is 100 at the end.
std::optional<std::string> Take(lexmill::TLexmill& parser, std::size_t limit, std::size_t stopAfter,
                                Words& words);
// Appends the words with their spans, by NextWord and LastSpan when
// `records` is 0, else by ReadSpans that many at a time.
std::optional<std::string> TakeSpans(lexmill::TLexmill& parser, std::size_t records,
                                     std::size_t limit, Spanned& words);

}  // namespace lexmill_fuzz

#endif  // LEXMILL_TESTS_FUZZ_FUZZ_CASE_H_
