// The command under reads that fail and allocations that fail, at one job
// and at several, standard input among the sources. A read that fails at
// any byte of a file or of standard input (mid-word, at a piece's edge,
// in a run the pieces are cut around) gives at -j N the output, messages
// and status that it gives at -j 1: the words that ended before it, then
// the message. An allocation that fails anywhere is "Cannot allocate
// memory" and status 1, never an abort nor a hang.
//
// The reads of files fail through pread, which this binary defines in
// front of the C library's, from a byte on or one read alone; those of
// standard input through a stdio stream of its own. It also replaces
// operator new (allocation_countdown).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_countdown.h"
#include "cli.h"

namespace {

namespace fs = std::filesystem;

// The file whose reads fail, by its inode, and the byte they fail at:
// a read that would reach it gives the bytes before it, and the next
// fails with EIO.
std::atomic<ino_t> gFailingFile{0};
std::atomic<std::int64_t> gFailingAt{-1};
// Or the one read of that file that fails, the first 1 (0: none), counted
// over every thread as they come: a fault that another read of the same
// bytes does not meet.
std::atomic<std::int64_t> gFailingRead{0};
std::atomic<std::int64_t> gReads{0};

ssize_t FailingPread(ssize_t (*real)(int, void*, std::size_t, off_t), int fd, void* buffer,
                     std::size_t count, off_t offset) {
  const std::int64_t at = gFailingAt.load();
  const std::int64_t failing = gFailingRead.load();
  struct stat st {};
  if ((at >= 0 || failing > 0) && ::fstat(fd, &st) == 0 && st.st_ino == gFailingFile.load()) {
    if ((failing > 0 && ++gReads == failing) || (at >= 0 && offset >= at)) {
      errno = EIO;
      return -1;
    }
    if (at >= 0) count = std::min<std::size_t>(count, static_cast<std::size_t>(at - offset));
  }
  return real(fd, buffer, count, offset);
}

}  // namespace

// The engine's reads of open files, and the command's look at a range's
// first bytes, come here first.
extern "C" ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  using Pread = ssize_t (*)(int, void*, std::size_t, off_t);
  static const auto real = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread"));
  return FailingPread(real, fd, buffer, count, offset);
}
extern "C" ssize_t pread64(int fd, void* buffer, std::size_t count, off_t offset) {
  using Pread = ssize_t (*)(int, void*, std::size_t, off_t);
  static const auto real = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread64"));
  return FailingPread(real, fd, buffer, count, offset);
}

namespace {

// Standard input over `bytes`, delivered in reads of a few bytes to a few
// hundred as a pipe delivers them, the read that would reach `failAt`
// (-1: none) giving the bytes before it and the next one failing.
class FailingInput {
 public:
  FailingInput(std::string bytes, std::int64_t failAt, unsigned seed)
      : bytes_(std::move(bytes)), failAt_(failAt), random_(seed) {
    file_ = ::fopencookie(this, "rb", {&FailingInput::Read, nullptr, nullptr, nullptr});
  }
  ~FailingInput() { std::fclose(file_); }
  FailingInput(const FailingInput&) = delete;
  FailingInput& operator=(const FailingInput&) = delete;

  std::FILE* file() const { return file_; }

 private:
  static ssize_t Read(void* cookie, char* buffer, std::size_t size) {
    auto* self = static_cast<FailingInput*>(cookie);
    const auto at = static_cast<std::int64_t>(self->at_);
    if (self->failAt_ >= 0 && at >= self->failAt_) {
      errno = EIO;
      return -1;
    }
    std::size_t n = std::min<std::size_t>(size, 1 + self->random_() % 300);
    n = std::min(n, self->bytes_.size() - self->at_);
    if (self->failAt_ >= 0) n = std::min(n, static_cast<std::size_t>(self->failAt_ - at));
    std::memcpy(buffer, self->bytes_.data() + self->at_, n);
    self->at_ += n;
    return static_cast<ssize_t>(n);
  }

