// The progress bar on standard error.
#ifndef LEXMILL_TOOLS_PROGRESS_H_
#define LEXMILL_TOOLS_PROGRESS_H_

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace lexmill::cli {

// One line: the source's name, a bar and its percentage, redrawn over
// itself after a carriage return and fitted to the terminal's width at
// every draw, so that a line never wraps; a resize (SIGWINCH) has it
// drawn anew at the next update, and on a terminal a shorter line clears
// what is left of the longer one. While it lives, SIGINT and SIGTERM
// clear the line before they end the process (unless they were ignored
// when it was made). One bar at a time.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* err);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `percent` is where the bar starts: 0 for a source of its own, more
  // for a bar over several.
  void Start(std::string_view name, int percent = 0);
  // Redraws only when the percentage has changed, and then at most every
  // kInterval so that the terminal does not slow a fast read; 100 is always
  // drawn, so that a finished source shows as finished, and so is the bar
  // after a resize.
  void Update(int percent);
  // Leaves the line empty, for the next bar or a message.
  void Clear();

 private:
  static constexpr std::chrono::milliseconds kInterval{100};

  std::size_t LineWidth() const;
  void Draw(int percent);
  void Put();

  std::FILE* err_;
  bool terminal_;  // that takes "erase to the end of the line" (ESC [ K)
  std::string name_;
  std::string line_;
  std::size_t shownWidth_ = 0;  // of the line on the terminal, 0 for none
  int shown_ = -1;              // its percentage
  std::chrono::steady_clock::time_point drawn_;
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  struct sigaction previousWinch_ {};
};

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_PROGRESS_H_
