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
// word's delimiter; false with `pos` where the byte loops take over: the
// first byte of a word that reaches the last held byte or the stop, or
// that byte. In the UTF-8 mode (`kUtf8`) the byte loops also take over at
// a block that holds a byte beyond ASCII, or whose next byte is one.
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
  BlockScan::State at;
  if (!blocks.UnderWay()) {
    at.base = pos & ~std::size_t{63};
    const auto from = static_cast<unsigned>(pos - at.base);
    if constexpr (kUtf8)
      if (BeyondAscii(buf + at.base, from)) return false;
    at.carry = 0;
    at.pending = 0;
    const BlockWords w = ScanBlock(source, tables, classify, removedBits, at.base, from, at.carry);
    at.starts = w.starts;
    at.stops = w.stops;
  } else {
    at = blocks.Saved();
  }
  const std::size_t limit = std::min(source.End() - 1, source.StopIndex());
  const auto maxCut = static_cast<std::size_t>(
      std::clamp<int>(filter.maxLength, 0, static_cast<int>(ShortString::kCapacity)));
  // Cut to nothing, every word is empty and passed over.
  const std::size_t minLength =
      maxCut == 0 ? Source::kNone : static_cast<std::size_t>(std::max<int>(filter.minLength, 0));
  const CommonWordSet* const commonSet = filter.common;
  // No word could be passed over: each has a first byte, which is normal.
  const bool everyWordAccepted = commonSet == nullptr && minLength <= 1;
  const KeyMaker makeKey;
  const std::int64_t shift = source.Shift();
  std::size_t base = at.base;
  std::uint64_t starts = at.starts, stops = at.stops;
  std::size_t pending = at.pending;
  unsigned carry = at.carry;
  const auto stopAt = [&](std::size_t stop) {
    caller = sink;
    blocks.Save({base, starts, stops, pending, carry});
    source.Visit(stop);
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
      const std::size_t rawLength = stop - start;
      const std::size_t cut = std::min(rawLength, maxCut);
      const WordSpan span{shift + static_cast<std::int64_t>(start),
                          shift + static_cast<std::int64_t>(stop)};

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
          const bool accepted = (rawLength >= minLength) & !common;
          if (sink.Take(stop, span, key, kept, accepted)) return stopAt(stop);
          continue;
        }
      }
      ShortString& word = sink.Scratch();
      if (Accept(buf + start, static_cast<std::int64_t>(rawLength), filter, tables, word) &&
          sink.Take(stop, span, word))
        return stopAt(stop);
    }

    // Next block: a start left over is a word that goes on into it.
    if (starts != 0) pending = base + static_cast<std::size_t>(std::countr_zero(starts));
    base += 64;
    if (base >= limit) {
      caller = sink;
      pos = (carry & kCarryWord) != 0 ? pending : limit;
      blocks.Stop();
      return false;
    }
    if constexpr (kUtf8) {
      if (BeyondAscii(buf + base, 0)) {
        caller = sink;
        pos = (carry & kCarryWord) != 0 ? pending : base;
        blocks.Stop();
        return false;
      }
    }
    const BlockWords w = ScanBlock(source, tables, classify, removedBits, base, 0, carry);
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
  // In the UTF-8 mode, the block the code-point loops last found beyond
  // ASCII: the block scan would only hand it back.
  std::size_t beyondAscii = Source::kNone;
  for (;;) {
    const bool tryBlocks = !kUtf8 || (pos >> 6) != beyondAscii;
    if (tryBlocks && !loops.Interrupted() && source.End() != 0 && pos < source.End() - 1) {
      if (ScanBlocks<kUtf8>(s, filter, pos, sink)) return true;
      if constexpr (kUtf8) beyondAscii = pos >> 6;
    }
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
  WordQueue queue(s.ahead());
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
