// -j N against -j 1: the same standard output, the same messages and the
// same status, over random texts, configurations, modes, sources and
// range sizes. LEXMILL_RANGE_BYTES, the bytes a job takes at a time, is
// set small here, so that the ends of the ranges of a file and of the
// chunks of standard input fall everywhere, inside words, inside runs of
// insignificant bytes and after significant ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command.h"
#include "jobs.h"
#include "lexmill/lexmill.h"
#include "options.h"
#include "output.h"
#include "report.h"

namespace {

using lexmill_command::CommandTest;
using lexmill_command::Result;
using lexmill_command::RunBounded;
using lexmill_command::RunWith;
using lexmill_command::Shown;
using Args = std::vector<std::string>;

// Bytes of every class under the default sets and those below, with long
// words and long runs of one byte now and then.
std::string RandomText(std::mt19937& random, std::size_t size) {
  static constexpr std::string_view kBytes = "abcXYZ019./,-  \n\t\0\xe9\x80";
  std::string text;
  while (text.size() < size) {
    const char c = kBytes[random() % kBytes.size()];
    const std::size_t run = random() % 16 == 0 ? random() % 300 : 1;
    text.append(run, c);
  }
  return text;
}

constexpr std::string_view kModes[][2] = {
    {}, {"-c"}, {"--freq"}, {"-c", "--freq"}, {"--offsets"},
};

class JobsTest : public CommandTest {
 protected:
  // The configurations the differential runs go through.
  std::vector<Args> Configurations() {
    return {
        {},
        {"--min", "3"},
        {"--max", "2"},
        {"--no-common-words", "--min", "0"},
        {"--normal", "a-c\\x80-\\xff", "--significant", "./-", "--insignificant", ",1"},
        {"--significant", "", "--insignificant", ""},
        {"--common-words", File("common.txt", "abc\nx.y\n0\n")},
    };
  }

  // -j 1 and -j `jobs` over `args`, which must agree; returns -j 1's.
  Result ExpectSame(const Args& args, const std::string& input, int jobs, long rangeBytes) {
    Args one = {"-j", "1"};
    one.insert(one.end(), args.begin(), args.end());
    Args many = {"-j", std::to_string(jobs)};
    many.insert(many.end(), args.begin(), args.end());
    const Result expected = RunBounded(one, input, rangeBytes);
    const Result got = RunBounded(many, input, rangeBytes);
    const std::string shown = Shown({many.begin(), many.end()}) +
                              "with LEXMILL_RANGE_BYTES=" + std::to_string(rangeBytes);
    EXPECT_EQ(got.status, expected.status) << shown;
    EXPECT_EQ(got.out, expected.out) << shown;
    EXPECT_EQ(got.err, expected.err) << shown;
    return expected;
  }
};

TEST_F(JobsTest, AgreeWithOneJobOverRandomTextsConfigurationsAndRanges) {
  std::mt19937 random(12);
  const std::vector<Args> configurations = Configurations();
  std::size_t sawWords = 0;
  for (int round = 0; round < 120; ++round) {
    Args args = configurations[random() % configurations.size()];
    for (std::string_view flag : kModes[random() % std::size(kModes)])
      if (!flag.empty()) args.emplace_back(flag);
    const int files = 1 + static_cast<int>(random() % 3);
    for (int f = 0; f < files; ++f)
      args.push_back(File("f" + std::to_string(f), RandomText(random, random() % 5000)));
    std::string input;
    if (random() % 3 == 0) {
      input = RandomText(random, random() % 4000);
      args.emplace_back("-");
    }
    if (random() % 4 == 0) args.insert(args.begin(), {"-s", "Typed 3.14 words, too"});
    const int jobs = 2 + static_cast<int>(random() % 6);
    const long rangeBytes = 1 + static_cast<long>(random() % 400);
    const Result r = ExpectSame(args, input, jobs, rangeBytes);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.out.size() > 100) ++sawWords;
    if (HasFailure()) break;
  }
  EXPECT_GT(sawWords, 60u) << "the texts gave too few words to compare";
}

TEST_F(JobsTest, AWordAsLongAsTheFileCrossesEveryRange) {
  const std::string word = File("word.txt", " x" + std::string(1500, 'a') + ",,,b.c\n");
  const std::string runs = File("runs.txt", std::string(1000, ',') + "a" + std::string(1000, ','));
  for (const char* mode : {"-c", "--offsets", "--freq"})
    for (long rangeBytes : {1L, 2L, 7L, 4096L}) ExpectSame({mode, word, runs}, {}, 4, rangeBytes);
}

