// The command as a process, at one job and at several: the file it opened
// is the file it reads to its end, whatever becomes of the name while a
// slow reader holds the output; its memory stays within its bounds under
// limits of address space, and running out is a message; and a limit of
// descriptors makes it wait for its own files to close, not fail others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "options.h"

#ifndef LEXMILL_BINARY
#error "LEXMILL_BINARY names the lexmill binary under test"
#endif

namespace {

namespace fs = std::filesystem;
using ProcessTest = lexmill_command::CommandTest;

// A sanitizer's shadow memory and quarantine make sizes meaningless, and
// its reservations do not fit a limit of address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Exit {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
  long maxRssKiB = 0;
};

struct Launch {
  std::vector<std::string> args{};
  std::vector<std::string> env{};  // NAME=VALUE, added
  // Writes standard input to the descriptor, which it then closes; none:
  // standard input is /dev/null.
  std::function<void(int)> feed{};
  rlim_t addressSpace = RLIM_INFINITY;
  rlim_t descriptors = RLIM_INFINITY;
  // The standard descriptors the command starts without.
  std::vector<int> closed{};
  // Called once the first `waitFor` bytes of standard output have come:
  // the command is then reading, and the test reads no more until it
  // returns (a slow reader).
  std::size_t waitFor = 0;
  std::function<void()> meanwhile{};
};

