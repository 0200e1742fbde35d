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

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_OPTIONS_H_
