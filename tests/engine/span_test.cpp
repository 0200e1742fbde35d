// Word spans, and the words of byte ranges: against the model over random
// texts and configurations, through every way of reading, and the edges
// of a range one case at a time.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lexmill/lexmill.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using lexmill::TLexmill;
using lexmill::TMemoryStream;
using lexmill_test::Config;
using lexmill_test::Escaped;
using lexmill_test::FakeStream;
using lexmill_test::SpannedWord;
using Spans = std::vector<SpannedWord>;
using namespace std::literals;

// A random configuration of the kinds that make the edges of words
// interesting: overlapping sets, significant and insignificant runs.
Config RandomConfig(std::mt19937& random) {
  static const std::string_view kNormal[] = {"a", "a-c", "ab", "A-Ca", "0-9a-c", "a.", "", "a\0"sv};
  static const std::string_view kSignificant[] = {"", ".", "./", ".b", "\0"sv};
  static const std::string_view kInsignificant[] = {"", ",", "a", ",.", "b-", "\0"sv};
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  Config c;
  c.normal = kNormal[pick(std::size(kNormal))];
  c.significant = kSignificant[pick(std::size(kSignificant))];
  c.insignificant = kInsignificant[pick(std::size(kInsignificant))];
  c.min = static_cast<std::int16_t>(static_cast<int>(pick(5)) - 1);
  c.max = static_cast<std::int16_t>(pick(3) == 0 ? 255 : static_cast<int>(pick(6)));
  c.commonActive = pick(2) == 0;
  c.commonWords = {"ab", "A", "b.c"};
  return c;
}

std::string RandomText(std::mt19937& random, std::size_t size) {
  static const char kAlphabet[] = "aAbBc.,-/ x1\0\xE9";
  std::string text(size, ' ');
  for (char& b : text) b = kAlphabet[random() % (sizeof kAlphabet - 1)];
  // Now and then a long run, so that words cross many blocks and ranges.
  if (size > 40 && random() % 3 == 0)
    std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(random() % (size - 40)), 40,
                random() % 2 == 0 ? 'a' : ',');
  return text;
}

// The spans of the model's words, and the word their raw bytes make alone.
TEST(SpanTest, SpansAreTheModelsThroughEveryReader) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    const Config c = RandomConfig(random);
    const std::string text = RandomText(random, random() % 200);
    const std::size_t blockSize = 1 + random() % (random() % 4 == 0 ? 300 : 8);
    const Spans expected = lexmill_test::ModelSpans(text, c);
    const std::string context = "round " + std::to_string(round) + ", block " +
                                std::to_string(blockSize) + ", text \"" + Escaped(text) + "\"";
    for (const SpannedWord& w : expected) {
      const auto start = static_cast<std::size_t>(w.span.start);
      const auto raw =
          std::string_view(text).substr(start, static_cast<std::size_t>(w.span.end) - start);
      EXPECT_EQ(lexmill_test::ModelTexts(raw, c), std::vector<std::string>{w.text})
          << "the model's raw bytes \"" << Escaped(raw) << "\", " << context;
    }
    for (const std::size_t records :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      lexmill_test::StreamLog log;  // outlives the parser, which owns the stream
      TLexmill parser;
      parser.SetBlockSize(blockSize);
      lexmill_test::Configure(parser, c);
      parser.LoadStream(
          std::make_unique<FakeStream>(text, FakeStream::Options{-1, 1 + random() % 4, 0}, &log));
      Spans words;
      lexmill_test::TakeSpans(parser, records, words, text.size());
      EXPECT_EQ(words, expected) << c << ", stream, " << records << " records, " << context;
      if (text.size() <= lexmill::ShortString::kCapacity) {
        parser.LoadString(text);
        words.clear();
        lexmill_test::TakeSpans(parser, records, words, text.size());
        EXPECT_EQ(words, expected) << c << ", string, " << records << " records, " << context;
      }
    }
  }
}

