// The sources of a run cut into pieces (pieces.h) and read by up to N
// jobs at once, one thread and one parser each, with what each piece
// gives merged in the order of the sources by the calling thread: the
// output, the messages and the exit status of one job, which is the case
// of no thread beside the calling one.
#ifndef LEXMILL_TOOLS_JOBS_H_
#define LEXMILL_TOOLS_JOBS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lexmill/settings.h"
#include "modes.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "report.h"

namespace lexmill::cli {

// What the jobs hold at most, whatever their number: the pieces waiting
// to be merged hold their part of a stream's bytes and what their reading
// keeps (lines, words to count) within kHeldBytes in all; pieces standing
// for about kPiecesPerJob ranges a job wait at a time, each at most
// kRangeBytes of a source; and at most kOpenFilesAJob files a job are
// open at once, as many as the small files of its pieces.
inline constexpr std::int64_t kHeldBytes = std::int64_t{48} << 20;
inline constexpr std::int64_t kRangeBytes = std::int64_t{4} << 20;
inline constexpr std::size_t kPiecesPerJob = 2;
// Whole sources (small files, texts) a job takes at once at most, so that
// over many small files a job takes the lock once for many.
inline constexpr std::size_t kWholeSourcesTaken = 16;
inline constexpr std::size_t kOpenFilesAJob = kPiecesPerJob * kWholeSourcesTaken;

class JobRunner {
 public:
  // `jobs` from 1 up; `bar`, when given, shows each source of known size.
  // LEXMILL_RANGE_BYTES, when set, is a range's bytes for the tests,
  // whose files are small, so that the ends of the pieces fall everywhere.
  JobRunner(const Options& options, std::size_t jobs, std::FILE* in, Output& output,
            Reporter& reporter, ProgressBar* bar);

  // Reads every source with `work` through parsers configured by
  // `options.settings`.
  void Run(PieceWork& work);

 private:
  const Options& options_;
  std::size_t jobs_;
  std::FILE* in_;
  Output& output_;
  Reporter& reporter_;
  ProgressBar* bar_;
};

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_JOBS_H_
