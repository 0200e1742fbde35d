#include "boundaries.h"

#include <algorithm>
#include <bit>

#include "scanner.h"

namespace lexmill::detail {

ByteLoops::Step ByteLoops::NextWord(Source& source, const ClassTables& tables, Classifier classify,
                                    std::size_t& pos, RawWord& word) {
  const std::uint8_t* cls = tables.classes;
  std::size_t start;
  std::int64_t startOffset;
  bool significantLast = followerPending_;
  bool resuming = wordStart_ != kNone;
  if (resuming) {
    start = wordStart_;
    startOffset = wordOffset_;
    pos = significantLast ? source.End() - 1 : source.End();
  } else {
    // Skip to a normal byte: only a normal byte starts a word, and none
    // starts at or after the range's stop.
    const std::uint8_t* buf = source.Bytes();
    const std::size_t held = source.Reading() ? source.End() : source.End() - 1;
    const std::size_t stop = source.StopIndex();
    const std::size_t end = std::min(held, stop);
    while (pos < end && (cls[buf[pos]] & kNormal) == 0) ++pos;
    if (pos >= end) {
      if (stop < source.End() || !source.Refill(Source::kNone)) return Step::kExhausted;
      pos = 0;
      return Step::kNoWordYet;  // the block scan takes the new block
    }
    start = pos;
    startOffset = source.Shift() + static_cast<std::int64_t>(pos);
    ++pos;
  }

  // Collect normal and insignificant bytes, and significant bytes that a
  // normal byte follows; the first other byte is the delimiter, and the end
  // of the source ends every word, whatever set a NUL is in.
  std::size_t delimiter = kNone;
  for (;;) {
    if (!resuming) {
      const std::uint8_t* buf = source.Bytes();
      const std::size_t end = source.Reading() ? source.End() : source.End() - 1;
      while (pos < end) {
        pos += WordRun(tables, classify, buf + pos, end - pos);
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
      if (!source.Reading()) {
        delimiter = pos;  // the closing NUL, or a significant byte before it
        break;
      }
      significantLast = pos < end;
    }
    resuming = false;
    // Every held byte is visited: carry the word over into the next block.
    // Should the read fail, the next call takes the word up again.
    // The refill moves the word's first bytes to the front before it reads.
    wordStart_ = 0;
    wordOffset_ = startOffset;
    followerPending_ = significantLast;
    source.Refill(start);  // more to read, or the loop above would have ended the word
    wordStart_ = kNone;
    followerPending_ = false;
    start = 0;
    pos = static_cast<std::size_t>(source.Cursor() + 1);
    if (significantLast) {
      if (!source.Reading() || (cls[source.Bytes()[pos]] & kNormal) == 0) {
        delimiter = pos - 1;
        break;
      }
      ++pos;
    }
  }

  source.Visit(delimiter);
  pos = delimiter + 1;
  wordOffset_ = startOffset;  // for the word's span
  word = {source.Bytes() + start,
          source.Shift() + static_cast<std::int64_t>(delimiter) - startOffset};
  return Step::kWord;
}

std::size_t WordRun(const ClassTables& tables, Classifier classify, const std::uint8_t* bytes,
                    std::size_t count) {
  std::size_t at = 0;
  for (; count - at >= 64; at += 64) {
    const BlockMasks m = classify(bytes + at, tables);
    const std::uint64_t goesOn = m.bits[0] | m.bits[2];  // normal, insignificant
    if (goesOn != ~std::uint64_t{0}) return at + static_cast<std::size_t>(std::countr_one(goesOn));
  }
  const std::uint8_t* cls = tables.classes;
  while (at < count && (cls[bytes[at]] & (kNormal | kInsignificant)) != 0) ++at;
  return at;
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
  TStream& stream = source_.Stream();
  std::uint8_t* chunk = source_.Scratch();
  const auto chunkSize = static_cast<std::int64_t>(std::min<std::size_t>(source_.Capacity(), 4096));
  const auto readFully = [&](std::int64_t count) {
    std::int64_t got = 0;
    while (got < count) {
      const std::size_t n = stream.Read(chunk + got, static_cast<std::size_t>(count - got));
      if (n == 0) break;
      got += static_cast<std::int64_t>(n);
    }
    return got;
  };

  if (!stream.Seek(start)) {
    Edge edge = Edge::kOutside;
    std::int64_t left = start;
    while (left > 0) {
      const std::int64_t n = readFully(std::min(left, chunkSize));
      if (n == 0) break;
      for (std::int64_t i = 0; i < n; ++i) edge = EdgeAfter(edge, cls[chunk[i]]);
      left -= n;
    }
    return left == 0 ? edge : Edge::kOutside;  // a range past the end has no words
  }

  Edge found = Edge::kOutside;
  bool significantLast = false;
  bool last = true;  // the byte just before `start`
  for (std::int64_t at = start; at > 0;) {
    const std::int64_t from = std::max<std::int64_t>(at - chunkSize, 0);
    if (!stream.Seek(from)) break;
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
  stream.Seek(start);
  return found;
}

// Steps over the bytes at the range's start that go on with the word of
// the range before; should they reach the stop, the range has no words.
void Scanner::PassOverWordAtStart(Edge edge) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t held = source_.Reading() ? source_.End() : source_.End() - 1;
    const std::size_t stop = source_.StopIndex();
    const std::size_t end = std::min(held, stop);
    pos += WordGoesOn(edge, source_.Bytes() + pos, end - pos);
    if (edge == Edge::kOutside || stop < source_.End()) break;
    if (!source_.Refill(Source::kNone)) return;
    pos = 0;
  }
  if (pos > 0) source_.Visit(pos - 1);
}

// How many of the `count` bytes at `bytes` go on with a word that stands
// at `edge` before them, leaving `edge` where it stands after them. Runs
// of normal and insignificant bytes take one test a byte at most: a range
// that starts in a long word may step over the whole of it.
std::size_t Scanner::WordGoesOn(Edge& edge, const std::uint8_t* bytes, std::size_t count) const {
  const std::uint8_t* cls = tables_.classes;
  std::size_t at = 0;
  while (at < count) {
    if (edge == Edge::kInWord) {
      at += WordRun(tables_, classify_, bytes + at, count - at);
      if (at == count) break;
    }
    edge = EdgeAfter(edge, cls[bytes[at]]);
    if (edge == Edge::kOutside) break;
    ++at;
  }
  return at;
}

}  // namespace lexmill::detail
