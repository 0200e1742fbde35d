// The modes that read sources (options.h), each written once: what it
// does with the words of a piece, wherever the piece is read (jobs.h),
// and what it prints once every piece has been merged.
#ifndef LEXMILL_TOOLS_MODES_H_
#define LEXMILL_TOOLS_MODES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "lexmill/lexmill.h"
#include "options.h"
#include "output.h"
#include "pieces.h"

namespace lexmill::cli {

// What a reader of pieces keeps from one piece to the next beside its
// parser, a job's or the merging thread's: the modes' batches, made when
// first needed. It is the reader's and not thread_local, whose
// destructor the C library registers with an allocation of its own, and
// aborts the process when that fails.
class ReaderBuffers {
 public:
  ReaderBuffers();
  ~ReaderBuffers();
  ReaderBuffers(const ReaderBuffers&) = delete;
  ReaderBuffers& operator=(const ReaderBuffers&) = delete;

  struct Held;  // modes.cpp
  // Throws std::bad_alloc.
  Held& Get();

 private:
  std::unique_ptr<Held> held_;
};

// Where the words of a piece go as it is read: straight into the output
// when it is read in its turn, or kept in the piece until it is merged.
class PieceSink {
 public:
  // `output` for a piece read in its turn, else none. `between` is called
  // between batches of words, and stops the reading when it returns false.
  // `buffers` are the reader's.
  PieceSink(Piece& piece, Output* output, bool oneAtATime,
            const std::function<bool(const TLexmill&)>& between, ReaderBuffers& buffers)
      : piece_(piece),
        output_(output),
        oneAtATime_(oneAtATime),
        between_(between),
        buffers_(buffers) {}

  Piece& piece() const { return piece_; }
  ReaderBuffers& Buffers() const { return buffers_; }
  bool InTurn() const { return output_ != nullptr; }
  // --line-buffered: each word handed on as soon as it has been read.
  bool OneAtATime() const { return oneAtATime_; }

  // Room for at least `least` bytes of lines, of which Commit takes what
  // was written.
  char* Room(std::size_t least, std::size_t& size) {
    return output_ != nullptr ? output_->Room(least, size) : piece_.text.Room(least, size);
  }
  void Commit(std::size_t bytes) {
    if (output_ != nullptr)
      output_->Commit(bytes);
    else
      piece_.text.Commit(bytes);
  }
  // `bytes` written at once, for a reader that cannot hold room across a
  // read of the source: with --line-buffered each read writes out what is
  // waiting, and the room with it.
  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (output_ != nullptr) {
      output_->Write(bytes);
    } else {
      std::size_t size;
      std::memcpy(piece_.text.Room(bytes.size(), size), bytes.data(), bytes.size());
      piece_.text.Commit(bytes.size());
    }
  }
  bool Between(const TLexmill& parser) const { return between_(parser); }

 private:
  Piece& piece_;
  Output* output_;
  bool oneAtATime_;
  const std::function<bool(const TLexmill&)>& between_;
  ReaderBuffers& buffers_;
};

// What a mode does with its pieces. Read runs in a job, or for a piece in
// its turn on the merging thread; Settle in the job, once no failure
// before the piece can cancel it; Merge and Finish on the merging thread,
// the one in order for every piece not cancelled, the other at the end.
class PieceWork {
 public:
  virtual ~PieceWork() = default;

  // The most bytes a byte of `source` (of `size` bytes, -1 when unknown)
  // may leave in memory until its piece is merged.
  virtual double OutputPerByte(const Source& source, std::int64_t size) const = 0;
  // The share of the memory that pieces may hold (jobs.h) that this
  // mode's take.
  virtual double HeldShare() const { return 1; }
  // Reads the words of `parser`, loaded with the piece, into `sink`. May
  // throw; what it took before is kept.
  virtual void Read(TLexmill& parser, PieceSink& sink) = 0;
  virtual bool Settles() const { return false; }
  virtual void Settle(Piece&) {}
  virtual void Merge(Piece& piece, Output& output);
  virtual void Finish(Output&) {}
};

// The work of `mode`, for pieces read by up to `jobs` jobs at once.
std::unique_ptr<PieceWork> MakeWork(const Options& options, std::size_t jobs);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_MODES_H_
