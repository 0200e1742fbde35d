// File and stream sources read block by block: whatever the block size,
// the bytes and the words are those of the same bytes loaded whole, as
// the model in support.cpp computes them.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lexmill/lexmill.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using lexmill::TLexmill;
using lexmill_test::Config;
using lexmill_test::Configure;
using lexmill_test::Drain;
using lexmill_test::Escaped;
using lexmill_test::FakeStream;
using lexmill_test::ModelTexts;
using lexmill_test::StreamLog;
using lexmill_test::WordListConfig;
using namespace std::literals;
using Sizes = std::vector<std::size_t>;

constexpr std::size_t kBlock = TLexmill::kDefaultBlockSize;

// Small sizes put boundaries everywhere; primes keep them from lining up
// with word lengths; the default block size checks the real layout.
const std::size_t kBlockSizes[] = {1, 2, 3, 4, 5, 7, 11, 13, 64, kBlock};

// Gives each test a directory of its own, made before it and removed after it, and helpers to put
// bytes in a file and read them back as words.
class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite, test name and process id together keep tests that run at the same time in separate
    // processes out of each other's files.
    dir_ =
        fs::path(::testing::TempDir()) / ("lexmill_engine_" + std::string(info->test_suite_name()) +
                                          "_" + info->name() + "_" + std::to_string(getpid()));
    // Process ids come round again, so a run that was cut short may have left a directory of this
    // name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code remove_all reports a failed removal instead of throwing, so cleaning up
    // cannot fail a test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Each call writes a new file, so paths returned earlier keep their bytes. Binary mode keeps
  // line ends as given, and the temporary stream is closed at the end of its statement, so the
  // bytes are written out before the path is returned.
  std::string Write(const std::string& bytes) {
    const std::string path = (dir_ / ("source" + std::to_string(files_++) + ".txt")).string();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Parses the file with a fresh parser, so no state passes from one block size or configuration
  // to the next. The block size and the lists are set before the file is loaded. The count given
  // to Drain is above the number of words the file can hold, as each takes at least one byte.
  static std::vector<std::string> FileWords(const std::string& path, const Config& c,
                                            std::size_t blockSize) {
    TLexmill parser;
    parser.SetBlockSize(blockSize);
    Configure(parser, c);
    parser.SetFileToParse(path);
    return Drain(parser, static_cast<std::size_t>(fs::file_size(path)) + 1);
  }

  fs::path dir_;
  int files_ = 0;
};

// Advances 1..n give the file's bytes and n + 1 the closing NUL, with
// progress that never goes down and ends at 100.
TEST_F(FileSourceTest, StepsOverEveryByteAcrossBlocks) {
  std::string pattern;
  // 37 is odd, so the 40 values are all different modulo 256, and a byte skipped or read twice
  // cannot go unseen. They include NUL (i = 0) and bytes above 127, such as 148 (i = 4).
  for (int i = 0; i < 40; ++i) pattern.push_back(static_cast<char>(i * 37 % 256));
  for (const std::size_t blockSize : Sizes{1, 2, 3, 4, 5, 7, 13, 64}) {
    // Sizes from 0 to 40 bytes put the end of the file before, on and after a block end, for
    // instance at 6, 7 and 8 bytes with blocks of 7.
    for (std::size_t size = 0; size <= pattern.size(); ++size) {
      SCOPED_TRACE("block " + std::to_string(blockSize) + ", " + std::to_string(size) + " bytes");
      const std::string bytes = pattern.substr(0, size);
      TLexmill parser;
      parser.SetBlockSize(blockSize);
      parser.SetFileToParse(Write(bytes));
      int percent = parser.PercentDone();
      const std::string expected = bytes + '\0';
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_TRUE(parser.NextChar()) << "advance " << k + 1;
        ASSERT_EQ(parser.CurrentChar(), static_cast<std::uint8_t>(expected[k]))
            << "advance " << k + 1;
        // The position starts at 1 and grows by one with each advance, so after advance k + 1 it
        // is k + 2, with no jump at a refill.
        ASSERT_EQ(parser.Position(), static_cast<std::int64_t>(k + 2));
        ASSERT_GE(parser.PercentDone(), percent);
        ASSERT_LE(parser.PercentDone(), 100);
        percent = parser.PercentDone();
      }
      EXPECT_FALSE(parser.NextChar());
      EXPECT_FALSE(parser.NextChar());
      EXPECT_EQ(parser.PercentDone(), 100);
    }
  }
}

