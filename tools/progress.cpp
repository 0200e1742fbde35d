#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lexmill::cli {
namespace {

constexpr std::size_t kMaxLineWidth = 255;
constexpr std::size_t kMaxBarWidth = 40;
constexpr std::size_t kMinBarWidth = 8;
constexpr std::size_t kMinNameWidth = 8;
constexpr std::size_t kPercentWidth = 4;                // "100%"
constexpr std::size_t kFrameWidth = 4 + kPercentWidth;  // " [", "] " and "100%"
constexpr std::size_t kUnknownWidth = 79;               // standard error is not a terminal

// Erases from the cursor to the end of its line.
constexpr std::string_view kEraseLine = "\033[K";

// What the signal handlers read and write: the descriptor, the width of
// the line on it (0 when none is shown), whether it is a terminal that
// erases, and whether it was resized since the last draw.
int gBarFd = -1;
volatile std::sig_atomic_t gShownWidth = 0;
volatile std::sig_atomic_t gErases = 0;
volatile std::sig_atomic_t gResized = 0;

extern "C" void ClearLineAndEnd(int signal) {
  const auto width = static_cast<std::size_t>(gShownWidth);
  if (width > 0 && gErases != 0) {
    (void)!::write(gBarFd, "\r\033[K", 4);
  } else if (width > 0) {
    char line[kMaxLineWidth + 2];
    line[0] = '\r';
    for (std::size_t i = 1; i <= width; ++i) line[i] = ' ';
    line[width + 1] = '\r';
    (void)!::write(gBarFd, line, width + 2);
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);  // delivered once this handler returns, and ends the process
}

extern "C" void NoteResize(int) {
  gResized = 1;
}

// Takes `signal` over with `handler` unless it was ignored, as a command
// run in the background with nohup leaves it.
void Catch(int signal, void (*handler)(int), struct sigaction& previous) {
  struct sigaction catcher {};
  catcher.sa_handler = handler;
  catcher.sa_flags = SA_RESTART;
  sigemptyset(&catcher.sa_mask);
  ::sigaction(signal, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) ::sigaction(signal, &catcher, nullptr);
}

// A terminal, but not one that says it takes no escapes.
bool Erases(std::FILE* err) {
  const char* term = std::getenv("TERM");
  return ::isatty(::fileno(err)) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* err) : err_(err), terminal_(Erases(err)) {
  gBarFd = ::fileno(err);
  gErases = terminal_ ? 1 : 0;
  gResized = 0;
  Catch(SIGINT, ClearLineAndEnd, previousInt_);
  Catch(SIGTERM, ClearLineAndEnd, previousTerm_);
  Catch(SIGWINCH, NoteResize, previousWinch_);
}

ProgressBar::~ProgressBar() {
  ::sigaction(SIGINT, &previousInt_, nullptr);
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  ::sigaction(SIGWINCH, &previousWinch_, nullptr);
  gShownWidth = 0;
}

void ProgressBar::Start(std::string_view name, int percent) {
  name_ = name;
  Draw(percent);
  drawn_ = std::chrono::steady_clock::now();
}

void ProgressBar::Update(int percent) {
  const bool resized = gResized != 0;
  if (percent == shown_ && !resized) return;
  const auto now = std::chrono::steady_clock::now();
  if (percent < 100 && !resized && now - drawn_ < kInterval) return;
  gResized = 0;
  Draw(percent);
  drawn_ = now;
}

void ProgressBar::Clear() {
  if (shownWidth_ == 0) return;
  if (terminal_) {
    line_.assign("\r");
    line_ += kEraseLine;
  } else {
    line_.assign(1, '\r');
    line_.append(shownWidth_, ' ');
    line_ += '\r';
  }
  Put();
  shownWidth_ = 0;
  shown_ = -1;
  gShownWidth = 0;
}

// The terminal's width less one column, so that a full line never wraps.
std::size_t ProgressBar::LineWidth() const {
  winsize size{};
  if (::ioctl(::fileno(err_), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kUnknownWidth;
  return std::min<std::size_t>(size.ws_col - 1u, kMaxLineWidth);
}

// The whole layout where it fits; on a narrower line the name goes first,
// then the bar, then the percentage.
void ProgressBar::Draw(int percent) {
  const std::size_t width = LineWidth();
  char digits[8];
  const int n = std::snprintf(digits, sizeof digits, "%3d%%", percent);
  const std::string_view percentage(digits, static_cast<std::size_t>(n));
  const auto appendBar = [&](std::size_t barWidth) {
    const std::size_t filled = barWidth * static_cast<std::size_t>(percent) / 100;
    line_ += '[';
    line_.append(filled, '#');
    line_.append(barWidth - filled, '.');
    line_ += "] ";
  };

  line_.assign(1, '\r');
  const std::size_t barWidth = std::min(kMaxBarWidth, width / 2);
  if (width >= kFrameWidth + barWidth + kMinNameWidth) {
    const std::size_t nameWidth = width - barWidth - kFrameWidth;
    if (name_.size() <= nameWidth) {
      line_ += name_;
      line_.append(nameWidth - name_.size(), ' ');
    } else {
      // The end of a long path tells more than its start.
      line_ += "...";
      line_.append(name_, name_.size() - (nameWidth - 3));
    }
    line_ += ' ';
    appendBar(barWidth);
  } else if (width >= kFrameWidth - 1 + kMinBarWidth) {
    appendBar(std::min(kMaxBarWidth, width - (kFrameWidth - 1)));
  } else if (width < kPercentWidth) {
    Clear();  // not even the percentage fits
    return;
  }
  line_ += percentage;
  const std::size_t lineWidth = line_.size() - 1;
  // What the longer line before leaves past this one goes.
  if (terminal_ && lineWidth < shownWidth_) line_ += kEraseLine;
  shownWidth_ = lineWidth;
  shown_ = percent;
  Put();
  gShownWidth = static_cast<std::sig_atomic_t>(shownWidth_);
}

void ProgressBar::Put() {
  std::fwrite(line_.data(), 1, line_.size(), err_);
  std::fflush(err_);
}

}  // namespace lexmill::cli
