// The source: the bytes held from a file, a stream or a string, their
// refills, the byte range a stream is read in, the cursor and progress.
#ifndef LEXMILL_SRC_SOURCE_H_
#define LEXMILL_SRC_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bytes.h"
#include "lexmill/lexmill.h"
#include "lexmill/stream.h"

namespace lexmill::detail {

class Source {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The block scan reads whole 64-byte blocks, and a short key 16 bytes
  // from a word's start, past the held bytes: readable, zeroed at first.
  static constexpr std::size_t kPadding = 64;

  // Makes `stream` the source, from offset `start` of it, with nothing
  // held yet: the caller may look at what comes before `start` (Stream,
  // Scratch), then calls Begin. Words are the ones whose first byte lies
  // before `stop`. A refill reads at most `blockSize` bytes, and keeps at
  // most `wordBytes` of a word in progress.
  void LoadStream(std::unique_ptr<TStream> stream, std::int64_t start, std::int64_t stop,
                  std::size_t blockSize, std::size_t wordBytes);
  // The bytes, all held at once, with the closing NUL after them.
  void LoadBytes(const char* text, std::size_t size);
  // No source: no bytes and no progress until the next load.
  void Unload();

  // Between LoadStream and Begin: the stream, and the buffer as room for
  // Capacity() bytes of it.
  TStream& Stream() { return *stream_; }
  std::uint8_t* Scratch() { return buffer_.get(); }
  std::int64_t Start() const { return origin_; }
  // Reads the first block, after the `count` bytes that come just before
  // the range's start, which the caller has read already (the start of a
  // character that the start cuts through), at `carried`. The stream
  // stands at the start. Throws as the stream does.
  void Begin(const std::uint8_t* carried, std::size_t count);

  // Called once every held byte has been visited. Keeps the first bytes of
  // the word that starts at `keepFrom` (none for kNone) at the front,
  // reads the next block behind them, and leaves the cursor on the byte
  // before it. After the stream's last byte comes the closing NUL; false
  // once that too has been visited. Throws as the stream does.
  bool Refill(std::size_t keepFrom);

  // The held bytes, Bytes()[0, End()), with kPadding readable after them.
  LEXMILL_ALWAYS_INLINE const std::uint8_t* Bytes() const { return buffer_.get(); }
  LEXMILL_ALWAYS_INLINE bool Held() const { return buffer_ != nullptr; }
  // The held bytes' count, the closing NUL included once it is read.
  LEXMILL_ALWAYS_INLINE std::size_t End() const { return end_; }
  // Whether the stream may give more, after the held bytes.
  LEXMILL_ALWAYS_INLINE bool Reading() const { return reading_; }
  // The source offset of the first held byte.
  LEXMILL_ALWAYS_INLINE std::int64_t Shift() const { return shift_; }
  // The index of the range's stop in the held bytes, clamped to
  // [0, End()]: no word starts at or after it. Below End(), the stop is
  // among the held bytes.
  LEXMILL_ALWAYS_INLINE std::size_t StopIndex() const {
    const std::int64_t at = stop_ - shift_;
    return at <= 0                                 ? 0
           : at >= static_cast<std::int64_t>(end_) ? end_
                                                   : static_cast<std::size_t>(at);
  }
  // The source offset of the range's stop.
  LEXMILL_ALWAYS_INLINE std::int64_t Stop() const { return stop_; }
  // The buffer's capacity for source bytes, for the state sized with it.
  std::size_t Capacity() const { return capacity_; }

  // The cursor: the buffer index of the current byte.
  LEXMILL_ALWAYS_INLINE std::int64_t Cursor() const { return cursor_; }
  LEXMILL_ALWAYS_INLINE void Visit(std::size_t index) {
    cursor_ = static_cast<std::int64_t>(index);
    position_ = shift_ - origin_ + cursor_ + 2;
  }
  LEXMILL_ALWAYS_INLINE std::uint8_t CurrentByte() const {
    return buffer_[static_cast<std::size_t>(cursor_)];
  }
  // Steps one byte on; false once past the closing NUL. Throws as the
  // stream does.
  bool NextByte();
  LEXMILL_ALWAYS_INLINE bool Exhausted() const { return eof_; }
  // The end: every later step finds none, and the buffer goes.
  void Exhaust();

  int PercentDone() const;
  std::int64_t Position() const { return position_; }

 private:
  void Allocate(std::size_t bytes);
  void ResetCursor(std::int64_t origin);

  std::unique_ptr<TStream> stream_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;   // bytes that may hold source, without the padding
  std::size_t blockSize_ = 0;  // bytes a refill reads
  std::size_t wordBytes_ = 0;  // of a word in progress, kept by a refill
  std::size_t end_ = 0;        // bytes of source held, the closing NUL included once read
  std::int64_t cursor_ = -1;   // buffer index of the current byte
  std::int64_t position_ = 1;
  std::int64_t shift_ = 0;   // source offset of buffer index 0
  std::int64_t origin_ = 0;  // source offset of the range's start
  std::int64_t size_ = 0;    // bytes in the source or its range; -1 when unknown
  std::int64_t stop_ = TLexmill::kToEnd;
  bool eof_ = false;
  bool reading_ = false;  // the source is stream_ and it has more to give
  bool loaded_ = true;    // false after Unload, until the next load
};

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_SOURCE_H_
