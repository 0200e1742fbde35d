#include "boundaries.h"

#include <bit>

namespace lexmill::detail {

Scanner::Step Scanner::ByteWord(std::size_t& pos, RawWord& word) {
  const std::uint8_t* cls = tables_.classes;
  std::size_t start;
  std::int64_t startOffset;
  bool significantLast = followerPending_;
  bool resuming = wordStart_ != kNone;
  if (resuming) {
    start = wordStart_;
    startOffset = wordOffset_;
    pos = significantLast ? end_ - 1 : end_;
  } else {
    // Skip to a normal byte: only a normal byte starts a word.
    const std::uint8_t* buf = buffer_.get();
    const std::size_t end = reading_ ? end_ : end_ - 1;
    while (pos < end && (cls[buf[pos]] & kNormal) == 0) ++pos;
    if (pos >= end) {
      if (!Refill(kNone)) return Step::kExhausted;
      pos = 0;
      return Step::kNoWordYet;  // the block scan takes the new block
    }
    start = pos;
    startOffset = shift_ + static_cast<std::int64_t>(pos);
    ++pos;
  }

  // Collect normal and insignificant bytes, and significant bytes that a
  // normal byte follows; the first other byte is the delimiter, and the end
  // of the source ends every word, whatever set a NUL is in.
  std::size_t delimiter = kNone;
  for (;;) {
    if (!resuming) {
      const std::uint8_t* buf = buffer_.get();
      const std::size_t end = reading_ ? end_ : end_ - 1;
      while (pos < end) {
        pos += WordRun(buf + pos, end - pos);
        if (pos == end) break;
        const std::uint8_t k = cls[buf[pos]];
        if ((k & kSignificant) == 0 || (pos + 1 < end && (cls[buf[pos + 1]] & kNormal) == 0)) {
          delimiter = pos;
          break;
        } else if (pos + 1 < end) {
          pos += 2;
        } else {
          break;  // a significant byte whose follower is not read yet
        }
      }
      if (delimiter != kNone) break;
      if (!reading_) {
        delimiter = pos;  // the closing NUL, or a significant byte before it
        break;
      }
      significantLast = pos < end;
    }
    resuming = false;
    // Every held byte is visited: carry the word over into the next block.
    // Should the read fail, the next call takes the word up again.
    wordStart_ = start;
    wordOffset_ = startOffset;
    followerPending_ = significantLast;
    Refill(start);  // more to read, or the loop above would have ended the word
    wordStart_ = kNone;
    followerPending_ = false;
    start = 0;
    pos = static_cast<std::size_t>(cursor_ + 1);
    if (significantLast) {
      if (!reading_ || (cls[buffer_[pos]] & kNormal) == 0) {
        delimiter = pos - 1;
        break;
      }
      ++pos;
    }
  }

  Visit(delimiter);
  pos = delimiter + 1;
  wordOffset_ = startOffset;  // for the word's span
  word = {buffer_.get() + start, shift_ + static_cast<std::int64_t>(delimiter) - startOffset};
  return Step::kWord;
}

std::size_t Scanner::WordRun(const std::uint8_t* bytes, std::size_t count) const {
  std::size_t at = 0;
  for (; count - at >= 64; at += 64) {
    const BlockMasks m = classify_(bytes + at, tables_);
    const std::uint64_t goesOn = m.bits[0] | m.bits[2];  // normal, insignificant
    if (goesOn != ~std::uint64_t{0}) return at + static_cast<std::size_t>(std::countr_one(goesOn));
  }
  const std::uint8_t* cls = tables_.classes;
  while (at < count && (cls[bytes[at]] & (kNormal | kInsignificant)) != 0) ++at;
  return at;
}

}  // namespace lexmill::detail
