// Failing sources: a read that fails part way, and a file that cannot be
// opened.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lexmill/lexmill.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using lexmill::TLexmill;
using lexmill_test::AsReported;
using lexmill_test::Config;
using lexmill_test::Configure;
using lexmill_test::FakeStream;
using lexmill_test::ModelWord;
using lexmill_test::Reader;
using lexmill_test::StreamLog;
using lexmill_test::WordListConfig;
using namespace std::literals;
using Sizes = std::vector<std::size_t>;

// Fails each read in turn: every word that the bytes delivered before the
// failure decide comes out, then the next call raises the stream's error;
// a read error never passes for the end of the source. A bulk call that
// meets the failure returns what it has taken, and the error waits for the
// call after it.
TEST(ReadErrorTest, WordsBeforeTheFailureThenTheError) {
  const std::string text = "One 3.14 two,000 e.g. a.b/c x. " + std::string(30, 'L') + " end.z";
  const Config config = WordListConfig();
  const std::vector<ModelWord> model = lexmill_test::ModelWords(text, config);
  for (const Reader reader : lexmill_test::kReaders) {
    for (const std::size_t blockSize : Sizes{1, 2, 3, 5, 8}) {
      for (const std::size_t maxChunk : Sizes{0, 2}) {
        bool reachedTheEnd = false;
        for (std::size_t failOn = 1; !reachedTheEnd; ++failOn) {
          SCOPED_TRACE(std::string(lexmill_test::ReaderName(reader)) + ", block " +
                       std::to_string(blockSize) + ", reads of at most " +
                       std::to_string(maxChunk) + ", read " + std::to_string(failOn) + " fails");
          StreamLog log;
          std::vector<std::string> words;
          std::string error;
          try {
            TLexmill parser;
            parser.SetBlockSize(blockSize);
            Configure(parser, config);
            parser.LoadStream(std::make_unique<FakeStream>(
                text, FakeStream::Options{FakeStream::kDataSize, maxChunk, failOn}, &log));
            lexmill_test::TakeWords(parser, reader, words, text.size());
          } catch (const lexmill::EReadError& e) {
            error = e.what();
          }
          reachedTheEnd = log.reads < failOn;
          if (reachedTheEnd) {
            EXPECT_GT(failOn, 2u) << "the failure never came into play";
            break;
          }
          EXPECT_EQ(error, "Cannot read file fake.txt");
          std::vector<std::string> decided;
          for (const ModelWord& w : model) {
            if (w.decidedAt < log.delivered) decided.push_back(w.text);
          }
          EXPECT_EQ(words, AsReported(decided, reader)) << log.delivered << " bytes delivered";
        }
      }
    }
  }
}

class OpenErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("lexmill_engine_OpenErrorTest_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
};

// The message names the file as given; SystemError() tells the cause.
TEST_F(OpenErrorTest, MissingFileKeepsItsName) {
  const struct {
    std::string name;
    int cause;
  } cases[] = {
      {(dir_ / "missing.txt").string(), ENOENT},
      {(dir_ / std::string(300, 'n')).string(), ENAMETOOLONG},
      {(dir_ / "deep" / std::string(200, 'd') / std::string(200, 'e') / "f.txt").string(), ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    TLexmill parser;
    Configure(parser, WordListConfig());
    try {
      parser.SetFileToParse(c.name);
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const lexmill::EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + c.name);
      EXPECT_EQ(e.SystemError(), c.cause) << std::strerror(e.SystemError());
    }
    EXPECT_EQ(parser.FileToParse(), c.name);
  }
}

TEST_F(OpenErrorTest, PermissionDeniedSaysSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const fs::path file = dir_ / "locked.txt";
  { std::ofstream(file) << "words"; }
  fs::permissions(file, fs::perms::none);
  TLexmill parser;
  Configure(parser, WordListConfig());
  try {
    parser.SetFileToParse(file.string());
    ADD_FAILURE() << "a file without read permission opened";
  } catch (const lexmill::EFOpenError& e) {
    EXPECT_EQ(e.SystemError(), EACCES) << std::strerror(e.SystemError());
  }
}

// A failed open leaves no source: what follows must not pass the rest of
// the previous one, a string or a file, for the words of the file that
// failed, in any of the ways words are taken.
TEST_F(OpenErrorTest, NoSourceAfterAFailedOpen) {
  const fs::path file = dir_ / "before.txt";
  { std::ofstream(file) << "gamma delta epsilon"; }
  for (const bool fromFile : {false, true}) {
    TLexmill parser;
    Configure(parser, WordListConfig());
    if (fromFile)
      parser.SetFileToParse(file.string());
    else
      parser.LoadString("alpha beta epsilon");
    EXPECT_FALSE(parser.NextWord().empty());
    EXPECT_THROW(parser.SetFileToParse((dir_ / "missing.txt").string()), lexmill::EFOpenError);
    EXPECT_EQ(parser.PercentDone(), 0);
    EXPECT_TRUE(parser.NextWord().empty());
    char text[lexmill::TLexmill::kMinReadSize];
    EXPECT_EQ(parser.ReadWords(text, sizeof text), 0u);
    EXPECT_EQ(parser.SkipWords(10), 0);
    EXPECT_FALSE(parser.NextChar());
    EXPECT_EQ(parser.FileToParse(), (dir_ / "missing.txt").string());
    parser.LoadString("again");
    EXPECT_EQ(parser.NextWord(), "again"sv);
  }
}

TEST_F(OpenErrorTest, FileStreamOpenError) {
  const std::string name = (dir_ / "missing.txt").string();
  try {
    lexmill::TFileStream stream(name);
    ADD_FAILURE() << "no error for " << name;
  } catch (const lexmill::EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + name);
  }
}

// A directory opens on some systems and fails on the first read; either
// way the error names it and the source does not pass for empty.
TEST_F(OpenErrorTest, DirectoryIsAnError) {
  const std::string name = dir_.string();
  TLexmill parser;
  Configure(parser, WordListConfig());
  try {
    parser.SetFileToParse(name);
    parser.NextWord();
    ADD_FAILURE() << "a directory read as a text";
  } catch (const lexmill::EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + name);
    EXPECT_EQ(e.SystemError(), EISDIR);
  } catch (const lexmill::EReadError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read file " + name);
    EXPECT_EQ(e.SystemError(), EISDIR);
  }
  EXPECT_EQ(parser.FileToParse(), name);
}

}  // namespace
