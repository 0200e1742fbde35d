// The source and its refills: the bytes held from a file, a stream or a
// string, the byte range of a stream, the cursor, and progress.
#include "source.h"

#include <algorithm>
#include <cstring>

namespace lexmill::detail {
namespace {

// A read that starts past the range's stop is for the word that crosses
// it alone, which mostly ends within a few bytes: it asks for this much.
constexpr std::size_t kPastStopRead = 4096;

}  // namespace

void Source::LoadStream(std::unique_ptr<TStream> stream, std::int64_t start, std::int64_t stop,
                        std::size_t blockSize, std::size_t wordBytes) {
  blockSize_ = blockSize;
  wordBytes_ = wordBytes;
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
  Allocate(block + wordBytes_ + 1);
  ResetCursor(start);
  end_ = 0;
  reading_ = true;
  stop_ = stop;
}

void Source::Begin(const std::uint8_t* carried, std::size_t count) {
  // memmove takes no null pointer, even for no bytes.
  if (count != 0) std::memmove(buffer_.get(), carried, count);
  shift_ = origin_ - static_cast<std::int64_t>(count);
  end_ = count;
  Refill(count != 0 ? 0 : kNone);
}

void Source::LoadBytes(const char* text, std::size_t size) {
  stream_.reset();
  reading_ = false;
  stop_ = TLexmill::kToEnd;
  size_ = static_cast<std::int64_t>(size);
  Allocate(size + 1);
  std::memcpy(buffer_.get(), text, size);
  buffer_[size] = 0;
  end_ = size + 1;
  ResetCursor(0);
}

void Source::Unload() {
  stream_.reset();
  reading_ = false;
  ResetCursor(0);
  buffer_.reset();
  capacity_ = 0;
  end_ = 0;
  size_ = 0;
  eof_ = true;
  loaded_ = false;
}

void Source::ResetCursor(std::int64_t origin) {
  loaded_ = true;
  cursor_ = -1;
  position_ = 1;
  shift_ = origin_ = origin;
  eof_ = false;
}

void Source::Allocate(std::size_t bytes) {
  if (buffer_ && capacity_ == bytes) return;
  buffer_.reset();
  // Zeroed, so that the padding the scan reads is never indeterminate.
  buffer_ = std::make_unique<std::uint8_t[]>(bytes + kPadding);
  capacity_ = bytes;
}

bool Source::Refill(std::size_t keepFrom) {
  Visit(end_ - 1);
  if (!reading_) return false;
  std::uint8_t* buf = buffer_.get();
  std::size_t keep = 0;
  if (keepFrom != kNone) {
    keep = std::min(end_ - keepFrom, wordBytes_);
    std::memmove(buf, buf + keepFrom, keep);
  }
  shift_ += static_cast<std::int64_t>(end_ - keep);
  end_ = keep;
  Visit(keep - 1);
  std::size_t count = std::min(blockSize_, capacity_ - 1 - keep);
  if (shift_ + static_cast<std::int64_t>(keep) >= stop_) count = std::min(count, kPastStopRead);
  const std::size_t n = stream_ ? stream_->Read(buf + keep, count) : 0;
  if (n == 0) {
    buf[keep] = 0;
    reading_ = false;
    end_ = keep + 1;
  } else {
    end_ = keep + n;
  }
  return true;
}

bool Source::NextByte() {
  if (!eof_ && cursor_ + 1 >= static_cast<std::int64_t>(end_) &&
      (cursor_ + 1 > static_cast<std::int64_t>(end_) || !Refill(kNone)))
    eof_ = true;
  ++cursor_;
  ++position_;
  return !eof_;
}

void Source::Exhaust() {
  NextByte();
  eof_ = true;
  buffer_.reset();
  capacity_ = 0;
  end_ = 0;
}

int Source::PercentDone() const {
  if (!loaded_) return 0;
  if (eof_ || size_ == 0) return 100;
  if (size_ < 0) return 0;
  if (position_ >= size_) return 100;
  // position_ * 100 may not fit 64 bits.
  return static_cast<int>(UInt128(position_) * 100 / UInt128(size_));
}

}  // namespace lexmill::detail
