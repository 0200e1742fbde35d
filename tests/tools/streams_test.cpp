// The command on real terminals, pipes and shared descriptors: where
// standard input ends, when words are written, and in what order words
// and messages reach one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "cli.h"
#include "command.h"

namespace {

using lexmill_command::Shown;
using lexmill_command::Slurp;
using StreamsTest = lexmill_command::CommandTest;

// A run that never ends is a failure, not a hang: how long a test waits
// for what it expects before it says so.
constexpr std::chrono::seconds kPatience{20};

TEST(TerminalInputTest, EndsAtEachEndOfFile) {
  struct Case {
    std::vector<std::string_view> args;
    std::string typed;  // \x04 is Ctrl-D
    std::string out;
  } cases[] = {
      {{}, "alpha beta\n\x04", "alpha\nbeta\n"},
      {{"-c"}, "alpha beta\n\x04", "2\n"},
      {{"--line-buffered"}, "alpha beta\n\x04", "alpha\nbeta\n"},
      {{"-", "-"}, "one\n\x04two\n\x04", "one\ntwo\n"},
      {{"--common-words", "-", "-"}, "zoo\n\x04zoo cat\n\x04", "cat\n"},
  };
  for (const Case& c : cases) {
    const std::string shown = Shown(c.args);
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      GTEST_SKIP() << "no pseudo-terminal here";
    termios mode{};
    ::tcgetattr(slave, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // canonical, as a terminal is by default
    ::tcsetattr(slave, TCSANOW, &mode);
    std::FILE* in = ::fdopen(slave, "r");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(::write(master, c.typed.data(), c.typed.size()),
              static_cast<ssize_t>(c.typed.size()));
    auto run =
        std::async(std::launch::async, [&] { return lexmill::cli::Run(c.args, in, out, err); });
    if (run.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << shown << ": still reading after the ends of file typed";
      while (run.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        ASSERT_EQ(::write(master, "\x04", 1), 1);
    }
    EXPECT_EQ(run.get(), 0) << shown << Slurp(err);
    EXPECT_EQ(Slurp(out), c.out) << shown;
    for (std::FILE* f : {in, out, err}) std::fclose(f);
    ::close(master);
  }
}

// Reads from `fd` until `expected` has arrived, or kPatience has passed.
std::string Await(int fd, const std::string& expected, std::string& got) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char block[256];
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

TEST_F(StreamsTest, LineBufferedWritesEachWordOnceTheByteAfterItIsRead) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* source;
    std::vector<std::string_view> args;
  } cases[] = {
      {"standard input", {"--line-buffered"}},
      {"a named pipe", {"--line-buffered", fifo}},
  };
  // Each piece of input, and the words it completes: "3." waits for the
  // byte after the full stop, "gam" for the one after it.
  const std::pair<std::string, std::string> pieces[] = {
      {"alpha beta gam", "alpha\nbeta\n"},
      {"ma pi 3.", "gamma\npi\n"},
      {"14\n", "3.14\n"},
  };
  for (const Case& c : cases) {
    int input[2], output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    std::FILE* in = ::fdopen(input[0], "r");
    std::FILE* out = ::fdopen(output[1], "w");
    std::FILE* err = std::tmpfile();
    auto run =
        std::async(std::launch::async, [&] { return lexmill::cli::Run(c.args, in, out, err); });
    int writer = input[1];
    if (c.args.size() > 1) {
      ::close(input[1]);
      writer = ::open(fifo.c_str(), O_WRONLY);  // waits for the command to open it
      ASSERT_GE(writer, 0);
    }
    std::string got, expected;
    for (const auto& [piece, words] : pieces) {
      ASSERT_EQ(::write(writer, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      expected += words;
      EXPECT_EQ(Await(output[0], expected, got), expected) << c.source << ", after " << piece;
    }
    ::close(writer);
    EXPECT_EQ(run.get(), 0) << c.source << Slurp(err);
    std::fclose(out);
    EXPECT_EQ(Await(output[0], expected + "?", got), expected) << c.source << ": more at the end";
    for (std::FILE* f : {in, err}) std::fclose(f);
    ::close(output[0]);
  }
}

// As `lexmill ... > file 2>&1`: two streams, each with a buffer of its
// own, on one descriptor.
TEST_F(StreamsTest, WordsAndMessagesKeepTheirOrderInOneFile) {
  const std::string a = File("a.txt", "alpha beta");
  const std::string b = File("b.txt", "gamma");
  const std::string missing = (dir_ / "missing.txt").string();
  const std::string notFound = ": No such file or directory\n";
  struct Case {
    std::vector<std::string_view> args;
    std::string file;
  } cases[] = {
      {{a, missing, b}, "alpha\nbeta\nlexmill: Cannot open file " + missing + notFound + "gamma\n"},
      {{"--line-buffered", a, missing, b},
       "alpha\nbeta\nlexmill: Cannot open file " + missing + notFound + "gamma\n"},
      {{"-c", a, missing, b}, "lexmill: Cannot open file " + missing + notFound + "3\n"},
  };
  for (const Case& c : cases) {
    std::FILE* file = std::tmpfile();
    std::FILE* in = std::tmpfile();
    std::FILE* out = ::fdopen(::dup(::fileno(file)), "w");
    std::FILE* err = ::fdopen(::dup(::fileno(file)), "w");
    std::setvbuf(err, nullptr, _IOFBF, 1 << 12);  // buffered, unlike stderr: no help from stdio
    EXPECT_EQ(lexmill::cli::Run(c.args, in, out, err), 1) << Shown(c.args);
    for (std::FILE* f : {out, err, in}) std::fclose(f);
    EXPECT_EQ(Slurp(file), c.file) << Shown(c.args);
    std::fclose(file);
  }
}

}  // namespace
