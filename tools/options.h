// The command line: every option once, in the one table that getopt_long
// parses with, --help is printed from and the manual page's list of
// options is made from.
#ifndef LEXMILL_TOOLS_OPTIONS_H_
#define LEXMILL_TOOLS_OPTIONS_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lexmill/settings.h"

namespace lexmill::cli {

// What a run does: one mode each (modes.h), chosen by Run.
enum class Mode {
  kHelp,
  kVersion,
  kWords,          // the words, one a line
  kCount,          // -c: the number of words
  kFrequencies,    // --freq: COUNT<TAB>WORD, the most frequent first
  kDistinctCount,  // -c --freq: the number of distinct words
  kOffsets,        // --offsets: START<TAB>END<TAB>WORD, in order
};

struct Source {
  enum Kind { kString, kText, kFile } kind;
  std::string value;  // the text, or the file's name ("-": standard input)
};

struct Options {
  Mode mode = Mode::kWords;
  // The parser's configuration, checked, with the SETs' escapes decoded;
  // its common words are those of the word list window until the lists
  // below have been read into it.
  Settings settings;
  std::vector<std::string> commonWordLists;  // "-": standard input
  bool lineBuffered = false;
  std::optional<int> jobs;       // unset: one a processor
  std::optional<bool> progress;  // unset: decided by where the streams go
  std::vector<Source> sources;   // in the order they are read
};

struct UsageError {
  std::string message;
};

// The processors this process may run on, at least 1.
int AvailableProcessors();

// The most jobs -j takes: more than a few a processor only wait for each
// other, each with its buffers.
inline constexpr int kJobsAProcessor = 4;

// Throws UsageError. getopt_long keeps its state in globals: one parse at
// a time.
Options ParseOptions(std::span<const std::string_view> args);

// What --help prints.
std::string HelpText();

// The manual page's list of options, in roff: a subsection a group, an
// entry an option, as --help lists them.
std::string ManualOptions();

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_OPTIONS_H_