// Random partitions of random texts: the ranges' words, in order, are the
// text's, spans and all, whether the stream can seek back or is read from
// its start, and whatever the block size.
TEST(RangeTest, PartitionsGiveTheWholeTextsWords) {
  std::mt19937 random(7);
  // One parser for every round: a load leaves nothing of the range before.
  // Each stream's log outlives it, the last one's the parser.
  std::list<lexmill_test::StreamLog> logs;
  TLexmill parser;
  for (int round = 0; round < 400; ++round) {
    const Config c = RandomConfig(random);
    const std::string text = RandomText(random, random() % 160);
    const std::size_t blockSize = 1 + random() % (random() % 4 == 0 ? 300 : 8);
    std::vector<std::int64_t> cuts{0, static_cast<std::int64_t>(text.size())};
    for (std::size_t n = random() % 8; n > 0; --n)
      cuts.push_back(static_cast<std::int64_t>(random() % (text.size() + 1)));
    std::sort(cuts.begin(), cuts.end());
    const bool seekable = random() % 2 == 0;
    const std::size_t records = random() % 2 == 0 ? 0 : 1 + random() % 4;
    std::string context = "round " + std::to_string(round) + ", block " +
                          std::to_string(blockSize) + (seekable ? ", seekable" : ", a pipe") +
                          ", " + std::to_string(records) + " records, cuts";
    for (const std::int64_t cut : cuts) context += " " + std::to_string(cut);
    context += ", text \"" + Escaped(text) + "\"";

    parser.SetBlockSize(blockSize);
    lexmill_test::Configure(parser, c);
    Spans words;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      lexmill_test::StreamLog& log = logs.emplace_back();
      std::unique_ptr<lexmill::TStream> stream;
      if (seekable)
        stream = std::make_unique<TMemoryStream>(text);
      else
        stream =
            std::make_unique<FakeStream>(text, FakeStream::Options{-1, 1 + random() % 5, 0}, &log);
      // The last range goes to the end whichever way it is asked.
      const std::int64_t stop =
          i + 2 == cuts.size() && random() % 2 == 0 ? TLexmill::kToEnd : cuts[i + 1];
      parser.LoadStream(std::move(stream), cuts[i], stop);
      lexmill_test::TakeSpans(parser, records, words, text.size());
      EXPECT_EQ(parser.PercentDone(), 100) << "range " << i << ", " << context;
    }
    EXPECT_EQ(words, lexmill_test::ModelSpans(text, c)) << c << ", " << context;
  }
}

struct EdgeCase {
  const char* what;
  std::string_view text;
  std::int64_t start, stop;
  Spans words;
};

// The window's sets: "0-9A-Za-z", "./" significant, "," insignificant.
const EdgeCase kEdgeCases[] = {
    {"a range inside one word has none", "alpha beta", 1, 4, {}},
    {"a word under way at the start belongs to the range before",
     "alpha beta",
     2,
     10,
     {{"beta", {6, 10}}}},
    {"a word that crosses the stop is finished",
     "alpha beta gamma",
     0,
     8,
     {{"alpha", {0, 5}}, {"beta", {6, 10}}}},
    {"a word that starts at the stop is the next range's", "alpha beta", 0, 6, {{"alpha", {0, 5}}}},
    {"a stop on the delimiter", "alpha beta", 0, 5, {{"alpha", {0, 5}}}},
    {"a start on the delimiter", "alpha beta", 5, 10, {{"beta", {6, 10}}}},
    {"a significant byte before the start goes on with a normal one",
     "3.14 x",
     2,
     6,
     {{"x", {5, 6}}}},
    {"a significant byte before the start, a delimiter after it", "ab. cd", 3, 6, {{"cd", {4, 6}}}},
    {"a significant byte at the stop, a normal one after it", "3.14 x", 0, 2, {{"3.14", {0, 4}}}},
    {"a significant byte at the stop, a delimiter after it", "ab./cd", 0, 3, {{"ab", {0, 2}}}},
    {"insignificant bytes before the start carry the word",
     "ab,,,,cd ef",
     4,
     11,
     {{"ef", {9, 11}}}},
    {"insignificant bytes with no word before them carry nothing",
     ",,,,cd ef",
     2,
     9,
     {{"cd", {4, 6}}, {"ef", {7, 9}}}},
    {"an empty range", "alpha beta", 3, 3, {}},
    {"a range past the end", "alpha", 9, 20, {}},
    {"a range that starts at the end", "alpha", 5, TLexmill::kToEnd, {}},
};

class RangeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("lexmill_engine_RangeFileTest_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Write(std::string_view bytes) {
    const std::string path = (dir_ / "source.txt").string();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};

