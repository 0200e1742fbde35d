// The sources of a run cut into pieces and read by several jobs, one
// thread and one parser each, with what each piece gives put back in the
// order of the sources (-j).
#ifndef LEXMILL_TOOLS_JOBS_H_
#define LEXMILL_TOOLS_JOBS_H_

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lexmill/lexmill.h"
#include "options.h"
#include "output.h"
#include "report.h"

namespace lexmill::cli {

// The processors this process may run on, at least 1.
int AvailableProcessors();

// A source, or a part of one: a byte range of a file, a chunk of standard
// input. Its words are the source's words in that part, so that the
// pieces of a source, in order, give the source's words.
struct Piece {
  const Source* source = nullptr;
  std::int64_t start = 0;
  std::int64_t stop = TLexmill::kToEnd;
  // The bytes it stands for: the range's, the chunk's; a range's worth
  // for a file of unknown size.
  std::int64_t length = 0;
  // A chunk of standard input: its bytes, their offset in the stream, and
  // the error that ended it after them.
  bool chunk = false;
  std::string bytes;
  std::int64_t base = 0;
  std::exception_ptr chunkError;

  // What a mode keeps of the piece: lines to print, words to count and
  // their lengths.
  std::string text;
  std::string lengths;
  std::uint64_t count = 0;
  // The error the piece's source failed with here; what it gave before
  // is kept.
  std::exception_ptr error;
};

// What a mode does with a piece, in three steps.
struct PieceWork {
  // In a job, with `parser` loaded with the piece; may throw.
  std::function<void(TLexmill& parser, Piece& piece)> read;
  // In the same job, once every earlier piece has been read, for a piece
  // that no failure of its source before it cancels; may throw. None: the
  // read is all.
  std::function<void(std::size_t job, Piece& piece)> settle;
  // On the calling thread, in order, for every piece up to the one its
  // source failed at.
  std::function<void(Piece& piece)> merge;
};

// Reads the sources as SourceReader does, over one parser a job: the same
// words, the same failures reported at the same place between them, the
// same progress bar, over all the sources at once. Pieces standing for
// kPiecesPerJob ranges a job are held at a time, each at most `rangeBytes`
// of a file or of standard input; small ones (small files) up to
// kSmallPiecesPerJob a job, so that the jobs wait for each other less.
class JobRunner {
 public:
  static constexpr std::size_t kPiecesPerJob = 2;
  static constexpr std::size_t kSmallPiecesPerJob = 64;

  // `parsers` are configured, one a job.
  JobRunner(std::vector<std::unique_ptr<TLexmill>>& parsers, const Options& options, std::FILE* in,
            std::FILE* err, Output& output, Reporter& reporter, bool showBar,
            std::int64_t rangeBytes);

  std::size_t Jobs() const { return parsers_.size(); }
  void Run(const PieceWork& work);

 private:
  std::vector<std::unique_ptr<TLexmill>>& parsers_;
  const Options& options_;
  std::FILE* in_;
  std::FILE* err_;
  Output& output_;
  Reporter& reporter_;
  bool showBar_;
  std::int64_t rangeBytes_;
};

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_JOBS_H_