struct NamedConfig {
  const char* name;
  Config config;
};

// Variants of the word list configuration, each paired with a text in kSweepTexts that brings out
// its limit or list.
std::vector<NamedConfig> SweepConfigs() {
  Config wordList = WordListConfig();
  Config longWords = WordListConfig();
  // The minimum lies above the maximum, so the outcome depends on whether a word is measured
  // before or after it is cut to 255 bytes.
  longWords.min = 300;
  longWords.max = 255;
  Config tooLong = longWords;
  // One more than the run of 300 'q' in kSweepTexts, so this limit and the one above fall on
  // either side of that run, while the 310 digits pass both.
  tooLong.min = 301;
  Config banana = WordListConfig();
  // Only the lower-case letter is listed, so "Banana" and "BANANA" must come out differently.
  // Common words are off so that they cannot hide a result.
  banana.insignificant = "a";
  banana.commonActive = false;
  return {{"word list", wordList},
          {"MIN 300, MAX 255", longWords},
          {"MIN 301", tooLong},
          {"insignificant a", banana}};
}

// The stream tests below pick texts 2 and 4 by index, so add new ones at the end. The literal with
// "\xE9" is split because a hex escape would take in the following 'e' and 'f' as digits, and its
// s suffix keeps the NULs.
const std::string kSweepTexts[] = {
    "The quick brown fox.",
    "hello world",
    "3.14 and 1,000 dogs. e.g. mr.smith and co ab-cd x ,abc .net 12/31/99 a./b 1,2,3,4 a,b,,c",
    "ab.cd ef.gh.ij k./l m.n/o.p 1,000,000,000 Banana BANANA",
    std::string(300, 'q') + " tail " + std::string(310, '7') + "," + std::string(20, 'B'),
    "start " + std::string(400, 'Z'),
    "...,,,  word\0ab\0cd\xE9"
    "ef\0"s,
    "x.\ny.z\r\n/a.b/c.d.",
};

TEST_F(FileSourceTest, WordsEqualTheWholeBytesForEveryBlockSize) {
  const std::vector<NamedConfig> configs = SweepConfigs();
  for (const std::string& text : kSweepTexts) {
    const std::string path = Write(text);
    for (const NamedConfig& c : configs) {
      // The model knows nothing of blocks, so one expected list serves all the block sizes.
      const std::vector<std::string> expected = ModelTexts(text, c.config);
      for (const std::size_t blockSize : kBlockSizes) {
        EXPECT_EQ(FileWords(path, c.config, blockSize), expected)
            << c.name << ", block " << blockSize << ", text \"" << Escaped(text.substr(0, 60))
            << "\"";
      }
    }
  }
}

