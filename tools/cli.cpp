#include "cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "input.h"
#include "jobs.h"
#include "lexmill/stream.h"
#include "modes.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "report.h"
#include "sources.h"

#ifndef LEXMILL_VERSION
#define LEXMILL_VERSION "unknown"
#endif

namespace lexmill::cli {
namespace {

// The words of every --common-words list, in order, in place of the
// window's; false, reported, when one cannot be read.
bool ReadCommonWords(Options& o, std::FILE* in, Reporter& reporter) {
  if (o.commonWordLists.empty()) return true;
  TStringList words;
  for (const std::string& list : o.commonWordLists) {
    const bool standardInput = list == "-";
    try {
      if (standardInput) {
        InputStream stream(in, std::string(kStdinName), nullptr);
        AppendWordList(stream, words);
      } else {
        TFileStream stream(list);
        AppendWordList(stream, words);
      }
    } catch (const std::exception& e) {
      reporter.Failure(e, standardInput ? kStdinName : std::string_view(list));
      return false;
    }
  }
  o.settings.CommonWords = std::move(words);
  // The set of them, compiled once here for every parser to share: the
  // list is what memory runs out for when it cannot be.
  if (o.settings.CmnWrdsActive) {
    try {
      TLexmill parser;
      o.settings.ApplyTo(parser);
    } catch (const std::bad_alloc& e) {
      const std::string& list = o.commonWordLists.back();
      reporter.Failure(e, list == "-" ? kStdinName : std::string_view(list));
      return false;
    }
  }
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

// Whether the two are one terminal, where words would land on the bar.
bool SameTerminal(std::FILE* out, std::FILE* err) {
  struct stat a {
  }, b{};
  return ::isatty(::fileno(out)) == 1 && ::isatty(::fileno(err)) == 1 &&
         ::fstat(::fileno(out), &a) == 0 && ::fstat(::fileno(err), &b) == 0 &&
         a.st_rdev == b.st_rdev;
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

int RunWith(Options& options, std::FILE* in, std::FILE* out, std::FILE* err, Output& output,
            Reporter& reporter) {
  switch (options.mode) {
    case Mode::kHelp:
      output.Append(HelpText());
      return Finish(output, reporter);
    case Mode::kVersion:
      output.Line("lexmill " LEXMILL_VERSION);
      return Finish(output, reporter);
    default:
      break;
  }
  if (!ReadCommonWords(options, in, reporter)) return Finish(output, reporter);
  if (options.mode == Mode::kWords || options.mode == Mode::kOffsets) WidenPipe(out);
  const std::size_t jobs =
      options.lineBuffered ? 1
                           : static_cast<std::size_t>(options.jobs.value_or(AvailableProcessors()));
  std::optional<ProgressBar> bar;
  // The bar goes before anything is written to its terminal, and goes
  // before the output however this ends.
  struct Unhook {
    Output& output;
    ~Unhook() { output.BeforeWrite(nullptr); }
  } unhook{output};
  if (ShowsProgress(options, out, err)) {
    bar.emplace(err);
    if (SameTerminal(out, err)) output.BeforeWrite([&bar] { bar->Clear(); });
  }
  const std::unique_ptr<PieceWork> work = MakeWork(options, jobs);
  JobRunner(options, jobs, in, output, reporter, bar ? &*bar : nullptr).Run(*work);
  work->Finish(output);
  return Finish(output, reporter);
}

}  // namespace

int Run(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err) {
  try {
    Output output(out);
    Reporter reporter(err, output);
    Options options;
    try {
      options = ParseOptions(args);
    } catch (const UsageError& e) {
      reporter.Usage(e.message);
      return kUsageError;
    }
    try {
      return RunWith(options, in, out, err, output, reporter);
    } catch (const std::exception& e) {
      // Memory that ran out with no source being read (the lists, the
      // tables' order), or anything else no source was to blame for.
      reporter.Failure(e, {});
      return Finish(output, reporter);
    }
  } catch (const std::bad_alloc&) {
    std::fputs("lexmill: Cannot allocate memory\n", err);
    return kFailure;
  }
}

}  // namespace lexmill::cli
