// The byte loops of the UTF-8 mode. A word starts at a normal code point
// and goes on over normal and insignificant ones, and over a significant
// one that a normal one follows; an ill-formed sequence is a delimiter
// whatever the sets hold. A sequence that the end of the held bytes cuts
// is finished with the first bytes of the next block.
#include <algorithm>
#include <cstring>

#include "code_points.h"
#include "scanner.h"

namespace lexmill::detail {

CodePointLoops::Step CodePointLoops::NextWord(Source& source, const ClassTables& tables,
                                              const CodePointClasses& classes, int maxLength,
                                              std::size_t& pos, RawWord& word) {
  const std::uint8_t* ascii = tables.classes;
  const FoldingTable& folds = classes.Folds();
  std::size_t start;
  std::int64_t startOffset, codePoints, significantAt;
  if (wordStart_ != kNone) {
    // A refill in the word failed: the word's first bytes are at the
    // front, and the refill comes again.
    start = wordStart_;
    startOffset = wordOffset_;
    codePoints = codePoints_;
    significantAt = significantAt_;
    pos = source.End() - tailLength_;
  } else {
    if (skipping_) pos = 0;  // a sequence the failed refill kept comes first
    skipping_ = false;
    // Skip to a normal code point, before the range's stop.
    for (;;) {
      const std::uint8_t* buf = source.Bytes();
      const bool more = source.Reading();
      const std::size_t held = more ? source.End() : source.End() - 1;
      const std::size_t stop = source.StopIndex();
      const std::size_t end = std::min(held, stop);
      bool cutShort = false;
      while (pos < end) {
        const std::uint8_t b = buf[pos];
        if (b < 0x80) {
          if ((ascii[b] & kNormal) != 0) break;
          ++pos;
          continue;
        }
        const Decoded d = DecodeUtf8(buf + pos, held - pos, more);
        if (d.codePoint == Decoded::kCutShort) {
          cutShort = true;
          break;
        }
        if (d.codePoint == Decoded::kIllFormed)
          NoteIllFormed(source.Shift() + static_cast<std::int64_t>(pos), d.length);
        else if ((classes.Of(d.codePoint) & kNormal) != 0)
          break;
        pos += d.length;
      }
      if (cutShort) {
        skipping_ = true;
        source.Refill(pos);  // the sequence's first bytes to the front
        skipping_ = false;
        pos = 0;
        continue;
      }
      if (pos < end) break;
      if (stop < source.End() || !source.Refill(Source::kNone)) return Step::kExhausted;
      pos = 0;
      return Step::kNoWordYet;  // the block scan takes the new block
    }
    start = pos;
    startOffset = source.Shift() + static_cast<std::int64_t>(pos);
    codePoints = 0;
    significantAt = -1;
    folded_.Start(std::min(maxLength, 255));
  }

  // The word, a sequence at a time, until its delimiter: the first byte of
  // that (its span's end) and its last (where the cursor stops).
  std::int64_t delimiterFirst = -1;
  std::size_t delimiterLast = 0;
  // The index of the pending significant code point's last byte.
  std::size_t significantLast =
      significantAt >= 0 ? static_cast<std::size_t>(significantLastAt_ - source.Shift()) : 0;
  for (;;) {
    const std::uint8_t* buf = source.Bytes();
    const bool more = source.Reading();
    const std::size_t held = more ? source.End() : source.End() - 1;
    while (delimiterFirst < 0) {
      if (tailLength_ == 0 && significantAt < 0) {
        // The run of code points that go on with the word, most of it, in
        // registers, two-byte sequences decoded on the spot; what ends it
        // is looked at below.
        std::size_t p = pos;
        std::int64_t n = codePoints;
        FoldedWord::Appender out(folded_);
        while (p < held) {
          const std::uint8_t b = buf[p];
          if (b < 0x80) {
            const std::uint8_t k = ascii[b];
            if ((k & (kNormal | kInsignificant)) == 0) break;
            out.AddAscii(n++, b, k);
            ++p;
            continue;
          }
          Decoded d;
          if (b >= 0xC2 && b <= 0xDF && p + 1 < held && (buf[p + 1] & 0xC0) == 0x80)
            d = {static_cast<char32_t>((b & 0x1Fu) << 6 | (buf[p + 1] & 0x3Fu)), 2};
          else
            d = DecodeUtf8(buf + p, held - p, more);
          if (d.codePoint >= Decoded::kCutShort) break;
          const std::uint8_t k = classes.Of(d.codePoint);
          if ((k & (kNormal | kInsignificant)) == 0) break;
          out.Add(n++, buf + p, d.length, d.codePoint, k, folds);
          p += d.length;
        }
        out.Commit(folded_);
        pos = p;
        codePoints = n;
      }
      // One sequence at a time: the rest of one a refill cut, or what ended
      // the run.
      Decoded d;
      std::uint8_t joined[4];
      const std::uint8_t* bytes;
      const std::size_t at = pos;  // the sequence's first byte, or where it would lie
      if (tailLength_ != 0) {
        std::memcpy(joined, tail_, tailLength_);
        const std::size_t fresh = std::min(4 - tailLength_, held - (at + tailLength_));
        std::memcpy(joined + tailLength_, buf + at + tailLength_, fresh);
        d = DecodeUtf8(joined, tailLength_ + fresh, more);
        if (d.codePoint == Decoded::kCutShort) {
          std::memcpy(tail_ + tailLength_, buf + at + tailLength_, fresh);
          tailLength_ += fresh;
          pos = held;
          break;
        }
        tailLength_ = 0;
        bytes = joined;
      } else {
        if (pos >= held) break;
        d = DecodeUtf8(buf + pos, held - pos, more);
        if (d.codePoint == Decoded::kCutShort) {
          std::memcpy(tail_, buf + pos, held - pos);
          tailLength_ = held - pos;
          pos = held;
          break;
        }
        bytes = buf + pos;
      }
      const std::int64_t offset = source.Shift() + static_cast<std::int64_t>(at);
      const bool illFormed = d.codePoint == Decoded::kIllFormed;
      const std::uint8_t k = illFormed ? std::uint8_t{0} : classes.Of(d.codePoint);
      if (significantAt >= 0) {
        if ((k & kNormal) == 0) {
          // The significant code point ends the word; what follows it is
          // the next call's.
          delimiterFirst = significantAt;
          delimiterLast = significantLast;
          --codePoints;
          break;
        }
        folded_.Add(codePoints - 1, significantBytes_, significantLength_, significantCodePoint_,
                    significantClass_, folds);
        significantAt = -1;
      }
      if ((k & (kNormal | kInsignificant)) != 0) {
        folded_.Add(codePoints++, bytes, d.length, d.codePoint, k, folds);
        pos = at + d.length;
        continue;
      }
      if ((k & kSignificant) != 0) {
        significantAt = offset;
        significantLast = at + d.length - 1;
        std::memcpy(significantBytes_, bytes, d.length);
        significantLength_ = d.length;
        significantCodePoint_ = d.codePoint;
        significantClass_ = k;
        ++codePoints;
        pos = at + d.length;
        continue;
      }
      if (illFormed && offset < source.Stop()) NoteIllFormed(offset, d.length);
      delimiterFirst = offset;
      delimiterLast = at + d.length - 1;
    }
    if (delimiterFirst >= 0) break;
    if (!more) {
      // The end of the source ends the word: at its significant code
      // point, or at the closing NUL.
      if (significantAt >= 0) {
        delimiterFirst = significantAt;
        delimiterLast = significantLast;
        --codePoints;
      } else {
        delimiterFirst = source.Shift() + static_cast<std::int64_t>(held);
        delimiterLast = held;
      }
      break;
    }
    // Every held byte is visited: carry the word over into the next block.
    // Should the read fail, the next call takes the word up again; the
    // refill moves the word's first bytes to the front before it reads.
    wordStart_ = 0;
    wordOffset_ = startOffset;
    codePoints_ = codePoints;
    significantAt_ = significantAt;
    significantLastAt_ = source.Shift() + static_cast<std::int64_t>(significantLast);
    source.Refill(start);
    wordStart_ = kNone;
    start = 0;
    pos = static_cast<std::size_t>(source.Cursor() + 1) - tailLength_;
    significantLast = static_cast<std::size_t>(significantLastAt_ - source.Shift());
  }

  source.Visit(delimiterLast);
  pos = delimiterLast + 1;
  wordOffset_ = startOffset;  // for the word's span
  delimiterOffset_ = delimiterFirst;
  word = {delimiterFirst - startOffset, codePoints};
  return Step::kWord;
}

namespace {

constexpr bool IsContinuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

// Where a word stands at the range's start, as EdgeBefore tells it, over
// code points: at the start of the sequence the start cuts through, when
// it cuts one (its bytes before the start then go to `carried`), or at the
// start itself. Whether a sequence reaches past the start is known once
// the bytes after it are read: one that may is carried, and the pass over
// the start decides.
Scanner::Edge Scanner::EdgeBeforeUtf8(std::int64_t start, std::uint8_t (&carried)[4],
                                      std::size_t& carriedCount) {
  TStream& stream = source_.Stream();
  std::uint8_t* chunk = source_.Scratch();
  const auto chunkSize = static_cast<std::int64_t>(std::min<std::size_t>(source_.Capacity(), 4096));
  const auto readFully = [&](std::uint8_t* to, std::int64_t count) {
    std::int64_t got = 0;
    while (got < count) {
      const std::size_t n = stream.Read(to + got, static_cast<std::size_t>(count - got));
      if (n == 0) break;
      got += static_cast<std::int64_t>(n);
    }
    return got;
  };
  const auto classOf = [this](const Decoded& d) {
    return d.codePoint == Decoded::kIllFormed ? std::uint8_t{0} : codePoints_->Of(d.codePoint);
  };
  carriedCount = 0;

  if (!stream.Seek(start)) {
    // Forward through every byte before the start, a sequence at a time;
    // a sequence cut by a chunk's end goes on with the next chunk.
    Edge edge = Edge::kOutside;
    std::int64_t left = start;
    std::size_t held = 0;  // bytes of a cut sequence at the chunk's front
    while (left > 0) {
      const std::int64_t n =
          readFully(chunk + held, std::min(left, chunkSize - static_cast<std::int64_t>(held)));
      if (n == 0) break;
      left -= n;
      const std::size_t end = held + static_cast<std::size_t>(n);
      std::size_t at = 0;
      while (at < end) {
        const Decoded d = DecodeUtf8(chunk + at, end - at, true);
        if (d.codePoint == Decoded::kCutShort) break;
        edge = EdgeAfter(edge, classOf(d));
        at += d.length;
      }
      held = end - at;
      std::memmove(chunk, chunk + at, held);
    }
    if (left != 0) return Edge::kOutside;  // a range past the end has no words
    std::memcpy(carried, chunk, held);
    carriedCount = held;
    return edge;
  }

  // Back from the start. First the sequence that may reach past it: the
  // last byte before it that is not a continuation byte, within three,
  // starts it.
  std::int64_t from = std::max<std::int64_t>(start - chunkSize, 0);
  if (!stream.Seek(from)) return Edge::kOutside;
  std::int64_t n = readFully(chunk, start - from);
  std::int64_t boundary = from + n;  // the offset the look back starts at
  for (std::int64_t q = boundary - 1; q >= std::max(boundary - 3, from); --q) {
    if (IsContinuation(chunk[q - from])) continue;
    const auto cut = static_cast<std::size_t>(boundary - q);
    if (DecodeUtf8(chunk + (q - from), cut, true).codePoint == Decoded::kCutShort) {
      std::memcpy(carried, chunk + (q - from), cut);
      carriedCount = cut;
      boundary = q;
    }
    break;
  }
  // Then the sequences before that, one at a time backwards: each starts
  // at the last byte within three before its end that is not a
  // continuation byte, when the sequence from there ends there; otherwise
  // the byte before the end stands alone, ill-formed.
  Edge found = Edge::kOutside;
  bool significantLast = false;
  bool last = true;
  for (std::int64_t x = boundary; x > 0;) {
    if (x - from < 4 && from > 0) {
      from = std::max<std::int64_t>(x - chunkSize, 0);
      if (!stream.Seek(from)) break;
      n = readFully(chunk, x - from);
      if (n < x - from) break;
    }
    std::int64_t begin = x - 1;
    Decoded d{Decoded::kIllFormed, 1};
    for (std::int64_t q = x - 1; q >= std::max(x - 4, from); --q) {
      if (IsContinuation(chunk[q - from]) && q > x - 4) continue;
      if (IsContinuation(chunk[q - from])) break;
      const Decoded whole = DecodeUtf8(chunk + (q - from), static_cast<std::size_t>(x - q), false);
      if (whole.length == static_cast<unsigned>(x - q)) {
        begin = q;
        d = whole;
      }
      break;
    }
    const std::uint8_t k = classOf(d);
    if ((k & kNormal) != 0) {
      found = significantLast ? Edge::kFollowerPending : Edge::kInWord;
      break;
    }
    if ((k & kInsignificant) == 0) {
      // A significant code point goes on with a word only just before the
      // start.
      if (!last || (k & kSignificant) == 0) break;
      significantLast = true;
    }
    last = false;
    x = begin;
  }
  stream.Seek(start);
  return found;
}

// Steps over what the range's start holds of the range before: the rest
// of a sequence it cuts, which begins at the front of the held bytes
// (`carriedCount` of them before the start), and then the code points
// that go on with a word under way there. Should they reach the stop, the
// range has no words.
void Scanner::PassOverWordAtStartUtf8(Edge edge, std::size_t carriedCount) {
  std::size_t pos = 0;
  bool first = carriedCount != 0;
  for (;;) {
    const std::uint8_t* buf = source_.Bytes();
    const bool more = source_.Reading();
    const std::size_t held = more ? source_.End() : source_.End() - 1;
    const std::size_t stop = source_.StopIndex();
    bool cutShort = false;
    while (pos < held && (first || (edge != Edge::kOutside && pos < stop))) {
      const Decoded d = DecodeUtf8(buf + pos, held - pos, more);
      if (d.codePoint == Decoded::kCutShort) {
        cutShort = true;
        break;
      }
      const std::uint8_t k =
          d.codePoint == Decoded::kIllFormed ? std::uint8_t{0} : codePoints_->Of(d.codePoint);
      const Edge after = EdgeAfter(edge, k);
      // The cut sequence is the range before's whatever it is; anything
      // else only while it goes on with the word.
      if (!first && after == Edge::kOutside) break;
      edge = d.codePoint == Decoded::kIllFormed ? Edge::kOutside : after;
      first = false;
      pos += d.length;
    }
    if (cutShort) {
      source_.Refill(pos);
      pos = 0;
      continue;
    }
    if (first || (edge != Edge::kOutside && pos >= held && stop >= source_.End())) {
      if (!source_.Refill(Source::kNone)) return;
      pos = 0;
      continue;
    }
    break;
  }
  // Before the first held byte when none was stepped over: a refill that
  // kept a cut sequence left the cursor on it.
  source_.Visit(pos - 1);
}

}  // namespace lexmill::detail