// Files just below, at and above one and two default blocks: one long
// letter run, and a text whose words straddle the block ends.
TEST_F(FileSourceTest, FilesAroundTheDefaultBlockSize) {
  static const char* const kPieces[] = {"lorem", " ", "3.14", ",", "Ipsum", ".", "x/y", "\n", "A"};
  std::string prose;
  // A linear congruential sequence in 32-bit unsigned arithmetic, where wrapping is well defined,
  // so the prose is the same on each run. The piece is chosen by the upper bits because the low
  // ones repeat after short cycles. It starts with i = 0 and then 12345, both 0 after the shift,
  // so the text opens with "loremlorem". The length reaches the largest size tested below, so
  // substr never comes up short.
  for (std::uint32_t i = 0; prose.size() < 2 * kBlock + 2; i = i * 1103515245u + 12345u) {
    prose += kPieces[(i >> 16) % std::size(kPieces)];
  }
  const Config config = WordListConfig();
  Config wholeRun = WordListConfig();
  wholeRun.max = 255;
  for (const std::size_t size :
       Sizes{kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 1, 2 * kBlock + 2}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    std::string letters(size, 'k');
    // A different first letter marks the start of the run, so a word put together from a later
    // block would show.
    letters.front() = 'S';
    const std::string lettersPath = Write(letters);
    EXPECT_EQ(FileWords(lettersPath, config, kBlock), ModelTexts(letters, config));
    EXPECT_EQ(FileWords(lettersPath, wholeRun, kBlock), ModelTexts(letters, wholeRun));
    Config exact = wholeRun;
    // The minimum is a 16-bit field: a size of 65,537 would be cast to 1, so it is held at 32,767.
    // Where the size fits, the limit equals the run length exactly and a count off by one would
    // lose the word.
    exact.min = static_cast<std::int16_t>(std::min<std::size_t>(size, INT16_MAX));
    EXPECT_EQ(FileWords(lettersPath, exact, kBlock), ModelTexts(letters, exact));

    const std::string text = prose.substr(0, size);
    const std::string textPath = Write(text);
    EXPECT_EQ(FileWords(textPath, config, kBlock), ModelTexts(text, config));

    // No block size is set here, so this pass also covers the parser's own default.
    TLexmill parser;
    parser.SetFileToParse(textPath);
    std::size_t k = 0;
    // The size is tested first, so NextChar is not called again after the last byte and the
    // closing NUL is left for the checks below. The loop stops at the first wrong byte, which k
    // then names.
    while (k < size && parser.NextChar() &&
           parser.CurrentChar() == static_cast<std::uint8_t>(text[k]))
      ++k;
    EXPECT_EQ(k, size) << "the cursor lost the file's bytes at byte " << k;
    EXPECT_TRUE(parser.NextChar());
    EXPECT_EQ(parser.CurrentChar(), 0);
    EXPECT_FALSE(parser.NextChar());
  }
}

// The seam is real: no read asks for more than one block, so the sweeps
// above really cross boundaries.
TEST(StreamSourceTest, ReadsAtMostOneBlockAtATime) {
  for (const std::size_t blockSize : Sizes{1, 3, 7, 64}) {
    // The log lives outside the inner block so that it can still be read after the parser, and the
    // stream with it, is gone.
    StreamLog log;
    {
      TLexmill parser;
      parser.SetBlockSize(blockSize);
      Configure(parser, WordListConfig());
      parser.LoadStream(std::make_unique<FakeStream>(std::string(100, 'v') + " end",
                                                     FakeStream::Options{}, &log));
      // The run of 100 letters is cut to 20, yet all 100 are consumed: the rest must not come back
      // as further words.
      EXPECT_EQ(Drain(parser, 10), (std::vector<std::string>{std::string(20, 'v'), "end"}));
      // Reaching the end does not release the stream; the parser holds it until it is replaced or
      // destroyed.
      EXPECT_FALSE(log.destroyed);
    }
    EXPECT_TRUE(log.destroyed) << "the parser must release its stream";
    // 100 letters and the four bytes of " end".
    EXPECT_EQ(log.delivered, 104u);
    EXPECT_TRUE(log.endReported);
    // A request for no bytes would deliver none, which is also how the end of a stream looks.
    EXPECT_GE(log.smallestRequest, 1u) << "block " << blockSize;
    EXPECT_LE(log.largestRequest, blockSize) << "block " << blockSize;
  }
}

TEST(StreamSourceTest, ANewStreamReleasesTheOldOne) {
  // Both logs are declared before the parser and so outlive it, as the second stream is released
  // only when the parser is destroyed.
  StreamLog first;
  StreamLog second;
  TLexmill parser;
  Configure(parser, WordListConfig());
  parser.LoadStream(std::make_unique<FakeStream>("one two", FakeStream::Options{}, &first));
  EXPECT_EQ(parser.NextWord(), "one"sv);
  parser.LoadStream(std::make_unique<FakeStream>("three", FakeStream::Options{}, &second));
  // The old stream goes at the load itself, not when the parser is destroyed.
  EXPECT_TRUE(first.destroyed);
  EXPECT_EQ(Drain(parser, 2), std::vector<std::string>{"three"});
}

