// Where the command's failures go.
//
// Error policy of the command, the one place it is stated:
//   - A wrong command line is a usage error: reported with a pointer to
//     --help, and nothing is read (exit 2).
//   - A source or a common-word list that cannot be read is reported; the
//     next source still runs (exit 1).
//   - Memory that runs out is a failure like any other: of the source
//     being read, "lexmill: NAME: Cannot allocate memory", or of the run
//     when no source was (exit 1); never an abort.
//   - A text read with -u that is not well-formed UTF-8 is no failure:
//     once the source has been read, one line says how many ill-formed
//     sequences it held and where the first was; the status stands.
//   - Standard output that cannot be written ends the run (exit 1); when
//     its reader has gone (EPIPE) it ends quietly, with the status so far.
//   - Every message is one line, "lexmill: MESSAGE", followed by ": REASON"
//     (strerror) when the system gave a cause, with a name that holds a
//     control character quoted (quote.h). The output before it is flushed
//     first, so that `2>&1` keeps words and messages in order.
// Run (cli.cpp) turns what was reported into the exit status.
#ifndef LEXMILL_TOOLS_REPORT_H_
#define LEXMILL_TOOLS_REPORT_H_

#include <cstdio>
#include <exception>
#include <string_view>

#include "output.h"

namespace lexmill::cli {

class Reporter {
 public:
  Reporter(std::FILE* err, Output& output) : err_(err), output_(output) {}

  // A failure that makes the exit status 1. `systemError` is an errno, or
  // 0 for none.
  void Failure(std::string_view message, int systemError = 0);
  // A failure thrown by the engine or the standard library while `name`
  // (as given, "" for none) was read; a lexmill::Exception brings its
  // system error, and names it as it was given.
  void Failure(const std::exception& e, std::string_view name);
  void Usage(std::string_view message);
  // "lexmill: NAME" `after`, which changes no status.
  void Note(std::string_view name, std::string_view after);

  bool Failed() const { return failed_; }

 private:
  // "lexmill: " `before` `name` (quoted) `after` [": " strerror]: written
  // in pieces, so that a message about memory that ran out needs none.
  void Print(std::string_view before, std::string_view name, std::string_view after,
             int systemError);

  std::FILE* err_;
  Output& output_;
  bool failed_ = false;
};

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_REPORT_H_
