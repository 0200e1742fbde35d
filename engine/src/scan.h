// The scan: the block scan over the held bytes, the byte loops where it
// stops, the filter, and a sink for the words. Built once for each kind of
// processor: a translation unit defines LEXMILL_SCAN_KIND to a name and
// includes this, compiled with that kind's flags; everything here lives in
// that kind's namespace, so no two builds share a function.
#ifndef LEXMILL_SCAN_KIND
#error "define LEXMILL_SCAN_KIND before including scan.h"
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "boundaries.h"
#include "bytes.h"
#include "code_point_blocks.h"
#include "filter.h"
#include "scanner.h"
#include "short_key.h"
#include "sinks.h"

namespace lexmill::detail::LEXMILL_SCAN_KIND {
namespace {

// Takes the words that end before the last held byte (and start before
// the range's stop), a block at a time, from `pos` on (outside a word) or
// from where the last call stopped, and hands each accepted one to
// `sink`. True when the sink has had enough, with the cursor on that
// word's delimiter (its last byte); false with `pos` where the byte loops
// take over: the first byte of a word that reaches the last held byte or
// the stop, or that byte. In the UTF-8 mode (`kUtf8`) a block that holds
// a byte beyond ASCII, or whose next byte is one, has its characters
// decoded (code_point_blocks.h), and a word beyond ASCII is folded whole.
template <bool kUtf8, WordSink Sink>
LEXMILL_ALWAYS_INLINE bool ScanBlocks(Scanner& s, const FilterSettings& filter, std::size_t& pos,
                                      Sink& caller) {
  Sink sink = caller;  // a local the compiler can keep in registers
  Source& source = s.source();
  const ClassTables& tables = s.tables();
  const Classifier classify = s.classify();
  BlockScan& blocks = s.blocks();
  std::uint8_t* const removedBits = blocks.RemovedBits();
  const std::uint8_t* const buf = source.Bytes();
  const std::int64_t shift = source.Shift();
  // In the UTF-8 mode, the bytes of the block at `base` beyond ASCII,
  // those that continue a sequence, and the first bytes of the characters
  // a word must be folded whole for (a case to fold, a form to normalize,
  // diacritics to strip, a class but normal); and the continuation bytes
  // and such characters of the word under way since an earlier block.
  std::uint64_t high = 0, continuations = 0, special = 0;
  std::size_t pendingContinuations = 0;
  bool pendingSpecial = false;
  const auto plainTraits =
      static_cast<std::uint8_t>(kFolds | kNormalizes | kSignificant | kInsignificant |
                                (s.StripsDiacritics() ? kHasDiacritics : 0));
  // The words of the block at `base` from byte `from` on, with what the
  // block before left.
  const auto scanBlock = [&](std::size_t base, unsigned from, unsigned& carry,
                             CodePointCarry& characters) LEXMILL_LAMBDA_ALWAYS_INLINE {
    if constexpr (kUtf8) {
      const Utf8Bytes bytes = Utf8BytesOf(buf + base);
      high = bytes.high & ~std::uint64_t{0} << from;
      continuations = 0;
      special = 0;
      if (characters.bytes != 0 || high != 0 || buf[base + 64] >= 0x80) {
        continuations = bytes.continuations & ~std::uint64_t{0} << from;
        CodePointLoops& loops = s.codePointLoops();
        const std::int64_t stop = source.Stop();
        std::uint64_t removed;
        const BlockWords w = ScanCodePointBlock(
            source, tables, classify, s.codePoints(), base, from, bytes, plainTraits, carry,
            characters, removed, special, [&](unsigned at, unsigned length) {
              const std::int64_t offset = shift + static_cast<std::int64_t>(base + at);
              if (offset < stop) loops.NoteIllFormed(offset, length);
            });
        StoreLittle64(removedBits + base / 8, removed);
        return w;
      }
    }
    return ScanBlock(source, tables, classify, removedBits, base, from, carry);
  };
  BlockScan::State at;
  CodePointCarry characters;
  if (!blocks.UnderWay()) {
    at.base = pos & ~std::size_t{63};
    at.carry = 0;
    at.pending = 0;
    const BlockWords w =
        scanBlock(at.base, static_cast<unsigned>(pos - at.base), at.carry, characters);
    at.starts = w.starts;
    at.stops = w.stops;
  } else {
    at = blocks.Saved();
    characters = {at.characters, at.classes};
    high = at.high;
    continuations = at.continuations;
    special = at.special;
    pendingContinuations = at.pendingContinuations;
    pendingSpecial = at.pendingSpecial;
  }
  // In the UTF-8 mode the last held byte may be inside a sequence begun
  // before it: the loops decode that whole.
  std::size_t limit = std::min(source.End() - 1, source.StopIndex());
  if constexpr (kUtf8) limit = std::min(limit, UndecidedFrom(source, tables, s.codePoints()));
  const auto maxCut = static_cast<std::size_t>(
      std::clamp<int>(filter.maxLength, 0, static_cast<int>(ShortString::kCapacity)));
  // Cut to nothing, every word is empty and passed over.
  const std::size_t minLength =
      maxCut == 0 ? Source::kNone : static_cast<std::size_t>(std::max<int>(filter.minLength, 0));
  const CommonWordSet* const commonSet = filter.common;
  // No word could be passed over: each has a first byte, which is normal.
  const bool everyWordAccepted = commonSet == nullptr && minLength <= 1;
  const KeyMaker makeKey;
  std::size_t base = at.base;
  std::uint64_t starts = at.starts, stops = at.stops;
  std::size_t pending = at.pending;
  unsigned carry = at.carry;
  const auto stopAt = [&](std::size_t last) {
    caller = sink;
    blocks.Save({base, starts, stops, pending, carry, characters.bytes, characters.classes, high,
                 continuations, special, pendingContinuations, pendingSpecial});
    source.Visit(last);
    return true;
  };

  for (;;) {
    // Counting words that are all accepted, the block's delimiters are its
    // count, when none of them is the last held byte's or beyond.
    if constexpr (CountingSink<Sink>) {
      if (everyWordAccepted && base + 64 <= limit &&
          sink.TakeAll(static_cast<std::int64_t>(std::popcount(stops)))) {
        if (stops != 0) starts &= ~std::uint64_t{0} << (63 - std::countl_zero(stops)) << 1;
        stops = 0;
      }
    }

    // Pair each delimiter with the start before it, in this block or, for
    // the first, in an earlier one.
    while (stops != 0) {
      const auto bit = static_cast<unsigned>(std::countr_zero(stops));
      stops &= stops - 1;
      const std::uint64_t startBits = starts & ((std::uint64_t{1} << bit) - 1);
      starts ^= startBits;
      const std::size_t start =
          startBits != 0 ? base + static_cast<std::size_t>(std::countr_zero(startBits)) : pending;
      const std::size_t stop = base + bit;
      if (stop >= limit) [[unlikely]] {
        caller = sink;
        pos = start;
        blocks.Stop();
        return false;
      }
      // The word's end, its delimiter's first byte, and the delimiter's
      // last, where the cursor stops: the same byte but for a character
      // of several bytes.
      std::size_t end = stop, last = stop;
      if constexpr (kUtf8) {
        if ((high >> bit & 1) != 0) [[unlikely]] {
          if ((buf[stop] & 0xC0) == 0x80)
            end = DelimiterStart(buf, stop);
          else
            last = stop + DecodeUtf8(buf + stop, source.End() - stop, source.Reading()).length - 1;
        }
      }
      const std::size_t rawLength = end - start;
      const WordSpan span{shift + static_cast<std::int64_t>(start),
                          shift + static_cast<std::int64_t>(end)};
      // Its length in the units MIN_WORD_LENGTH and MAX_WORD_LENGTH count:
      // bytes, or in the UTF-8 mode code points.
      std::size_t units = rawLength;
      if constexpr (kUtf8) {
        // Within a block all ASCII, with no word under way from one that
        // was not, every word is ASCII: no branch there to guess.
        if (((high | continuations) != 0) | (startBits == 0 && pendingContinuations != 0)) {
          const std::uint64_t inWord = ((std::uint64_t{1} << bit) - 1) &
                                       (startBits != 0 ? ~(startBits - 1) : ~std::uint64_t{0});
          const std::size_t continued =
              static_cast<std::size_t>(std::popcount(continuations & inWord)) +
              (startBits != 0 ? 0 : pendingContinuations);
          units = rawLength - continued;
          // A word beyond ASCII that needs no more than the byte mode does
          // (nothing in it folds, normalizes or is removed but ASCII, and no
          // cut falls inside it) is filtered as the byte mode filters it;
          // any other is folded whole. Bitwise: words beyond ASCII and
          // words within it mix with no pattern to guess.
          const bool plain = ((special & inWord) == 0) & !((startBits == 0) & pendingSpecial) &
                             (end == stop) & (units <= maxCut) &
                             (rawLength <= ShortString::kCapacity);
          if ((continued != 0) & !plain) [[unlikely]] {
            FoldedWord& folded = s.codePointLoops().Scratch();
            const std::int64_t codePoints = FoldHeldWord(buf + start, rawLength, filter.maxLength,
                                                         tables, s.codePoints(), folded);
            ShortString& word = sink.Scratch();
            if (AcceptUtf8(codePoints, folded, filter, s.StripsDiacritics(), word) &&
                sink.Take(last, span, word))
              return stopAt(last);
            continue;
          }
        }
      }
      // A plain word beyond ASCII is whole within the cut.
      const std::size_t cut = units != rawLength ? rawLength : std::min(rawLength, maxCut);

      // Filter: a word cut to a short key's length or less, with nothing
      // to remove but a run at its end, goes through without a branch on
      // its bytes.
      if (cut <= kLongestKeyedWord) [[likely]] {
        const std::uint64_t cutBits = (std::uint64_t{1} << cut) - 1;
        const std::uint64_t dropped =
            LoadLittle64(removedBits + start / 8) >> (start % 8) & cutBits;
        const auto kept = std::min(static_cast<std::size_t>(std::countr_zero(dropped)), cut);
        if ((dropped | ((std::uint64_t{1} << kept) - 1)) == cutBits) [[likely]] {
          const ShortKey key = makeKey(buf + start, kept);
          // Bitwise, not &&: whether a word is common is no branch to guess.
          bool common = false;
          if (commonSet != nullptr) common = commonSet->ContainsShort(key);
          const bool accepted = (units >= minLength) & !common;
          if (sink.Take(last, span, key, kept, accepted)) return stopAt(last);
          continue;
        }
      }
      ShortString& word = sink.Scratch();
      if constexpr (kUtf8) {
        // A plain word beyond ASCII, whole: its length counted in code points.
        if (units != rawLength) {
          if (units < minLength) continue;
          const FilterSettings whole{0, static_cast<std::int16_t>(rawLength), filter.common};
          if (Accept(buf + start, static_cast<std::int64_t>(rawLength), whole, tables, word) &&
              sink.Take(last, span, word))
            return stopAt(last);
          continue;
        }
      }
      if (Accept(buf + start, static_cast<std::int64_t>(rawLength), filter, tables, word) &&
          sink.Take(last, span, word))
        return stopAt(last);
    }

    // Next block: a start left over is a word that goes on into it.
    if (starts != 0) {
      const auto first = static_cast<unsigned>(std::countr_zero(starts));
      pending = base + first;
      if constexpr (kUtf8) {
        pendingContinuations = static_cast<std::size_t>(std::popcount(continuations >> first));
        pendingSpecial = (special >> first) != 0;
      }
    } else if constexpr (kUtf8) {
      pendingContinuations += static_cast<std::size_t>(std::popcount(continuations));
      pendingSpecial = pendingSpecial || special != 0;
    }
    base += 64;
    if (base >= limit) {
      caller = sink;
      pos = (carry & kCarryWord) != 0 ? pending : limit;
      blocks.Stop();
      return false;
    }
    const BlockWords w = scanBlock(base, 0, carry, characters);
    starts = w.starts;
    stops = w.stops;
  }
}

// Gives `sink` accepted words until it has had enough (true) or the source
// is exhausted (false). Never inlined into ScanBulk's try block: there
// the sink would have to stay in memory at every call that may throw.
template <bool kUtf8, WordSink Sink>
[[gnu::noinline]] bool ScanIn(Scanner& s, const FilterSettings& filter, Sink& sink) {
  Source& source = s.source();
  if (source.Exhausted() || !source.Held()) {
    source.NextByte();
    return false;
  }
  auto& loops = [&s]() -> auto& {
    if constexpr (kUtf8)
      return s.codePointLoops();
    else
      return s.loops();
  }
  ();
  std::size_t pos = static_cast<std::size_t>(source.Cursor() + 1);
  for (;;) {
    if (!loops.Interrupted() && source.End() != 0 && pos < source.End() - 1 &&
        ScanBlocks<kUtf8>(s, filter, pos, sink))
      return true;
    s.blocks().Stop();  // the byte loops move on from `pos` alone
    ByteLoops::Step step;
    ShortString& word = sink.Scratch();
    bool accepted = false;
    if constexpr (kUtf8) {
      CodePointLoops::RawWord raw;
      step = loops.NextWord(source, s.tables(), s.codePoints(), filter.maxLength, pos, raw);
      accepted = step == ByteLoops::Step::kWord &&
                 AcceptUtf8(raw.codePoints, loops.Folded(), filter, s.StripsDiacritics(), word);
    } else {
      ByteLoops::RawWord raw;
      step = loops.NextWord(source, s.tables(), s.classify(), pos, raw);
      accepted =
          step == ByteLoops::Step::kWord && Accept(raw.bytes, raw.length, filter, s.tables(), word);
    }
    if (step == ByteLoops::Step::kExhausted) {
      s.Exhaust();
      return false;
    }
    if (accepted) {
      const std::int64_t end =
          kUtf8 ? s.codePointLoops().DelimiterOffset() : source.Shift() + source.Cursor();
      if (sink.Take(static_cast<std::size_t>(source.Cursor()), {loops.WordOffset(), end}, word))
        return true;
    }
  }
}

template <WordSink Sink>
bool Scan(Scanner& s, const FilterSettings& filter, Sink& sink) {
  return s.Utf8() ? ScanIn<true>(s, filter, sink) : ScanIn<false>(s, filter, sink);
}

// A bulk call keeps the words it has taken when a read fails; the error
// waits for the next call, as a stream keeps the bytes it has read.
template <BulkSink Sink>
void ScanBulk(Scanner& s, const FilterSettings& filter, Sink& sink) {
  s.RaisePendingError();
  s.DropLookAhead();  // words queued for NextWord are found again
  try {
    Scan(s, filter, sink);
  } catch (...) {
    if (!sink.Taken()) throw;
    s.KeepError(std::current_exception());
  }
}

bool FillQueue(Scanner& s, const FilterSettings& filter) {
  Source& source = s.source();
  s.ahead().Drop();
  if (source.Exhausted() || !source.Held() || s.loops().Interrupted() || source.End() == 0)
    return false;
  std::size_t pos = static_cast<std::size_t>(source.Cursor() + 1);
  if (pos >= source.End() - 1) return false;
  WordQueue queue(s.ahead(), source.Shift());
  if (s.Utf8())
    ScanBlocks<true>(s, filter, pos, queue);
  else
    ScanBlocks<false>(s, filter, pos, queue);
  s.ahead().Filled(queue.size(), filter);
  return queue.size() != 0;
}

bool NextWord(Scanner& s, const FilterSettings& filter, ShortString& word) {
  OneWord sink(word, s.lastSpan());
  return Scan(s, filter, sink);
}

std::size_t ReadWords(Scanner& s, const FilterSettings& filter, char* out, std::size_t size,
                      char separator) {
  ShortString scratch;
  WordText sink(out, size, separator, scratch);
  ScanBulk(s, filter, sink);
  return static_cast<std::size_t>(sink.end() - out);
}

std::int64_t SkipWords(Scanner& s, const FilterSettings& filter, std::int64_t count) {
  ShortString scratch;
  WordCount sink(count, scratch);
  ScanBulk(s, filter, sink);
  return sink.count();
}

std::size_t ReadSpans(Scanner& s, const FilterSettings& filter, WordRecord* records,
                      std::size_t count, char* text, std::size_t size) {
  ShortString scratch;
  SpanText sink(records, count, text, size, scratch);
  ScanBulk(s, filter, sink);
  return static_cast<std::size_t>(sink.end() - records);
}

std::size_t ReadPackedWords(Scanner& s, const FilterSettings& filter, std::uint8_t* lengths,
                            std::size_t count, char* text, std::size_t size) {
  ShortString scratch;
  PackedText sink(lengths, count, text, size, scratch);
  ScanBulk(s, filter, sink);
  return static_cast<std::size_t>(sink.end() - lengths);
}

}  // namespace

constexpr ScanKind kScan = {FillQueue, NextWord, ReadWords, SkipWords, ReadSpans, ReadPackedWords};

}  // namespace lexmill::detail::LEXMILL_SCAN_KIND