// Short reads are not the end, and neither is a size that is unknown or
// wrong: only a read that delivers nothing is.
TEST(StreamSourceTest, ShortReadsAndUnreliableSizes) {
  const std::string text = kSweepTexts[2] + " " + kSweepTexts[4];
  const Config config = WordListConfig();
  const std::vector<std::string> expected = ModelTexts(text, config);
  // The last two sizes are an unknown one and one far below the real length; neither may change
  // the words.
  for (const std::int64_t size : {FakeStream::kDataSize, std::int64_t{-1}, std::int64_t{5}}) {
    // 0 sets no limit on a read: all the bytes are still expected to arrive.
    for (const std::size_t maxChunk : Sizes{0, 1, 2, 3, 5}) {
      for (const std::size_t blockSize : Sizes{3, 7, 64, kBlock}) {
        StreamLog log;
        TLexmill parser;
        parser.SetBlockSize(blockSize);
        Configure(parser, config);
        parser.LoadStream(
            std::make_unique<FakeStream>(text, FakeStream::Options{size, maxChunk, 0}, &log));
        EXPECT_EQ(Drain(parser, text.size()), expected)
            << "size " << size << ", reads of at most " << maxChunk << ", block " << blockSize;
        // With a stated size of 5 the parser must read on past it, since the size serves progress
        // and not the end.
        EXPECT_EQ(log.delivered, text.size());
        EXPECT_EQ(parser.PercentDone(), 100);
      }
    }
  }
}

// Words that come out empty are passed over: every block is still read.
TEST(StreamSourceTest, NoWordsStillReadsTheWholeStream) {
  const std::string text = kSweepTexts[2] + " " + kSweepTexts[4];
  for (const std::int64_t size : {FakeStream::kDataSize, std::int64_t{-1}}) {
    StreamLog log;
    TLexmill parser;
    parser.SetBlockSize(5);
    Config config = WordListConfig();
    config.max = 0;
    Configure(parser, config);
    parser.LoadStream(std::make_unique<FakeStream>(text, FakeStream::Options{size, 0, 0}, &log));
    // A single call runs through the whole stream, because no word in it survives a maximum of 0.
    EXPECT_TRUE(parser.NextWord().empty());
    EXPECT_EQ(log.delivered, text.size()) << "size " << size;
    EXPECT_TRUE(log.endReported) << "size " << size;
    EXPECT_EQ(parser.PercentDone(), 100) << "size " << size;
  }
}

// A size beyond 32 bits must not wrap: a few bytes into it, progress is
// still 0.
TEST(StreamSourceTest, ProgressOfAHugeSource) {
  StreamLog log;
  TLexmill parser;
  Configure(parser, WordListConfig());
  // Cut to 32 bits this size would be 10, and the position of 7 after "alpha " would then read as
  // 70 percent.
  const std::int64_t size = (std::int64_t{1} << 32) + 10;
  parser.LoadStream(
      std::make_unique<FakeStream>("alpha beta gamma", FakeStream::Options{size, 0, 0}, &log));
  EXPECT_EQ(parser.NextWord(), "alpha"sv);
  EXPECT_EQ(parser.PercentDone(), 0);
  EXPECT_EQ(parser.NextWord(), "beta"sv);
  EXPECT_EQ(parser.PercentDone(), 0);
  EXPECT_EQ(parser.NextWord(), "gamma"sv);
  EXPECT_TRUE(parser.NextWord().empty());
  // Only 16 bytes came of the four billion stated, but the end of the data makes the source done.
  EXPECT_EQ(parser.PercentDone(), 100);
}

// One step per byte whatever the block size, so progress is that of the
// same bytes as a string.
TEST_F(FileSourceTest, ProgressMatchesTheStringSource) {
  const std::string path = Write("hello world");
  for (const std::size_t blockSize : kBlockSizes) {
    TLexmill parser;
    parser.SetBlockSize(blockSize);
    Configure(parser, WordListConfig());
    parser.SetFileToParse(path);
    // The first figure is taken before any word; the three calls then give two words and the empty
    // result.
    std::vector<int> percents{parser.PercentDone()};
    for (int call = 0; call < 3; ++call) {
      parser.NextWord();
      percents.push_back(parser.PercentDone());
    }
    EXPECT_EQ(percents, (std::vector<int>{9, 63, 100, 100})) << "block " << blockSize;
  }
}

TEST_F(FileSourceTest, EmptyFile) {
  TLexmill parser;
  Configure(parser, WordListConfig());
  parser.SetFileToParse(Write(""));
  EXPECT_EQ(parser.PercentDone(), 100);
  EXPECT_TRUE(parser.NextWord().empty());
  EXPECT_EQ(parser.PercentDone(), 100);
}

