// The command line: every option once, in the one table that getopt_long
// parses with and --help is printed from.
#ifndef LEXMILL_TOOLS_OPTIONS_H_
#define LEXMILL_TOOLS_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lexmill/settings.h"
#include "lexmill/string_list.h"

namespace lexmill::cli {

// What a run does: one function each (modes.h), chosen by Run.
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
  // The three SETs with their escapes decoded.
  std::optional<std::string> normal, significant, insignificant;
  std::optional<std::int16_t> min, max;
  std::vector<std::string> commonWordLists;  // "-": standard input
  bool noCommonWords = false;
  bool lineBuffered = false;
  std::optional<int> jobs;       // unset: one a processor
  std::optional<bool> progress;  // unset: decided by where the streams go
  std::vector<Source> sources;   // in the order they are read
};

struct UsageError {
  std::string message;
};

// Throws UsageError. getopt_long keeps its state in globals: one parse at
// a time.
Options ParseOptions(std::span<const std::string_view> args);

// What --help prints.
std::string HelpText();

// The parser's settings that the options give, the common words being
// `commonWords` when lists were given (read from commonWordLists); the
// word list window's where the options say nothing. Unchecked.
Settings SettingsOf(const Options& o, const TStringList& commonWords);

// The options of another front end of the same parser (python3 -m
// lexmill.dask): the command's options of the group Words (--normal
// ... --no-common-words), read as ParseOptions reads them, beside options
// of its own.
struct OwnOption {
  char shortName;        // 0 for none
  std::string longName;  // every option has one
  std::string argument;  // the value's name in the help; empty: takes none
  std::string help;      // lines after the first go under it
};
struct OwnValue {
  std::string longName;
  std::optional<std::string> value;
};
struct WordOptions {
  Options options;            // its mode kWords; the operands as its file sources
  std::vector<OwnValue> own;  // in the order given
};
// Throws UsageError.
WordOptions ParseWordOptions(std::span<const std::string_view> args,
                             std::span<const OwnOption> own);
// The help's lists of options: the group Words, then `own` under `title`.
std::string WordOptionsHelp(std::span<const OwnOption> own, std::string_view title);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_OPTIONS_H_