TEST_F(RangeFileTest, EdgesOfARange) {
  Config window = lexmill_test::WordListConfig();
  window.commonActive = false;
  for (const EdgeCase& c : kEdgeCases) {
    const std::string path = Write(c.text);
    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
      TLexmill parser;
      parser.SetBlockSize(blockSize);
      lexmill_test::Configure(parser, window);
      parser.SetFileToParse(path, c.start, c.stop);
      Spans words;
      lexmill_test::TakeSpans(parser, 0, words, c.text.size());
      EXPECT_EQ(words, c.words) << c.what << ", block " << blockSize;
    }
  }
}

// A range from the file's start read by a parser that read another source
// before: the offset it read up to then is not this range's.
TEST_F(RangeFileTest, ARangeFromTheStartAfterAnotherSource) {
  Config window = lexmill_test::WordListConfig();
  window.commonActive = false;
  const std::string path = Write("alpha beta gamma delta");
  TLexmill parser;
  lexmill_test::Configure(parser, window);
  for (const std::int64_t before : {std::int64_t{0}, std::int64_t{6}}) {
    parser.SetFileToParse(path, before);
    lexmill_test::Drain(parser, 10);
    parser.SetFileToParse(path, 0, 11);
    EXPECT_EQ(lexmill_test::Drain(parser, 10), (std::vector<std::string>{"alpha", "beta"}))
        << "after the words from " << before;
  }
}

// Counts the bytes a reader takes from a memory stream.
class CountingStream final : public lexmill::TStream {
 public:
  CountingStream(std::string_view bytes, std::size_t* read) : inner_(bytes), read_(read) {}
  std::int64_t Size() const override { return inner_.Size(); }
  std::size_t Read(void* buffer, std::size_t count) override {
    const std::size_t n = inner_.Read(buffer, count);
    *read_ += n;
    return n;
  }
  bool Seek(std::int64_t offset) override { return inner_.Seek(offset); }

 private:
  TMemoryStream inner_;
  std::size_t* read_;
};

// The look back and the read past the stop stay near the range: a range
// of a large file reads little more than its own bytes, a block past the
// stop at most and a few bytes before the start.
TEST(RangeTest, ARangeReadsNearItsBytes) {
  std::string text;
  for (int i = 0; text.size() < 1 << 20; ++i) text += "word" + std::to_string(i) + " ";
  Config window = lexmill_test::WordListConfig();
  window.commonActive = false;
  const std::int64_t start = 500000, stop = 600000;
  std::size_t read = 0;
  TLexmill parser;
  parser.SetBlockSize(4096);
  lexmill_test::Configure(parser, window);
  parser.LoadStream(std::make_unique<CountingStream>(text, &read), start, stop);
  Spans words;
  lexmill_test::TakeSpans(parser, 16, words, text.size());
  EXPECT_LE(read, static_cast<std::size_t>(stop - start) + 2 * 4096);
  Spans expected;
  for (const SpannedWord& w : lexmill_test::ModelSpans(text, window))
    if (w.span.start >= start && w.span.start < stop) expected.push_back(w);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(words, expected);
}

TEST(RangeTest, BadRangesAreRefused) {
  TLexmill parser;
  parser.AfterLoad();
  EXPECT_THROW(parser.LoadStream(std::make_unique<TMemoryStream>("abc"), -1, 2),
               std::invalid_argument);
  EXPECT_THROW(parser.LoadStream(std::make_unique<TMemoryStream>("abc"), 2, 1),
               std::invalid_argument);
  EXPECT_THROW(parser.SetFileToParse("no-such-file.txt", 3, 1), std::invalid_argument);
}

// PercentDone runs over the range, not the file.
TEST(RangeTest, ProgressRunsOverTheRange) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "w" + std::to_string(i) + " ";
  TLexmill parser;
  parser.SetBlockSize(64);
  parser.AfterLoad();
  const auto size = static_cast<std::int64_t>(text.size());
  parser.LoadStream(std::make_unique<TMemoryStream>(text), size / 2, size * 3 / 4);
  EXPECT_EQ(parser.PercentDone(), 0);
  int last = 0;
  bool halfway = false;
  while (!parser.NextWord().empty()) {
    const int now = parser.PercentDone();
    EXPECT_GE(now, last);
    halfway = halfway || (now >= 40 && now <= 60);
    last = now;
  }
  EXPECT_TRUE(halfway) << "progress never passed through the middle of the range";
  EXPECT_EQ(parser.PercentDone(), 100);
}

}  // namespace
