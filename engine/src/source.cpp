// The source and its refills: the bytes held from a file, a stream or a
// string, the byte ranges of a stream, the cursor, and progress.
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "boundaries.h"
#include "scanner.h"

namespace lexmill::detail {
namespace {

// Bytes of a word that reach the filter; the rest only count.
constexpr std::size_t kWordBytes = ShortString::kCapacity;
// The block scan reads whole 64-byte blocks, and a short key 16 bytes from
// a word's start, past the held bytes.
constexpr std::size_t kPadding = 64;

}  // namespace

void Scanner::LoadStream(std::unique_ptr<TStream> stream, std::int64_t start, std::int64_t stop,
                         std::size_t blockSize) {
  blockSize_ = blockSize;
  stream_ = std::move(stream);
  const std::int64_t size = stream_->Size();
  if (size >= 0)
    size_ = std::max<std::int64_t>(std::min(size, stop) - start, 0);
  else
    size_ = stop == TLexmill::kToEnd ? -1 : stop - start;
  // A source known to be smaller than a block gets a buffer of its own size.
  const std::size_t block = size_ > 0 && static_cast<std::uint64_t>(size_) < blockSize_
                                ? static_cast<std::size_t>(size_)
                                : blockSize_;
  Allocate(block + kWordBytes + 1);
  ResetCursor(start);
  end_ = 0;
  reading_ = true;
  readOffset_ = 0;
  stop_ = stop;
  tailEnded_ = false;
  const Edge edge = start == 0 ? Edge::kOutside : EdgeBefore(start);
  Refill(kNone);
  if (edge != Edge::kOutside) PassOverWordAtStart(edge);
}

// Where a word stands after one more byte of class `k`, going forward.
Scanner::Edge Scanner::EdgeAfter(Edge edge, std::uint8_t k) {
  if (edge == Edge::kInWord) {
    if ((k & (kNormal | kInsignificant)) != 0) return Edge::kInWord;
    return (k & kSignificant) != 0 ? Edge::kFollowerPending : Edge::kOutside;
  }
  // Outside a word, or after a significant byte: only a normal byte goes on.
  return (k & kNormal) != 0 ? Edge::kInWord : Edge::kOutside;
}

// Where a word stands at the byte before `start`, leaving the stream at
// `start`. A word is under way there when a normal byte comes before it
// with only insignificant bytes between, and a significant byte just
// before it, if any. So the look back goes over insignificant bytes
// alone, a chunk at a time; a stream that cannot seek is read from its
// start instead, and the bytes before `start` are stepped through.
Scanner::Edge Scanner::EdgeBefore(std::int64_t start) {
  const std::uint8_t* cls = tables_.classes;
  std::uint8_t* chunk = buffer_.get();
  const auto chunkSize = static_cast<std::int64_t>(std::min<std::size_t>(bufSize_, 4096));
  const auto readFully = [&](std::int64_t count) {
    std::int64_t got = 0;
    while (got < count) {
      const std::size_t n = stream_->Read(chunk + got, static_cast<std::size_t>(count - got));
      if (n == 0) break;
      got += static_cast<std::int64_t>(n);
    }
    return got;
  };

  if (!stream_->Seek(start)) {
    Edge edge = Edge::kOutside;
    std::int64_t left = start;
    while (left > 0) {
      const std::int64_t n = readFully(std::min(left, chunkSize));
      if (n == 0) break;
      for (std::int64_t i = 0; i < n; ++i) edge = EdgeAfter(edge, cls[chunk[i]]);
      left -= n;
    }
    readOffset_ = start - left;
    return left == 0 ? edge : Edge::kOutside;  // a range past the end has no words
  }

  Edge found = Edge::kOutside;
  bool significantLast = false;
  bool last = true;  // the byte just before `start`
  for (std::int64_t at = start; at > 0;) {
    const std::int64_t from = std::max<std::int64_t>(at - chunkSize, 0);
    if (!stream_->Seek(from)) break;
    const std::int64_t n = readFully(at - from);
    bool decided = false;
    for (std::int64_t i = n; i-- > 0 && !decided;) {
      const std::uint8_t k = cls[chunk[i]];
      if ((k & kNormal) != 0) {
        found = significantLast ? Edge::kFollowerPending : Edge::kInWord;
        decided = true;
      } else if ((k & kInsignificant) == 0) {
        // A significant byte goes on with a word only just before `start`.
        if (last && (k & kSignificant) != 0)
          significantLast = true;
        else
          decided = true;
      }
      last = false;
    }
    if (decided || n < at - from) break;
    at = from;
  }
  stream_->Seek(start);
  readOffset_ = start;
  return found;
}

// Steps over the bytes at the range's start that go on with the word of
// the range before; should they reach the stop, the range has no words.
void Scanner::PassOverWordAtStart(Edge edge) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = reading_ ? end_ : end_ - 1;
    pos += WordGoesOn(edge, buffer_.get() + pos, end - pos);
    if (edge == Edge::kOutside) break;
    if (!Refill(kNone)) return;
    pos = 0;
  }
  if (pos > 0) Visit(pos - 1);
}

