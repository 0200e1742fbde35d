#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace lexmill::cli {
namespace {

constexpr std::size_t kMaxLineWidth = 255;
constexpr std::size_t kMaxBarWidth = 40;
constexpr std::size_t kMinBarWidth = 8;
constexpr std::size_t kMinNameWidth = 8;
constexpr std::size_t kPercentWidth = 4;                // "100%"
constexpr std::size_t kFrameWidth = 4 + kPercentWidth;  // " [", "] " and "100%"
constexpr std::size_t kUnknownWidth = 79;               // standard error is not a terminal

// What the signal handler reads: the descriptor and the width of the line
// on it, 0 when none is shown.
int gBarFd = -1;
volatile std::sig_atomic_t gShownWidth = 0;

extern "C" void ClearLineAndEnd(int signal) {
  const auto width = static_cast<std::size_t>(gShownWidth);
  if (width > 0) {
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

// Takes `signal` over unless it was ignored, as a command run in the
// background with nohup leaves it.
void Catch(int signal, struct sigaction& previous) {
  struct sigaction catcher {};
  catcher.sa_handler = ClearLineAndEnd;
  sigemptyset(&catcher.sa_mask);
  ::sigaction(signal, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) ::sigaction(signal, &catcher, nullptr);
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* err) : err_(err) {
  gBarFd = ::fileno(err);
  Catch(SIGINT, previousInt_);
  Catch(SIGTERM, previousTerm_);
}

ProgressBar::~ProgressBar() {
  ::sigaction(SIGINT, &previousInt_, nullptr);
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  gShownWidth = 0;
}

void ProgressBar::Start(std::string_view name, int percent) {
  name_ = name;
  Draw(percent);
  drawn_ = std::chrono::steady_clock::now();
}

void ProgressBar::Update(int percent) {
  if (percent == shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (percent < 100 && now - drawn_ < kInterval) return;
  Draw(percent);
  drawn_ = now;
}

void ProgressBar::Clear() {
  if (shownWidth_ == 0) return;
  line_.assign(1, '\r');
  line_.append(shownWidth_, ' ');
  line_ += '\r';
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
  shownWidth_ = line_.size() - 1;
  shown_ = percent;
  Put();
  gShownWidth = static_cast<std::sig_atomic_t>(shownWidth_);
}

void ProgressBar::Put() {
  std::fwrite(line_.data(), 1, line_.size(), err_);
  std::fflush(err_);
}

}  // namespace lexmill::cli
