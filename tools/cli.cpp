#include "cli.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input.h"
#include "jobs.h"
#include "lexmill/lexmill.h"
#include "modes.h"
#include "options.h"
#include "output.h"
#include "report.h"
#include "sources.h"

#ifndef LEXMILL_VERSION
#define LEXMILL_VERSION "unknown"
#endif

namespace lexmill::cli {
namespace {

bool ReadsSources(Mode mode) {
  return mode != Mode::kHelp && mode != Mode::kVersion;
}

// The common words of every --common-words list, in order; nothing,
// reported, when one cannot be read.
std::optional<TStringList> ReadCommonWords(const Options& o, std::FILE* in, Reporter& reporter) {
  TStringList words;
  for (const std::string& list : o.commonWordLists) {
    const std::string name = list == "-" ? std::string(kStdinName) : list;
    try {
      if (list == "-") {
        InputStream stream(in, name, nullptr);
        AppendWordList(stream, words);
      } else {
        TFileStream stream(list);
        AppendWordList(stream, words);
      }
    } catch (const std::exception& e) {
      reporter.Failure(e, name);
      return std::nullopt;
    }
  }
  return words;
}

// Configures `parser` as the word list window does, then as the options
// say, with `commonWords` read from the lists.
void Configure(TLexmill& parser, const Options& o, const TStringList& commonWords) {
  SettingsOf(o, commonWords).ApplyTo(parser);
}

// The bytes of a file or of standard input that a job takes at a time.
// LEXMILL_RANGE_BYTES sets it for the tests, whose files are small, so
// that the parts' ends fall everywhere.
// A piece's output waits in memory until the pieces before it are
// written: an --offsets line is up to some eight times the bytes it comes
// from, so that mode takes an eighth.
std::int64_t RangeBytes(Mode mode) {
  constexpr std::int64_t kRangeBytes = 64 * std::int64_t{TLexmill::kDefaultBlockSize};
  constexpr std::int64_t kOffsetsShare = 8;
  std::int64_t n = kRangeBytes;
  if (const char* set = std::getenv("LEXMILL_RANGE_BYTES")) {
    const std::string_view value(set);
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n <= 0) n = kRangeBytes;
  }
  return mode == Mode::kOffsets ? std::max<std::int64_t>(1, n / kOffsetsShare) : n;
}

// A bar is worth drawing only where a person watches standard error, and
// would garble words written to the same terminal; the modes that print
// at the end leave the terminal to it until then.
bool ShowsProgress(const Options& o, std::FILE* out, std::FILE* err) {
  if (o.progress) return *o.progress;
  const bool printsWhileReading = o.mode == Mode::kWords || o.mode == Mode::kOffsets;
  return ::isatty(::fileno(err)) == 1 && (!printsWhileReading || ::isatty(::fileno(out)) != 1);
}

// The exit status of a run whose command line was right, decided here
// alone: from what was reported and from standard output. A reader that
// has gone is no failure: nothing is wrong with the words, and nobody is
// left to read about it.
int Finish(Output& output, Reporter& reporter) {
  if (!output.Flush() && output.Error() != EPIPE)
    reporter.Failure("Cannot write standard output", output.Error());
  return reporter.Failed() ? kFailure : kSuccess;
}

}  // namespace

int Run(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err) {
  Output output(out);
  Reporter reporter(err, output);
  Options options;
  try {
    options = ParseOptions(args);
  } catch (const UsageError& e) {
    reporter.Usage(e.message);
    return kUsageError;
  }

  // One parser a job; the first is the one -j 1 reads with.
  const int jobs = options.lineBuffered ? 1 : options.jobs.value_or(AvailableProcessors());
  std::vector<std::unique_ptr<TLexmill>> parsers;
  if (ReadsSources(options.mode)) {
    const std::optional<TStringList> commonWords = ReadCommonWords(options, in, reporter);
    if (!commonWords) return Finish(output, reporter);
    for (int j = 0; j < jobs; ++j) {
      parsers.push_back(std::make_unique<TLexmill>());
      Configure(*parsers.back(), options, *commonWords);
    }
  } else {
    parsers.push_back(std::make_unique<TLexmill>());
  }
  const bool showBar = ShowsProgress(options, out, err);
  SourceReader reader(*parsers.front(), options, in, err, output, reporter, showBar);
  JobRunner runner(parsers, options, in, err, output, reporter, showBar, RangeBytes(options.mode));
  const bool inJobs = parsers.size() > 1;
  switch (options.mode) {
    case Mode::kHelp:
      output.Append(HelpText());
      break;
    case Mode::kVersion:
      output.Line("lexmill " LEXMILL_VERSION);
      break;
    case Mode::kWords:
      WidenPipe(out);
      if (inJobs)
        PrintWords(runner, output);
      else
        PrintWords(reader, output, options.lineBuffered);
      break;
    case Mode::kCount:
      if (inJobs)
        PrintCount(runner, output);
      else
        PrintCount(reader, output);
      break;
    case Mode::kFrequencies:
      if (inJobs)
        PrintFrequencies(runner, output);
      else
        PrintFrequencies(reader, output);
      break;
    case Mode::kDistinctCount:
      if (inJobs)
        PrintDistinctCount(runner, output);
      else
        PrintDistinctCount(reader, output);
      break;
    case Mode::kOffsets: {
      WidenPipe(out);
      const bool named = options.sources.size() > 1;
      if (inJobs)
        PrintOffsets(runner, output, named);
      else
        PrintOffsets(reader, output, options.lineBuffered, named);
      break;
    }
  }
  return Finish(output, reporter);
}

}  // namespace lexmill::cli