// A string loaded in the middle of a file must not be refilled from the
// file, and the next file starts from its own first byte.
TEST_F(FileSourceTest, SwitchingSourcesMidFile) {
  const std::string first = Write("aaa bbb ccc ddd eee");
  const std::string second = Write("fff ggg");
  TLexmill parser;
  // With blocks of 3 the first word fills the first block, so most of the file is still unread
  // when the string is loaded.
  parser.SetBlockSize(3);
  Configure(parser, WordListConfig());
  parser.SetFileToParse(first);
  EXPECT_EQ(parser.NextWord(), "aaa"sv);
  parser.LoadString("xyz");
  EXPECT_EQ(Drain(parser, 3), std::vector<std::string>{"xyz"});
  parser.SetFileToParse(second);
  EXPECT_EQ(parser.NextWord(), "fff"sv);
  parser.LoadPChar("uvw");
  EXPECT_EQ(Drain(parser, 3), std::vector<std::string>{"uvw"});
  // The first file was left after one word, so getting "aaa" again shows that loading it starts
  // from the beginning.
  parser.SetFileToParse(first);
  EXPECT_EQ(Drain(parser, 10), (std::vector<std::string>{"aaa", "bbb", "ccc", "ddd", "eee"}));
}

TEST_F(FileSourceTest, FileStreamReadsWhatIsThere) {
  const std::string path = Write("0123456789");
  lexmill::TFileStream stream(path);
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.FileName(), path);
  char buffer[16] = {};
  EXPECT_EQ(stream.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Asks for more than is left: a short count comes back, and only the next read gives 0 for the
  // end.
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
}

// A stream over an already open file, such as standard input, reads from
// where the file stands and leaves it open.
TEST_F(FileSourceTest, FileStreamOverAnOpenFile) {
  std::FILE* file = std::fopen(Write("skip:rest").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Skips the five bytes of "skip:", so the stream must start at "rest" and not at the beginning
  // of the file.
  ASSERT_EQ(std::fseek(file, 5, SEEK_SET), 0);
  {
    lexmill::TFileStream stream(file, "<stdin>");
    EXPECT_EQ(stream.FileName(), "<stdin>");
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "rest");
  }
  // The stream is destroyed by now. That the file can still be moved and read shows that it was
  // not closed.
  EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(file), 's');
  std::fclose(file);
}

// One open file, read by many streams at once, each at its own offset:
// the ranges of a partition read that way give the file's words, and the
// file they read is the one opened, whatever is renamed over its name or
// however it is unlinked afterwards.
TEST_F(FileSourceTest, StreamsOfOneOpenFile) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "word" + std::to_string(i) + (i % 7 == 0 ? ",\n" : " ");
  const std::string path = Write(text);
  const std::shared_ptr<const lexmill::TOpenFile> file = lexmill::TOpenFile::Open(path);
  EXPECT_EQ(file->Size(), static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(file->Name(), path);
  // The replacement has the same length but other bytes, so a stream that opened the path again
  // would give 'z' instead of failing on the size.
  ASSERT_EQ(std::rename(Write(std::string(text.size(), 'z')).c_str(), path.c_str()), 0);
  const std::vector<std::string> whole = ModelTexts(text, WordListConfig());
  // Ranges of 5 bytes are shorter than the words: "word1000" spreads over at least two of them,
  // yet must be given once, by one parser. The last range may reach past the end of the file.
  for (const std::int64_t step : {std::int64_t{1} << 12, std::int64_t{977}, std::int64_t{5}}) {
    std::vector<std::unique_ptr<TLexmill>> parsers;
    std::vector<std::string> words;
    // Every range is loaded before any is read, so that their reads mix.
    for (std::int64_t start = 0; start < static_cast<std::int64_t>(text.size()); start += step) {
      parsers.push_back(std::make_unique<TLexmill>());
      Configure(*parsers.back(), WordListConfig());
      parsers.back()->LoadStream(std::make_unique<lexmill::TFileStream>(file), start, start + step);
    }
    // Draining the parsers in order of their ranges puts the words back in file order, so the list
    // can be compared with that of the whole text.
    for (const auto& parser : parsers)
      for (const std::string& w : Drain(*parser, text.size())) words.push_back(w);
    EXPECT_EQ(words, whole) << "ranges of " << step;
  }
  // On POSIX systems an open file keeps its contents after its last name is removed.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  // A new stream starts at offset 0, although many others have already read through the same open
  // file.
  lexmill::TFileStream stream(file);
  std::string read(text.size(), '\0');
  EXPECT_EQ(stream.Read(read.data(), read.size()), text.size());
  EXPECT_EQ(read, text);
}