// Runs the command to its end, as a child with the limits given, and
// kills it should it not end within a minute.
Exit RunProcess(const Launch& l) {
  int out[2], err[2], in[2] = {-1, -1};
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  if (l.feed) {
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  }
  std::vector<std::string> args = {LEXMILL_BINARY};
  args.insert(args.end(), l.args.begin(), l.args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = l.env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A child's peak counts the pages it had of this process before its
  // exec: those this process no longer uses go back first.
  ::malloc_trim(0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int input = l.feed ? in[0] : ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close_range(3, ~0u, 0);
    for (const int fd : l.closed) ::close(fd);
    const rlimit space{l.addressSpace, l.addressSpace};
    const rlimit files{l.descriptors, l.descriptors};
    if (l.addressSpace != RLIM_INFINITY) ::setrlimit(RLIMIT_AS, &space);
    if (l.descriptors != RLIM_INFINITY) ::setrlimit(RLIMIT_NOFILE, &files);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  std::thread feeder;
  if (l.feed) {
    ::close(in[0]);
    feeder = std::thread([&l, fd = in[1]] {
      l.feed(fd);
      ::close(fd);
    });
  }
  Exit e;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool waited = l.waitFor == 0;
  for (bool outOpen = true, errOpen = true; outOpen || errOpen;) {
    if (!waited && e.out.size() >= l.waitFor) {
      l.meanwhile();
      waited = true;
    }
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (::poll(fds, 2, 100) <= 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no end after a minute: killed";
        ::kill(child, SIGKILL);
        break;
      }
      continue;
    }
    char block[1 << 16];
    // Slowly before the change, so that the command waits on its output.
    const std::size_t most = waited ? sizeof block : 512;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, block, most);
      if (n > 0) {
        (i == 0 ? e.out : e.err).append(block, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
  }
  if (feeder.joinable()) feeder.join();
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  ::close(out[0]);
  ::close(err[0]);
  if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  e.maxRssKiB = usage.ru_maxrss;
  return e;
}

std::vector<std::string> Jobs() {
  return {"1", std::to_string(std::min(4 * lexmill::cli::AvailableProcessors(), 8))};
}

std::string Repeated(std::string_view unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

TEST_F(ProcessTest, TheFileOpenedIsReadToItsEndWhateverBecomesOfItsName) {
  // Many ranges, most of them read after the change, while the reader
  // holds the output back.
  const std::string text = Repeated("apple banana cherry\n", 16 << 20);
  const std::string expected = Repeated("apple\nbanana\ncherry\n", text.size());
  const std::string other = File("other.txt", Repeated("zebra ", 16 << 20));
  for (const bool unlinked : {false, true})
    for (const std::string& jobs : Jobs()) {
      const std::string data = File("data.txt", text);
      const std::string shown =
          std::string(unlinked ? "unlinked" : "renamed over") + ", -j " + jobs;
      const Exit e = RunProcess({.args = {"-j", jobs, data},
                                 .env = {"LEXMILL_RANGE_BYTES=65536"},
                                 .waitFor = 4096,
                                 .meanwhile = [&] {
                                   if (unlinked) {
                                     fs::remove(data);
                                   } else {
                                     const std::string next = (dir_ / "next.txt").string();
                                     fs::copy_file(other, next);
                                     fs::rename(next, data);
                                   }
                                 }});
      EXPECT_EQ(e.status, 0) << shown << ": " << e.err;
      EXPECT_EQ(e.err, "") << shown;
      EXPECT_EQ(e.out.size(), expected.size()) << shown;
      EXPECT_TRUE(e.out == expected)
          << shown << ": zebra " << (e.out.find("zebra") != std::string::npos);
    }
}

TEST_F(ProcessTest, MemoryStaysWithinItsBoundsAtAnyJobs) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's memory is no measure";
  // A run without a delimiter through a pipe, longer than any piece: at
  // -j N within -j 1's memory and 64 MiB (it held twice the run).
  const std::size_t run = std::size_t{96} << 20;
  const auto feedRun = [](int fd) {
    const std::string block(1 << 20, 'a');
    for (std::size_t sent = 0; sent < run; sent += block.size())
      if (::write(fd, block.data(), block.size()) < 0) return;
  };
  // A common-word list of empty lines, which no word can match: read a
  // block at a time, and none kept (it was read whole, and kept).
  const std::string emptyLines = File("empty.txt", std::string(std::size_t{24} << 20, '\n'));
  // A million words three times over: one table's memory at any -j, which
  // for so many words is most of it (each job's table held those of its
  // pieces, and the tables were then added up).
  std::string repeated;
  {
    std::string vocabulary;
    for (int i = 0; i < 1000000; ++i) vocabulary += "w" + std::to_string(i) + ' ';
    repeated = File("repeated.txt", Repeated(vocabulary, std::size_t{24} << 20));
  }
  // The sizes below are taken above that of a run that holds nothing.
  const long base = RunProcess({.args = {"-s", "x"}}).maxRssKiB;

  long atOneJob[3] = {};
  for (const std::string& jobs : Jobs()) {
    const Exit stdinRun = RunProcess({.args = {"-j", jobs, "-c"}, .feed = feedRun});
    const Exit list =
        RunProcess({.args = {"-j", jobs, "--common-words", emptyLines, "-s", "a few words"}});
    const Exit freq = RunProcess({.args = {"-j", jobs, "-c", "--freq", repeated}});
    EXPECT_EQ(stdinRun.out, "1\n") << stdinRun.err;
    EXPECT_EQ(list.out, "a\nfew\nwords\n") << list.err;
    EXPECT_EQ(freq.out, "1000000\n") << freq.err;
    const long rss[3] = {stdinRun.maxRssKiB - base, list.maxRssKiB - base, freq.maxRssKiB - base};
    if (jobs == "1") {
      std::copy(rss, rss + 3, atOneJob);
      EXPECT_LT(rss[0], 8 << 10) << "KiB more for a run through standard input";
      EXPECT_LT(rss[1], 8 << 10) << "KiB more for a list of empty lines";
      continue;
    }
    EXPECT_LT(rss[0], atOneJob[0] + (64 << 10))
        << "KiB more at -j " << jobs << " against " << atOneJob[0] << " at -j 1";
    EXPECT_LT(rss[1], atOneJob[1] + (16 << 10)) << "KiB more at -j " << jobs;
    EXPECT_LT(rss[2], 2 * atOneJob[2])
        << "KiB more at -j " << jobs << " against " << atOneJob[2] << " at -j 1";
  }
}

TEST_F(ProcessTest, MemoryThatRunsOutIsAMessageNeverAnAbort) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
  std::string words;
  for (int i = 0; i < 2000000; ++i) words += "w" + std::to_string(i) + '\n';
  const std::string distinct = File("distinct.txt", words);
  const std::string list = File("list.txt", words);
  struct Case {
    std::vector<std::string> args;
    std::string name;  // of what ran out
  } cases[] = {
      {{"--freq", distinct}, distinct},
      {{"--common-words", list, "-s", "x"}, list},
  };
  for (const Case& c : cases)
    for (const std::string& jobs : Jobs()) {
      std::vector<std::string> args = {"-j", jobs};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Exit e = RunProcess({.args = args, .addressSpace = rlim_t{48} << 20});
      const std::string shown = lexmill_command::Shown({args.begin(), args.end()});
      EXPECT_EQ(e.signal, 0) << shown << e.err;
      EXPECT_EQ(e.status, 1) << shown << e.err;
      EXPECT_NE(e.err.find("lexmill: " + c.name + ": Cannot allocate memory\n"), std::string::npos)
          << shown << e.err;
    }
}

// A standard descriptor closed at the start fails as such: no file the
// command opens takes its place (at -j N standard input read the file
// before it over again, and the run succeeded).
TEST_F(ProcessTest, AClosedStandardDescriptorIsNoFileOpenedLater) {
  const std::string before = File("before.txt", "alpha beta");
  const std::string after = File("after.txt", "gamma delta");
  struct Case {
    int closed;
    std::string out, err;
  } cases[] = {
      {0, "alpha\nbeta\ngamma\ndelta\n",
       "lexmill: Cannot read file (standard input): Bad file descriptor\n"},
      {1, "", "lexmill: Cannot write standard output: Bad file descriptor\n"},
  };
  for (const Case& c : cases)
    for (const std::string& jobs : Jobs()) {
      const Exit e = RunProcess({.args = {"-j", jobs, before, "-", after}, .closed = {c.closed}});
      const std::string shown = "descriptor " + std::to_string(c.closed) + " closed, -j " + jobs;
      EXPECT_EQ(e.status, 1) << shown;
      EXPECT_EQ(e.out, c.out) << shown;
      EXPECT_EQ(e.err, c.err) << shown;
    }
}

TEST_F(ProcessTest, ALimitOfDescriptorsServesEveryFile) {
  std::vector<std::string> args = {"-j", ""};
  std::string expected;
  for (int f = 0; f < 300; ++f) {
    args.push_back(File("f" + std::to_string(f), "file" + std::to_string(f) + " words"));
    expected += "file" + std::to_string(f) + "\nwords\n";
  }
  // Fewer descriptors than jobs besides the standard three: each job
  // that opened the file it read by name ran out.
  for (const std::string& jobs : Jobs()) {
    args[1] = jobs;
    const Exit e = RunProcess({.args = args, .descriptors = 10});
    EXPECT_EQ(e.status, 0) << "-j " << jobs << ": " << e.err;
    EXPECT_EQ(e.err, "") << "-j " << jobs;
    EXPECT_TRUE(e.out == expected) << "-j " << jobs;
  }
}

}  // namespace
