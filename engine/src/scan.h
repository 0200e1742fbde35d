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
#include "filter.h"
#include "scanner.h"
#include "sinks.h"

namespace lexmill::detail::LEXMILL_SCAN_KIND {
namespace {

// Takes the words that end before the last held byte, a block at a time,
// from `pos` on (outside a word) or from where the last call stopped, and
// hands each accepted one to `sink`. True when the sink has had enough,
// with the cursor on that word's delimiter; false with `pos` where the byte
// loops take over: the first byte of a word that reaches the last held
// byte, or that byte.
template <WordSink Sink>
LEXMILL_ALWAYS_INLINE bool ScanBlocks(Scanner& s, std::size_t& pos, Sink& caller) {
  Sink sink = caller;  // a local the compiler can keep in registers
  if (s.scanBase_ == Scanner::kNone) {
    s.scanBase_ = pos & ~std::size_t{63};
    s.scanCarry_ = 0;
    s.scanPending_ = 0;
    const BlockWords w =
        ScanBlock(s, s.scanBase_, static_cast<unsigned>(pos - s.scanBase_), s.scanCarry_);
    s.scanStarts_ = w.starts;
    s.scanStops_ = w.stops;
  }
  const std::uint8_t* const buf = s.buffer_.get();
  const std::uint8_t* const removedBits = s.removedBits_.get();
  const std::size_t limit = s.end_ - 1;
  const FilterSettings filter = s.Filter();
  const auto maxCut = static_cast<std::size_t>(
      std::clamp<int>(filter.maxLength, 0, static_cast<int>(ShortString::kCapacity)));
  // Cut to nothing, every word is empty and passed over.
  const std::size_t minLength =
      maxCut == 0 ? Scanner::kNone : static_cast<std::size_t>(std::max<int>(filter.minLength, 0));
  const CommonWordSet* const commonSet = s.ActiveCommonSet();
  // No word could be passed over: each has a first byte, which is normal.
  const bool everyWordAccepted = commonSet == nullptr && minLength <= 1;
  const KeyMaker makeKey;
  const std::int64_t shift = s.shift_;
  std::size_t base = s.scanBase_;
  std::uint64_t starts = s.scanStarts_, stops = s.scanStops_;
  std::size_t pending = s.scanPending_;
  unsigned carry = s.scanCarry_;
  const auto stopAt = [&](std::size_t stop) {
    caller = sink;
    s.scanBase_ = base;
    s.scanStarts_ = starts;
    s.scanStops_ = stops;
    s.scanPending_ = pending;
    s.scanCarry_ = carry;
    s.Visit(stop);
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
      const auto at = static_cast<unsigned>(std::countr_zero(stops));
      stops &= stops - 1;
      const std::uint64_t startBits = starts & ((std::uint64_t{1} << at) - 1);
      starts ^= startBits;
      const std::size_t start =
          startBits != 0 ? base + static_cast<std::size_t>(std::countr_zero(startBits)) : pending;
      const std::size_t stop = base + at;
      if (stop >= limit) [[unlikely]] {
        caller = sink;
        pos = start;
        s.scanBase_ = Scanner::kNone;
        return false;
      }
      const std::size_t rawLength = stop - start;
      const std::size_t cut = std::min(rawLength, maxCut);
      const WordSpan span{shift + static_cast<std::int64_t>(start),
                          shift + static_cast<std::int64_t>(stop)};

      // Filter: a word cut to 15 bytes or fewer, with nothing to remove
      // but a run at its end, goes through without a branch on its bytes.
      if (cut <= kShortKeyLength) [[likely]] {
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
      if (Accept(buf + start, static_cast<std::int64_t>(rawLength), filter, s.tables_, commonSet,
                 word) &&
          sink.Take(stop, span, word))
        return stopAt(stop);
    }

    // Next block: a start left over is a word that goes on into it.
    if (starts != 0) pending = base + static_cast<std::size_t>(std::countr_zero(starts));
    base += 64;
    if (base >= limit) {
      caller = sink;
      pos = (carry & kCarryWord) != 0 ? pending : limit;
      s.scanBase_ = Scanner::kNone;
      return false;
    }
    const BlockWords w = ScanBlock(s, base, 0, carry);
    starts = w.starts;
    stops = w.stops;
  }
}

// Gives `sink` accepted words until it has had enough (true) or the source
// is exhausted (false). Never inlined into ScanBulk's try block: there
// the sink would have to stay in memory at every call that may throw.
template <WordSink Sink>
[[gnu::noinline]] bool Scan(Scanner& s, Sink& sink) {
  if (s.eof_ || !s.buffer_) {
    s.NextChar();
    return false;
  }
  s.RefreshCommonSet();
  std::size_t pos = static_cast<std::size_t>(s.cursor_ + 1);
  for (;;) {
    if (s.wordStart_ == Scanner::kNone && s.end_ != 0 && pos < s.end_ - 1 &&
        ScanBlocks(s, pos, sink))
      return true;
    s.scanBase_ = Scanner::kNone;  // the byte loops move on from `pos` alone
    Scanner::RawWord raw;
    switch (s.ByteWord(pos, raw)) {
      case Scanner::Step::kWord: {
        ShortString& word = sink.Scratch();
        if (Accept(raw.bytes, raw.length, s.Filter(), s.tables_, s.ActiveCommonSet(), word) &&
            sink.Take(static_cast<std::size_t>(s.cursor_), {s.wordOffset_, s.shift_ + s.cursor_},
                      word))
          return true;
        break;
      }
      case Scanner::Step::kExhausted:
        s.Exhaust();
        return false;
      case Scanner::Step::kNoWordYet:
        break;
    }
  }
}

// A bulk call keeps the words it has taken when a read fails; the error
// waits for the next call, as a stream keeps the bytes it has read.
template <BulkSink Sink>
void ScanBulk(Scanner& s, Sink& sink) {
  s.RaisePendingError();
  s.DropLookAhead();  // words queued for NextWord are found again
  try {
    Scan(s, sink);
  } catch (...) {
    if (!sink.Taken()) throw;
    s.pendingError_ = std::current_exception();
  }
}

bool FillQueue(Scanner& s) {
  s.queueNext_ = s.queueSize_ = 0;
  if (s.eof_ || !s.buffer_ || s.wordStart_ != Scanner::kNone || s.end_ == 0) return false;
  s.RefreshCommonSet();
  std::size_t pos = static_cast<std::size_t>(s.cursor_ + 1);
  if (pos >= s.end_ - 1) return false;
  WordQueue queue(s);
  ScanBlocks(s, pos, queue);
  s.queueSize_ = queue.size();
  s.queueFilter_ = s.CurrentFilter();
  return s.queueSize_ != 0;
}

bool NextWord(Scanner& s, ShortString& word) {
  OneWord sink(word, s.lastSpan_);
  return Scan(s, sink);
}

std::size_t ReadWords(Scanner& s, char* out, std::size_t size, char separator) {
  ShortString scratch;
  WordText sink(out, size, separator, scratch);
  ScanBulk(s, sink);
  return static_cast<std::size_t>(sink.end() - out);
}

std::int64_t SkipWords(Scanner& s, std::int64_t count) {
  ShortString scratch;
  WordCount sink(count, scratch);
  ScanBulk(s, sink);
  return sink.count();
}

std::size_t ReadSpans(Scanner& s, WordRecord* records, std::size_t count, char* text,
                      std::size_t size) {
  ShortString scratch;
  SpanText sink(records, count, text, size, scratch);
  ScanBulk(s, sink);
  return static_cast<std::size_t>(sink.end() - records);
}

std::size_t ReadPackedWords(Scanner& s, std::uint8_t* lengths, std::size_t count, char* text,
                            std::size_t size) {
  ShortString scratch;
  PackedText sink(lengths, count, text, size, scratch);
  ScanBulk(s, sink);
  return static_cast<std::size_t>(sink.end() - lengths);
}

}  // namespace

constexpr ScanKind kScan = {FillQueue, NextWord, ReadWords, SkipWords, ReadSpans, ReadPackedWords};

}  // namespace lexmill::detail::LEXMILL_SCAN_KIND