TEST_F(FileSourceTest, OpeningAMissingFileFails) {
  const std::string path = (dir_ / "missing.txt").string();
  try {
    lexmill::TOpenFile::Open(path);
    // Reached only if Open returns, so a missing exception is reported as a failure.
    ADD_FAILURE() << "opened " << path;
  } catch (const lexmill::EFOpenError& e) {
    EXPECT_EQ(e.SystemError(), ENOENT);
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
  }
}

// Random texts over a few bytes that are normal, significant and
// insignificant in turn, under random configurations and block sizes.
TEST_F(FileSourceTest, RandomTextsAndConfigurations) {
  // The lists with a NUL carry the sv suffix, without which "a\0" would be just "a" and "\0-b"
  // empty.
  static const std::string_view kNormal[] = {"a",      "a-c", "ab", "b-a",   "a-",    "A-Ca",
                                             "0-9a-c", "a.",  "",   "a\0"sv, "\0-b"sv};
  static const std::string_view kSignificant[] = {"", ".", "./", "-", ".b", "a-c", "\0"sv};
  static const std::string_view kInsignificant[] = {"", ",", "a", "x--", ",.", "A", "b-", "\0"sv};
  static const char kAlphabet[] = "aAbBc.,-/ x1\0\xE9";
  // The seed is fixed and the standard defines this generator's output, so a round named in a
  // failure comes out the same when run again. Taking a remainder avoids the library
  // distributions, whose results differ between implementations.
  std::mt19937 random(20240611);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };

  for (int round = 0; round < 300; ++round) {
    Config c;
    c.normal = kNormal[pick(std::size(kNormal))];
    c.significant = kSignificant[pick(std::size(kSignificant))];
    c.insignificant = kInsignificant[pick(std::size(kInsignificant))];
    // Gives -1 to 5, so negative and zero limits are tried as well; the maximum below has the same
    // span, with 255 about a quarter of the time.
    c.min = static_cast<std::int16_t>(static_cast<int>(pick(7)) - 1);
    c.max = static_cast<std::int16_t>(pick(4) == 0 ? 255 : static_cast<int>(pick(7)) - 1);
    c.commonActive = pick(2) == 0;
    c.commonWords = {"ab", "A", "b.c", "Bc", "a"};
    std::string text(pick(120), ' ');
    // The NUL inside the alphabet may be picked; the one taken off the size is the literal's
    // closing NUL.
    for (char& b : text) b = kAlphabet[pick(sizeof kAlphabet - 1)];
    // Mostly 1 to 6 bytes, so that nearly all words cross a block end, and now and then up to 64.
    const std::size_t blockSize = 1 + pick(pick(4) == 0 ? 64 : 6);
    const std::vector<std::string> expected = ModelTexts(text, c);
    const std::string context = "round " + std::to_string(round) + ", block " +
                                std::to_string(blockSize) + ", text \"" + Escaped(text) + "\"";

    EXPECT_EQ(FileWords(Write(text), c, blockSize), expected) << c << ", " << context;

    StreamLog log;
    TLexmill parser;
    parser.SetBlockSize(blockSize);
    Configure(parser, c);
    // Reads of 1 to 4 bytes that need not fill a block, so refills also end at places the block
    // size alone would not give.
    const FakeStream::Options shortReads{FakeStream::kDataSize, 1 + pick(4), 0};
    parser.LoadStream(std::make_unique<FakeStream>(text, shortReads, &log));
    EXPECT_EQ(Drain(parser, text.size()), expected) << c << ", stream, " << context;

    if (text.size() <= lexmill::ShortString::kCapacity) {
      // The parser that has just drained the stream is used again, so this also checks that a load
      // clears the end state.
      parser.LoadString(std::string_view(text));
      EXPECT_EQ(Drain(parser, text.size()), expected) << c << ", string, " << context;
    }
  }
}

}  // namespace