  std::string bytes_;
  std::int64_t failAt_;
  std::mt19937 random_;
  std::size_t at_ = 0;
  std::FILE* file_ = nullptr;
};

struct Result {
  int status;
  std::string out;
  std::string err;
  friend bool operator==(const Result&, const Result&) = default;
};

std::string Slurp(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) != 0;) text.append(block, n);
  return text;
}

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "status " << r.status << "\nout:\n" << r.out << "err:\n" << r.err;
}

// A run in a thread of its own, so that one that never ends fails the
// test instead of hanging it; `armed` runs it with allocations counted.
Result RunCommand(const std::vector<std::string>& args, std::FILE* in, bool armed = false) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::future<int> run = std::async(std::launch::async, [&] {
    const std::vector<std::string_view> views(args.begin(), args.end());
    int status = -1;
    if (armed)
      lexmill_faults::Armed([&] { status = lexmill::cli::Run(views, in, out, err); });
    else
      status = lexmill::cli::Run(views, in, out, err);
    return status;
  });
  constexpr std::chrono::seconds kTimeout{60};
  if (run.wait_for(kTimeout) != std::future_status::ready) {
    ADD_FAILURE() << "no end after " << kTimeout.count() << " s";
    std::abort();  // the run's thread cannot be stopped
  }
  Result r{run.get(), Slurp(out), Slurp(err)};
  std::fclose(out);
  std::fclose(err);
  return r;
}

std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& arg : args) shown += arg + ' ';
  return shown;
}

class CommandFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("lexmill_command_faults_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);  // a killed run's, whose process id this one has
    fs::create_directories(dir_);
    // Pieces of a few dozen bytes, so that the failures fall at their
    // edges, inside them and in words that cross them.
    ::setenv("LEXMILL_RANGE_BYTES", "37", 1);
  }
  void TearDown() override {
    ::unsetenv("LEXMILL_RANGE_BYTES");
    gFailingAt = -1;
    gFailingRead = 0;
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string File(const std::string& name, std::string_view bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  // The file whose reads fail, between two that read well.
  struct ThreeFiles {
    std::string before, failing, after;
  };
  ThreeFiles FailingBetweenTwo(const std::string& text);

  fs::path dir_;
};

// Words and numbers, significant and insignificant bytes before and after
// words, and a run longer than a piece.
const std::string kText = "The quick 3.14 brown, fox. e.g. 1,000 jumps/over a./b " +
                          std::string(90, 'x') + ",,. lazy dogs.. end,z tail";
// The same for -u, where most words end at a character beyond ASCII (a
// no-break space, an ideographic space, a guillemet, an ill-formed byte)
// and a run of them is longer than a piece.
const std::string kUtf8Text =
    "Grüße\u00a0aus «Köln» 日本語\u3000の\u3000テキスト ΣΟΦΟΣ\u2009σοφός l\u2019été "
    "\xff naïve\u00a0café,1 \xe2\x82 " +
    [] {
      std::string run;
      for (int i = 0; i < 12; ++i) run += "語\u3000";
      return run;
    }() +
    "3.14 fin";

CommandFaultTest::ThreeFiles CommandFaultTest::FailingBetweenTwo(const std::string& text) {
  ThreeFiles files{File("before.txt", "alpha beta"), File("failing.txt", text),
                   File("after.txt", "omega 2.5 psi")};
  struct stat st {};
  EXPECT_EQ(::stat(files.failing.c_str(), &st), 0);
  gFailingFile = st.st_ino;
  return files;
}

const std::vector<std::string> kModes[] = {{}, {"-c"}, {"--freq"}, {"-c", "--freq"}, {"--offsets"}};

TEST_F(CommandFaultTest, AReadThatFailsAnywhereGivesOneJobsOutputAtAnyJobs) {
  std::size_t runs = 0, failed = 0, bytes = 0;
  for (const bool utf8 : {false, true}) {
    const std::string& text = utf8 ? kUtf8Text : kText;
    const auto [before, failing, after] = FailingBetweenTwo(text);
    bytes += text.size();
    for (const bool standardInput : {false, true}) {
      for (std::int64_t at = 0; at <= static_cast<std::int64_t>(text.size()); ++at) {
        for (std::size_t m = 0; m < std::size(kModes); ++m) {
          // Every byte in the words mode; every few in the others.
          if (m != 0 && static_cast<std::size_t>(at) % 5 != m) continue;
          std::vector<std::string> args = kModes[m];
          if (utf8) args.insert(args.begin(), "-u");
          args.insert(args.end(), {before, standardInput ? "-" : failing, after});
          gFailingAt = standardInput ? -1 : at;
          Result results[2];
          for (int j = 0; j < 2; ++j) {
            const FailingInput input(text, standardInput ? at : -1, static_cast<unsigned>(at));
            std::vector<std::string> run = {"-j", j == 0 ? "1" : "3"};
            run.insert(run.end(), args.begin(), args.end());
            results[j] = RunCommand(run, input.file());
          }
          ++runs;
          const std::string shown = Shown(args) + "failing at " + std::to_string(at) +
                                    (standardInput ? " of standard input" : "");
          EXPECT_EQ(results[1], results[0]) << shown;
          // The read that finds the end fails too: every run has its message.
          const std::string name = standardInput ? "(standard input)" : failing;
          EXPECT_EQ(results[0].status, 1) << shown << results[0];
          EXPECT_NE(
              results[0].err.find("lexmill: Cannot read file " + name + ": Input/output error\n"),
              std::string::npos)
              << shown << results[0];
          ++failed;
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(failed, 2 * bytes);
  RecordProperty("runs", std::to_string(runs));
}

// A read that fails once, whichever of the file's reads it is (one that
// looks for where a range ends, one that looks back from a range's start,
// one of a range's bytes, one past its stop for the word that crosses
// it), is reported at any job count, though the same bytes read again
// come: the words of the file before it, its message, the next file's
// words, and the status 1.
TEST_F(CommandFaultTest, AReadThatFailsOnceIsReportedAtAnyJobs) {
  const auto [before, failing, after] = FailingBetweenTwo(kText);
  const std::vector<std::string> modes[] = {{}, {"--offsets"}, {"-c"}};
  for (const std::vector<std::string>& mode : modes)
    for (const char* jobs : {"1", "3"}) {
      const auto run = [&](const std::vector<std::string>& files) {
        std::vector<std::string> args = {"-j", jobs};
        args.insert(args.end(), mode.begin(), mode.end());
        args.insert(args.end(), files.begin(), files.end());
        const FailingInput none("", -1, 1);
        return RunCommand(args, none.file());
      };
      const std::vector<std::string> files = {before, failing, after};
      const Result whole = run(files);
      ASSERT_EQ(whole.status, 0) << whole;
      const bool counting = mode.size() == 1 && mode[0] == "-c";
      const bool placing = mode.size() == 1 && mode[0] == "--offsets";
      // What a file gives among the three: --offsets names it only then.
      const auto output = [&](const std::string& file) {
        if (!placing) return run({file}).out;
        std::string lines;
        std::istringstream in(whole.out);
        for (std::string line; std::getline(in, line);)
          if (line.starts_with(file + '\t')) lines += line + '\n';
        return lines;
      };
      const Result first{0, output(before), ""}, last{0, output(after), ""},
          failingOnly{0, output(failing), ""};
      std::size_t faults = 0;
      for (std::int64_t k = 1;; ++k) {
        gReads = 0;
        gFailingRead = k;
        const Result r = run(files);
        gFailingRead = 0;
        const std::string shown = Shown(files) + "-j " + jobs + " " +
                                  (mode.empty() ? "words" : mode[0]) + ", read " +
                                  std::to_string(k) + " fails";
        if (gReads < k) {
          EXPECT_EQ(r, whole) << shown;
          break;
        }
        ++faults;
        EXPECT_EQ(r.status, 1) << shown << r;
        EXPECT_EQ(r.err, "lexmill: Cannot read file " + failing + ": Input/output error\n")
            << shown << r;
        if (counting) {
          // Of the failing file's words, those before the failure.
          const long n = std::stol(r.out);
          EXPECT_GE(n, std::stol(first.out) + std::stol(last.out)) << shown << r;
          EXPECT_LE(n, std::stol(whole.out)) << shown << r;
        } else {
          ASSERT_TRUE(r.out.starts_with(first.out) && r.out.ends_with(last.out)) << shown << r;
          const std::string middle =
              r.out.substr(first.out.size(), r.out.size() - first.out.size() - last.out.size());
          EXPECT_TRUE(failingOnly.out.starts_with(middle)) << shown << r;
          EXPECT_TRUE(middle.empty() || middle.ends_with('\n')) << shown << r;
        }
        if (HasFailure()) return;
      }
      // One job reads the file whole, a block and the read that finds
      // its end; three read ranges of a few dozen bytes, several reads
      // each, and the reads that find where they end.
      EXPECT_GE(faults, std::string_view(jobs) == "1" ? 2u : 12u) << Shown(files) << "-j " << jobs;
      RecordProperty("reads_failed_once_" + std::string(jobs) + (mode.empty() ? "" : mode[0]),
                     std::to_string(faults));
    }
}

// The word a failed read cuts short is not a word: not printed, counted
// or placed, at any job count (issue: at -j 2 standard input gave "wor").
TEST_F(CommandFaultTest, AWordThatAFailedReadCutsShortIsNoWord) {
  const std::string good = File("good.txt", "The quick brown fox.");
  const std::string text = "hello wor";
  struct Case {
    std::vector<std::string> mode;
    std::string out;
  } cases[] = {
      {{}, "hello\nquick\nbrown\nfox\n"},
      {{"-c"}, "4\n"},
      {{"--freq"}, "1\tbrown\n1\tfox\n1\thello\n1\tquick\n"},
      {{"--offsets"},
       "(standard input)\t0\t5\thello\n" + good + "\t4\t9\tquick\n" + good + "\t10\t15\tbrown\n" +
           good + "\t16\t19\tfox\n"},
  };
  for (const Case& c : cases)
    for (const char* jobs : {"1", "2", "4"}) {
      const FailingInput input(text, static_cast<std::int64_t>(text.size()), 1);
      std::vector<std::string> args = {"-j", jobs};
      args.insert(args.end(), c.mode.begin(), c.mode.end());
      args.insert(args.end(), {"-", good});
      const Result r = RunCommand(args, input.file());
      EXPECT_EQ(r.status, 1) << Shown(args);
      EXPECT_EQ(r.out, c.out) << Shown(args);
      EXPECT_EQ(r.err, "lexmill: Cannot read file (standard input): Input/output error\n")
          << Shown(args);
    }
}

TEST_F(CommandFaultTest, AnAllocationThatFailsIsAMessageNeverAnAbort) {
  const std::string a = File("a.txt", kText);
  const std::string b = File("b.txt", kText + " more words " + kText);
  for (const std::vector<std::string>& mode : kModes)
    for (const char* jobs : {"1", "3"}) {
      std::vector<std::string> args = {"-j", jobs};
      args.insert(args.end(), mode.begin(), mode.end());
      args.insert(args.end(), {a, "-", "-s", "a short string", b});
      const FailingInput clean(kText, -1, 1);
      const Result expected = RunCommand(args, clean.file());
      ASSERT_EQ(expected.status, 0) << expected;
      std::size_t faults = 0;
      for (std::size_t k = 1;; ++k) {
        const FailingInput input(kText, -1, 1);
        lexmill_faults::FailAllocation(k);
        const Result r = RunCommand(args, input.file(), true);
        const bool reached = lexmill_faults::ArmedAllocations() >= k;
        lexmill_faults::FailAllocation(0);
        const std::string shown = Shown(args) + "allocation " + std::to_string(k) + " fails";
        if (!reached) {
          EXPECT_EQ(r, expected) << shown;
          break;
        }
        ++faults;
        // A job or a thread that could not be had leaves the others to
        // read; any other failure is reported.
        if (r.status == 0) {
          EXPECT_EQ(r, expected) << shown;
          continue;
        }
        EXPECT_EQ(r.status, 1) << shown << r;
        std::string last = r.err;
        EXPECT_TRUE(last.ends_with("Cannot allocate memory\n")) << shown << r;
        EXPECT_TRUE(last.starts_with("lexmill: ")) << shown << r;
        if (HasFailure()) return;
      }
      EXPECT_GT(faults, 20u) << Shown(args);
      RecordProperty("allocation_faults_" + std::string(jobs), std::to_string(faults));
    }
}

}  // namespace
