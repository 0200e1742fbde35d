// The progress bar on a terminal of any width, through a resize, and when
// an interrupt ends the command under it.
#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using lexmill::cli::ProgressBar;

constexpr const char* kName = "corpus/chapter-one.txt";
// What a terminal takes to erase the rest of the line.
const std::string kErase = "\033[K";

// A terminal whose width the test sets, read back from its other end.
class Terminal {
 public:
  Terminal() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    file_ = ::fdopen(slave_, "w");
  }
  ~Terminal() {
    if (file_ != nullptr) std::fclose(file_);
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Open() const { return file_ != nullptr; }
  std::FILE* File() const { return file_; }
  void Resize(unsigned short columns) const {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ::ioctl(slave_, TIOCSWINSZ, &size);
  }
  std::string Read() const {
    std::string text;
    char block[4096];
    for (ssize_t n; (n = ::read(master_, block, sizeof block)) > 0;)
      text.append(block, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::FILE* file_ = nullptr;
};

// The lines drawn, each after its carriage return.
std::vector<std::string> Frames(const std::string& text) {
  std::vector<std::string> frames;
  for (std::size_t at = text.find('\r'); at != std::string::npos;) {
    const std::size_t next = text.find('\r', at + 1);
    if (next == std::string::npos) {
      frames.push_back(text.substr(at + 1));
      break;
    }
    frames.push_back(text.substr(at + 1, next - at - 1));
    at = next;
  }
  return frames;
}

TEST(ProgressBarTest, FitsEveryWidthAndShedsTheNameThenTheBar) {
  struct Case {
    unsigned short columns;
    bool name, bar, percentage;
  } cases[] = {
      {200, true, true, true},  {80, true, true, true},  {40, true, true, true},
      {32, true, true, true},   {31, false, true, true}, {16, false, true, true},
      {15, false, false, true}, {5, false, false, true}, {4, false, false, false},
      {1, false, false, false},
  };
  for (const Case& c : cases) {
    Terminal terminal;
    if (!terminal.Open()) GTEST_SKIP() << "no pseudo-terminal here";
    terminal.Resize(c.columns);
    {
      ProgressBar bar(terminal.File());
      bar.Start(kName);
      bar.Update(100);
      bar.Clear();
    }
    const std::string text = terminal.Read();
    const std::vector<std::string> frames = Frames(text);
    if (!c.percentage) {
      EXPECT_EQ(text, "") << c.columns << " columns";
      continue;
    }
    ASSERT_EQ(frames.size(), 3u) << c.columns << " columns: " << text;  // 0%, 100%, erased
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string& frame = frames[i];
      EXPECT_LT(frame.size(), c.columns) << c.columns << " columns: " << frame;
      EXPECT_TRUE(frame.ends_with(i == 0 ? "  0%" : "100%")) << c.columns << ": " << frame;
      EXPECT_EQ(frame.find(".txt") != std::string::npos, c.name) << frame;  // a long name's end
      EXPECT_EQ(frame.find('[') != std::string::npos, c.bar) << frame;
    }
    EXPECT_EQ(frames[2], kErase) << c.columns << " columns";
  }
}

TEST(ProgressBarTest, FollowsAResize) {
  Terminal terminal;
  if (!terminal.Open()) GTEST_SKIP() << "no pseudo-terminal here";
  terminal.Resize(100);
  ProgressBar bar(terminal.File());
  bar.Start(kName);
  terminal.Resize(30);
  bar.Update(100);
  terminal.Resize(60);
  bar.Clear();
  const std::vector<std::string> frames = Frames(terminal.Read());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].size(), 99u) << frames[0];
  // The shorter line takes what is left of the longer one with it.
  EXPECT_EQ(frames[1], frames[1].substr(0, 29) + kErase) << frames[1];
  EXPECT_EQ(frames[2], kErase);
}

// A resize is drawn at once, whole, though the percentage stays: no tail
// of the wider bar is left for the next change to mend.
TEST(ProgressBarTest, AResizeRedrawsTheBarAtOnce) {
  Terminal terminal;
  if (!terminal.Open()) GTEST_SKIP() << "no pseudo-terminal here";
  terminal.Resize(100);
  ProgressBar bar(terminal.File());
  bar.Start(kName, 40);
  bar.Update(40);  // unchanged: nothing
  ASSERT_EQ(Frames(terminal.Read()).size(), 1u);
  terminal.Resize(50);
  ::raise(SIGWINCH);  // as the terminal sends it
  bar.Update(40);
  const std::vector<std::string> frames = Frames(terminal.Read());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], frames[0].substr(0, 49) + kErase) << frames[0];
  EXPECT_TRUE(frames[0].substr(0, 49).ends_with(" 40%")) << frames[0];
  bar.Update(40);  // and once only
  EXPECT_EQ(Frames(terminal.Read()).size(), 0u);
}

TEST(ProgressBarTest, AnInterruptClearsTheLineThenEndsTheProcess) {
  struct Case {
    const char* what;
    int signal;
    bool ignoredBefore;  // as a command started with nohup finds it
    bool barGone;        // raised after the bar was taken down
  } cases[] = {
      {"SIGINT", SIGINT, false, false},
      {"SIGTERM", SIGTERM, false, false},
      {"SIGINT ignored", SIGINT, true, false},
      {"SIGTERM after the bar", SIGTERM, false, true},
  };
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ends[0]);
      if (c.ignoredBefore) std::signal(c.signal, SIG_IGN);
      std::FILE* err = ::fdopen(ends[1], "w");
      {
        ProgressBar bar(err);
        bar.Start(kName);
        if (!c.barGone) ::raise(c.signal);
      }
      ::raise(c.signal);
      ::_exit(0);  // only where the signal was ignored
    }
    ::close(ends[1]);
    std::string text;
    char block[4096];
    for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;)
      text.append(block, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::vector<std::string> frames = Frames(text);
    ASSERT_GE(frames.size(), 1u) << c.what << ": " << text;
    if (c.ignoredBefore)
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    else
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what;
    if (c.ignoredBefore || c.barGone) {
      EXPECT_EQ(frames.size(), 1u) << c.what << ": cleared by a handler that was not to be";
      continue;
    }
    ASSERT_EQ(frames.size(), 3u) << c.what << ": " << text;
    EXPECT_EQ(frames[1], std::string(frames[0].size(), ' ')) << c.what;
    EXPECT_EQ(frames[2], "") << c.what;
  }
}

}  // namespace