// How many of the `count` bytes at `bytes` go on with a word that stands
// at `edge` before them, leaving `edge` where it stands after them. Runs
// of normal and insignificant bytes take one test a byte: a range that
// starts in a long word, or one whose word reaches past its stop, may
// step over the whole of it.
std::size_t Scanner::WordGoesOn(Edge& edge, const std::uint8_t* bytes, std::size_t count) const {
  const std::uint8_t* cls = tables_.classes;
  std::size_t at = 0;
  while (at < count) {
    if (edge == Edge::kInWord) {
      at += WordRun(bytes + at, count - at);
      if (at == count) break;
      edge = EdgeAfter(edge, cls[bytes[at]]);
    } else {
      edge = EdgeAfter(edge, cls[bytes[at]]);
    }
    if (edge == Edge::kOutside) break;
    ++at;
  }
  return at;
}

// Reads the next bytes of the stream's range. Past the stop it gives only
// the bytes that go on with the word in progress there (`inWord`, with a
// significant byte last when `followerPending`), and then the end.
std::size_t Scanner::ReadSource(std::uint8_t* to, std::size_t count, bool inWord,
                                bool followerPending) {
  if (readOffset_ < stop_) {
    const std::size_t n =
        stream_->Read(to, static_cast<std::size_t>(std::min<std::uint64_t>(
                              count, static_cast<std::uint64_t>(stop_ - readOffset_))));
    readOffset_ += static_cast<std::int64_t>(n);
    return n;
  }
  if (!inWord || tailEnded_) return 0;
  const std::size_t n = stream_->Read(to, count);
  Edge edge = followerPending ? Edge::kFollowerPending : Edge::kInWord;
  const std::size_t kept = WordGoesOn(edge, to, n);
  tailEnded_ = kept < n;
  readOffset_ += static_cast<std::int64_t>(kept);
  return kept;
}

void Scanner::LoadBytes(const char* text, std::size_t size) {
  reading_ = false;
  stop_ = TLexmill::kToEnd;
  size_ = static_cast<std::int64_t>(size);
  Allocate(size + 1);
  std::memcpy(buffer_.get(), text, size);
  buffer_[size] = 0;
  end_ = size + 1;
  ResetCursor(0);
}

void Scanner::Unload() {
  stream_.reset();
  reading_ = false;
  ResetCursor(0);
  ReleaseBuffer();
  end_ = 0;
  size_ = 0;
  eof_ = true;
  loaded_ = false;
}

void Scanner::ResetCursor(std::int64_t origin) {
  loaded_ = true;
  pendingError_ = nullptr;
  wordStart_ = kNone;
  followerPending_ = false;
  cursor_ = -1;
  position_ = 1;
  shift_ = origin_ = origin;
  eof_ = false;
  DropLookAhead();
}

void Scanner::Allocate(std::size_t bytes) {
  if (buffer_ && bufSize_ == bytes) return;
  ReleaseBuffer();
  // Zeroed, so that the padding the scan reads is never indeterminate.
  buffer_ = std::make_unique<std::uint8_t[]>(bytes + kPadding);
  removedBits_ = std::make_unique<std::uint8_t[]>((bytes + kPadding) / 8 + 8);
  bufSize_ = bytes;
}

void Scanner::ReleaseBuffer() {
  buffer_.reset();
  removedBits_.reset();
  bufSize_ = 0;
}

// Called once every held byte has been visited. Keeps the first bytes of
// the word that starts at `keepFrom` (none for kNone) at the front, reads
// the next block behind them, and leaves the cursor on the byte before
// it. After the stream's last byte comes the closing NUL; false once that
// too has been visited.
bool Scanner::Refill(std::size_t keepFrom) {
  Visit(end_ - 1);
  if (!reading_) return false;
  DropLookAhead();
  std::uint8_t* buf = buffer_.get();
  std::size_t keep = 0;
  if (keepFrom != kNone) {
    keep = std::min(end_ - keepFrom, kWordBytes);
    std::memmove(buf, buf + keepFrom, keep);
    wordStart_ = 0;
  }
  shift_ += static_cast<std::int64_t>(end_ - keep);
  end_ = keep;
  Visit(keep - 1);
  const std::size_t n = stream_ ? ReadSource(buf + keep, std::min(blockSize_, bufSize_ - 1 - keep),
                                             keepFrom != kNone, followerPending_)
                                : 0;
  if (n == 0) {
    buf[keep] = 0;
    reading_ = false;
    end_ = keep + 1;
  } else {
    end_ = keep + n;
  }
  return true;
}

void Scanner::RethrowPendingError() {
  std::rethrow_exception(std::exchange(pendingError_, nullptr));
}

bool Scanner::NextChar() {
  RaisePendingError();
  wordStart_ = kNone;  // stepping on leaves a word a failed read interrupted
  followerPending_ = false;
  DropLookAhead();
  if (!eof_ && cursor_ + 1 >= static_cast<std::int64_t>(end_) &&
      (cursor_ + 1 > static_cast<std::int64_t>(end_) || !Refill(kNone)))
    eof_ = true;
  ++cursor_;
  ++position_;
  return !eof_;
}

void Scanner::Exhaust() {
  NextChar();
  eof_ = true;
  ReleaseBuffer();
  end_ = 0;
}

int Scanner::PercentDone() const {
  if (!loaded_) return 0;
  if (eof_ || size_ == 0) return 100;
  if (size_ < 0) return 0;
  if (position_ >= size_) return 100;
  // position_ * 100 may not fit 64 bits.
  return static_cast<int>(Wide(position_) * 100 / Wide(size_));
}

}  // namespace lexmill::detail
