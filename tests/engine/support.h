// Shared by the engine tests: a parser configuration that can be applied
// both to TLexmill and to an independent, deliberately plain model of the
// word rules, and a scripted in-memory stream.
#ifndef LEXMILL_TESTS_ENGINE_SUPPORT_H_
#define LEXMILL_TESTS_ENGINE_SUPPORT_H_

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lexmill/lexmill.h"
#include "lexmill/settings.h"

namespace lexmill_test {

struct Config {
  std::int16_t min = 1;
  std::int16_t max = 20;
  std::string normal;
  std::string significant;
  std::string insignificant;
  bool commonActive = false;
  std::vector<std::string> commonWords;
};

std::ostream& operator<<(std::ostream& os, const Config& c);

// The main window's configuration, with MAX_WORD_LENGTH at its default.
Config WordListConfig();

// Applies `c` to `parser` and calls AfterLoad.
void Configure(lexmill::TLexmill& parser, const Config& c);
// `c` as the parser's settings.
lexmill::Settings SettingsOf(const Config& c);

// A character list compiled by reading the list byte by byte.
std::bitset<256> ModelCharList(std::string_view list, bool insignificantRule);

struct ModelWord {
  std::string text;
  // Index of the last source byte that must be known before the word can
  // be returned: its delimiter, or the byte after a significant delimiter.
  // The closing NUL has index source.size().
  std::size_t decidedAt;
  // Its raw span in the source: its first byte and its delimiter.
  std::size_t start;
  std::size_t end;
};

// The accepted words of `source`, which the closing NUL ends.
std::vector<ModelWord> ModelWords(std::string_view source, const Config& c);
std::vector<std::string> ModelTexts(std::string_view source, const Config& c);

// NextWord until the empty result. Fails the test, instead of hanging,
// when more than `limit` words come out.
std::vector<std::string> Drain(lexmill::TLexmill& parser, std::size_t limit);

// The ways of taking words from a parser: one at a time, in bulk through
// a buffer with room for one word or for many, and counted.
enum class Reader {
  kNextWord,
  kReadWordsOne,
  kReadWordsMany,
  kSkipWords,
  kReadSpans,
  kReadPackedWords
};
inline constexpr Reader kReaders[] = {Reader::kNextWord,      Reader::kReadWordsOne,
                                      Reader::kReadWordsMany, Reader::kSkipWords,
                                      Reader::kReadSpans,     Reader::kReadPackedWords};
const char* ReaderName(Reader reader);

// Takes words with `reader` until the parser gives no more, appending them
// to `words`; SkipWords, which gives no text, appends an empty string for
// each word it counts; ReadWords separates them by `separator`, which no
// word may hold. An exception goes on to the caller, after the words of the
// calls before it. Fails the test, instead of hanging, when more than
// `limit` words come out.
void TakeWords(lexmill::TLexmill& parser, Reader reader, std::vector<std::string>& words,
               std::size_t limit, char separator = '\n');
// `words` as TakeWords with `reader` would report them.
std::vector<std::string> AsReported(std::vector<std::string> words, Reader reader);

// A word with its span, as the parser and the model give them.
struct SpannedWord {
  std::string text;
  lexmill::WordSpan span;
  friend bool operator==(const SpannedWord&, const SpannedWord&) = default;
};
std::ostream& operator<<(std::ostream& os, const SpannedWord& w);

// The model's words of `source` with their spans, shifted by `offset`.
std::vector<SpannedWord> ModelSpans(std::string_view source, const Config& c,
                                    std::int64_t offset = 0);
// Takes words until the parser gives no more, appending them to `words`:
// by NextWord and LastSpan with `records` 0, else by ReadSpans with room
// for `records` at a time. Fails the test, instead of hanging, when more
// than `limit` words come out.
void TakeSpans(lexmill::TLexmill& parser, std::size_t records, std::vector<SpannedWord>& words,
               std::size_t limit);

// The bytes of `s` printable in a failure message.
std::string Escaped(std::string_view s);

// What a FakeStream saw; outlives the stream, which the parser owns.
struct StreamLog {
  std::size_t reads = 0;
  std::size_t delivered = 0;
  std::size_t smallestRequest = SIZE_MAX;
  std::size_t largestRequest = 0;
  bool endReported = false;
  bool destroyed = false;
};

// A stream over `data`. Read number `failOnRead` (counted from 1) and every
// later one throw EReadError; 0 never fails. With maxChunk > 0, successive
// reads deliver at most 1, 2, ..., maxChunk, 1, 2, ... bytes.
class FakeStream : public lexmill::TStream {
 public:
  struct Options {
    std::int64_t size = kDataSize;
    std::size_t maxChunk = 0;
    std::size_t failOnRead = 0;
  };
  static constexpr std::int64_t kDataSize = -2;
  static constexpr const char* kName = "fake.txt";

  FakeStream(std::string data, Options options, StreamLog* log);
  ~FakeStream() override;

  std::int64_t Size() const override;
  std::size_t Read(void* buffer, std::size_t count) override;

 private:
  std::string data_;
  Options options_;
  StreamLog* log_;
  std::size_t offset_ = 0;
};

}  // namespace lexmill_test

#endif  // LEXMILL_TESTS_ENGINE_SUPPORT_H_
