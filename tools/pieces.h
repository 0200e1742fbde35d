// The sources of a run cut into pieces, in order, for the jobs to read:
// a text whole; a file whole, or in byte ranges of its one open file;
// standard input and other streams in chunks that end where no word goes
// on, each then a text of its own.
#ifndef LEXMILL_TOOLS_PIECES_H_
#define LEXMILL_TOOLS_PIECES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lexmill/lexmill.h"
#include "lexmill/stream.h"
#include "open_files.h"
#include "options.h"
#include "output.h"

namespace lexmill::cli {

// Bytes a piece's reader writes and the merge writes out, grown as they
// come.
class HeldText {
 public:
  HeldText() = default;
  // One moved from is empty, with no room.
  HeldText(HeldText&& other) noexcept
      : data_(std::move(other.data_)),
        used_(std::exchange(other.used_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  HeldText& operator=(HeldText&& other) noexcept {
    data_ = std::move(other.data_);
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  // Room for at least `least` bytes, of which Commit takes what was written.
  char* Room(std::size_t least, std::size_t& size);
  void Commit(std::size_t bytes) { used_ += bytes; }
  std::string_view View() const { return {data_.get(), used_}; }
  std::size_t Size() const { return used_; }
  std::size_t Capacity() const { return capacity_; }
  // Empty, the room kept for more.
  void Clear() { used_ = 0; }
  void Release();

 private:
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

// Words as ReadPackedWords gives them, kept for --freq: their bytes back to
// back, with room for FrequencyTable::kTextPadding bytes after them, and
// their lengths, a byte each.
struct PackedWords {
  HeldText text;
  HeldText lengths;
};

// A source, or a part of one. Its words are the source's words in that
// part, so that the pieces of a source, in order, give the source's words.
struct Piece {
  enum class Kind {
    kText,    // a -s or -t text
    kRange,   // bytes [start, stop) of `file`: the words whose first byte lies there
    kChunk,   // `bytes`, from byte `start` of a stream on, a text of their own
    kStream,  // a stream from byte `start` to its end: `bytes` read ahead of it, then `rest`
    kFailed,  // nothing to read: the source failed here, with `error`
  };
  Kind kind = Kind::kFailed;
  std::size_t sourceIndex = 0;
  const Source* source = nullptr;
  std::shared_ptr<const TOpenFile> file;
  std::int64_t start = 0;
  std::int64_t stop = TLexmill::kToEnd;
  std::string bytes;
  std::unique_ptr<TStream> rest;
  // The error that ended the source here, after the piece's words: the
  // maker's (kFailed, or a read that ended a chunk or looked for where a
  // range ends) or the reader's.
  std::exception_ptr error;
  // The bytes of the source it stands for, for the progress bar.
  std::int64_t length = 0;
  // The most memory it holds until it is merged: its bytes, and what its
  // reading may keep.
  std::int64_t weight = 0;
  // Read by the merging thread in its turn, once every piece before it
  // has been merged, its words straight to the output: the rest of a
  // stream, every piece of one job.
  bool inTurn = false;
  // The first of its source: no failure before it can cancel it.
  bool first = false;
  // Its place among all the pieces of the run.
  std::uint64_t sequence = 0;

  // What its reading gave until it is merged.
  HeldText text;
  IllFormedUtf8 illFormed;  // in the UTF-8 mode, at offsets in the source
  std::uint64_t count = 0;
  std::vector<PackedWords> words;  // a part of --freq's tables each
};

// Cuts the sources into pieces, in order, opening each file once.
class PieceMaker {
 public:
  struct Plan {
    std::size_t jobs;  // 1: each source whole, read in its turn
    // The most bytes of a file or a stream a piece stands for, and a
    // source's output in memory, as a share of one (OutputPerByte).
    std::int64_t rangeBytes;
    bool rangeFixed;          // as given, not shrunk to the memory a piece may hold
    std::int64_t pieceBytes;  // the memory a piece may hold
    // The most bytes of output a byte of `source` gives, as the mode writes it.
    std::function<double(const Source& source, std::int64_t size)> outputPerByte;
  };

  // `parser` is configured: its sets tell where words cannot go on.
  // `flushFirst` is the output with --line-buffered, else none.
  PieceMaker(const Options& options, std::FILE* in, const TLexmill& parser, OpenFiles& files,
             Plan plan, Output* flushFirst);
  ~PieceMaker();

  // The next piece; none when every source has been cut (`blocked`
  // false), or when the next needs a descriptor that cannot be had now
  // (`blocked`: ask again after a file has closed). A source that
  // `failed` says has failed is cut no more. Reports nothing and throws
  // nothing: a source that cannot be opened, read or held ends with a
  // kFailed piece.
  std::unique_ptr<Piece> Next(const std::function<bool(std::size_t)>& failed, bool& blocked);

  // The size of a source once it has been started: a regular file's, or
  // what was left of standard input when it is one; -1 for any other.
  std::int64_t SizeOf(std::size_t source) const { return sizes_[source]; }

 private:
  struct Cut;  // the source being cut

  std::unique_ptr<Piece> Start(const Source& source, bool& blocked);
  std::unique_ptr<Piece> Continue();
  std::unique_ptr<Piece> NextChunk();
  std::unique_ptr<Piece> MakePiece(Piece::Kind kind);
  std::int64_t RangeOf(const Source& source, std::int64_t size, bool held) const;
  std::int64_t NextBoundary(std::int64_t from, std::exception_ptr& failure) const;
  std::size_t FirstCut(std::string_view bytes) const;
  std::size_t LastCut(const std::string& bytes) const;
  void Advance();

  const Options& options_;
  std::FILE* in_;
  OpenFiles& files_;
  Plan plan_;
  Output* flushFirst_;
  // A byte's class as far as where words can end: 0 in no set, or the
  // class bits below.
  std::array<std::uint8_t, 256> classes_{};
  std::size_t sourceIndex_ = 0;
  std::unique_ptr<Cut> cut_;  // none until the source's first piece
  std::vector<std::int64_t> sizes_;
};

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_PIECES_H_
