// The sources of a run, read one after the other into one parser.
#ifndef LEXMILL_TOOLS_SOURCES_H_
#define LEXMILL_TOOLS_SOURCES_H_

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lexmill/lexmill.h"
#include "options.h"
#include "output.h"
#include "report.h"

namespace lexmill::cli {

inline constexpr std::string_view kStdinName = "(standard input)";

// The name a source goes by in messages and on the progress bar:
// "(string)" and "(text)" for -s and -t, "(standard input)" for "-".
std::string SourceName(const Source& source);

// Loads a -s or -t source into `parser`; false for a file, which each
// reader opens in its own way.
bool LoadText(TLexmill& parser, const Source& source);

// What every mode reads through: loads each source in turn, draws the
// progress bar over it, and reports a source that fails, after which the
// next one runs.
class SourceReader {
 public:
  // `parser` is configured; the bar is drawn on `err` when `showBar`.
  SourceReader(TLexmill& parser, const Options& options, std::FILE* in, std::FILE* err,
               Output& output, Reporter& reporter, bool showBar);

  // Loads each source and calls `take` with it until it returns false,
  // which it does once the source has given its last word; between calls
  // the bar moves. Stops at the first source after standard output has
  // failed.
  void ReadAll(const std::function<bool(TLexmill& parser, const Source& source)>& take);

  const TLexmill& Parser() const { return parser_; }

 private:
  void Load(const Source& source);

  TLexmill& parser_;
  const Options& options_;
  std::FILE* in_;
  std::FILE* err_;
  Output& output_;
  Reporter& reporter_;
  bool showBar_;
};

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_SOURCES_H_
