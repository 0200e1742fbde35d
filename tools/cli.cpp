#include "cli.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>

#include "input.h"
#include "lexmill/lexmill.h"
#include "lexmill/wordlist_config.h"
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

// Configures `parser` as the word list window does, then as the options
// say; false, reported, when a common-word list cannot be read.
bool Configure(TLexmill& parser, const Options& o, std::FILE* in, Reporter& reporter) {
  ApplyWordListConfig(parser);
  if (o.normal) parser.NormalCharacters = std::string_view(*o.normal);
  if (o.significant) parser.SignificantCharacters = std::string_view(*o.significant);
  if (o.insignificant) parser.InsignificantChars = std::string_view(*o.insignificant);
  if (o.min) parser.MIN_WORD_LENGTH = *o.min;
  if (o.max) parser.MAX_WORD_LENGTH = *o.max;
  if (!o.commonWordLists.empty()) {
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
        return false;
      }
    }
    parser.SetCommonWords(words);
  }
  if (o.noCommonWords) parser.CmnWrdsActive = false;
  parser.AfterLoad();
  return true;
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

  TLexmill parser;
  if (ReadsSources(options.mode) && !Configure(parser, options, in, reporter))
    return Finish(output, reporter);
  SourceReader reader(parser, options, in, err, output, reporter, ShowsProgress(options, out, err));
  switch (options.mode) {
    case Mode::kHelp:
      output.Append(HelpText());
      break;
    case Mode::kVersion:
      output.Line("lexmill " LEXMILL_VERSION);
      break;
    case Mode::kWords:
      WidenPipe(out);
      PrintWords(reader, output, options.lineBuffered);
      break;
    case Mode::kCount:
      PrintCount(reader, output);
      break;
    case Mode::kFrequencies:
      PrintFrequencies(reader, output);
      break;
    case Mode::kDistinctCount:
      PrintDistinctCount(reader, output);
      break;
    case Mode::kOffsets:
      WidenPipe(out);
      PrintOffsets(reader, output, options.lineBuffered, options.sources.size() > 1);
      break;
  }
  return Finish(output, reporter);
}

}  // namespace lexmill::cli