// A source that cannot be read among others: the words of the others, the
// message in its place between them, and status 1, as with one job.
TEST_F(JobsTest, AnUnreadableSourceAmongOthersIsReportedInItsPlace) {
  std::mt19937 random(7);
  const std::string before = File("before.txt", RandomText(random, 3000));
  const std::string after = File("after.txt", RandomText(random, 3000));
  const std::string missing = (dir_ / "missing.txt").string();
  const std::string folder = dir_.string();  // opens, and its first read fails
  struct Case {
    Args sources;
  } cases[] = {
      {{before, missing, after}},
      {{before, folder, after}},
      {{missing, before, missing}},
      {{before, after, folder}},
  };
  for (const Case& c : cases)
    for (const auto& mode : kModes) {
      Args args;
      for (std::string_view flag : mode)
        if (!flag.empty()) args.emplace_back(flag);
      args.insert(args.end(), c.sources.begin(), c.sources.end());
      for (long rangeBytes : {5L, 333L, 1L << 20}) {
        const Result r = ExpectSame(args, {}, 3, rangeBytes);
        EXPECT_EQ(r.status, 1) << Shown({args.begin(), args.end()});
        EXPECT_NE(r.err.find("lexmill: "), std::string::npos) << r.err;
      }
    }
}

// Many small files, which the jobs take several at a time, with sources
// that cannot be read among them.
TEST_F(JobsTest, ManySmallFilesAgreeWithOneJob) {
  std::mt19937 random(40);
  Args sources;
  for (int f = 0; f < 60; ++f)
    sources.push_back(File("s" + std::to_string(f), RandomText(random, random() % 300)));
  sources.insert(sources.begin() + 17, (dir_ / "missing.txt").string());
  sources.insert(sources.begin() + 40, dir_.string());
  sources.insert(sources.begin() + 50, "-");
  const std::string input = RandomText(random, 200);
  for (const auto& mode : kModes)
    for (long rangeBytes : {100L, 4096L}) {
      Args args;
      for (std::string_view flag : mode)
        if (!flag.empty()) args.emplace_back(flag);
      args.insert(args.end(), sources.begin(), sources.end());
      const Result r = ExpectSame(args, input, 5, rangeBytes);
      EXPECT_EQ(r.status, 1) << r.err;
    }
}

// A failure ends its source: a piece after it is not settled, though the
// job that read it had it read first; a later source goes on.
TEST_F(JobsTest, APieceAfterAFailureOfItsSourceIsNeverSettled) {
  using lexmill::cli::Piece;
  std::string words;
  while (words.size() < 6000) words += "word ";
  const std::string big = File("big.txt", words);
  const std::string small = File("small.txt", "x y z");
  lexmill::cli::Options options;
  options.sources = {{lexmill::cli::Source::kFile, big}, {lexmill::cli::Source::kFile, small}};
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  lexmill::cli::Output output(sink);
  lexmill::cli::Reporter reporter(sink, output);

  // Counts a piece's words as --freq does: at once for the first of its
  // source and for one read in its turn, else at its settle; and fails
  // the second range of `big` once the ranges after it have been read.
  class Work final : public lexmill::cli::PieceWork {
   public:
    explicit Work(const std::string& big) : big_(big) {}
    double OutputPerByte(const lexmill::cli::Source&, std::int64_t) const override { return 0; }
    void Read(lexmill::TLexmill&, lexmill::cli::PieceSink& sink) override {
      Piece& piece = sink.piece();
      if (piece.first || sink.InTurn()) Settle(piece);
      if (piece.source->value == big_ && piece.start > 1000) ++laterRead_;
      if (piece.source->value != big_ || piece.start != 1000) return;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (laterRead_ < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      throw std::runtime_error("injected");
    }
    bool Settles() const override { return true; }
    // A piece before its source's failure, or the one that failed, counts
    // the words it read; one after it, never.
    void Settle(Piece& piece) override {
      const std::lock_guard<std::mutex> hold(lock_);
      settled_.push_back(piece.source->value + "@" + std::to_string(piece.start));
    }
    std::vector<std::string> Settled() const { return settled_; }
    int LaterRead() const { return laterRead_; }

   private:
    const std::string& big_;
    std::atomic<int> laterRead_{0};
    std::mutex lock_;
    std::vector<std::string> settled_;
  } work(big);

  ::setenv("LEXMILL_RANGE_BYTES", "1000", 1);
  lexmill::cli::JobRunner(options, 4, stdin, output, reporter, nullptr).Run(work);
  ::unsetenv("LEXMILL_RANGE_BYTES");
  std::fclose(sink);
  EXPECT_TRUE(reporter.Failed());
  EXPECT_GE(work.LaterRead(), 4) << "the pieces after the failure were not read before it";
  std::vector<std::string> counted = work.Settled();
  std::sort(counted.begin(), counted.end());
  EXPECT_EQ(counted, (std::vector<std::string>{big + "@0", big + "@1000", small + "@0"}));
}

}  // namespace
