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

// What the short way through a block (below) takes its words under: the
// filter as the block scan holds it, and a lowered copy of the block.
struct ShortWay {
  std::size_t maxCut;     // MAX_WORD_LENGTH, clamped to a word's bounds
  std::size_t minLength;  // Source::kNone when every word is cut to nothing
  const CommonWordSet* common;
  std::size_t longWords;                    // a word kept to more bytes goes the long way
  std::uint8_t* lowered;                    // 64 bytes and a key's after them
  std::size_t loweredBase = Source::kNone;  // the block they hold
};

// How the short way looks its words up in the common-word set: not at
// all, in the buckets, or in the buckets and then, for a key they do not
// hold, further.
enum class CommonLookup { kNone, kBuckets, kOverflowed };

// What of the filter a block's words can fail, told apart before its
// loop: a minimum length no word may fall short of (one byte or code
// point, which every word has), and a bound on a kept word that none
// passes (a count's, where no longer word can be common).
struct ShortChecks {
  bool minLength, longWords;
};

// The short way's words of the block at `base`, one after the other.
template <bool kUtf8, CommonLookup kLookup, ShortChecks kChecks, WordSink Sink>
LEXMILL_STAGE_INLINE bool TakeShortWords(std::size_t base, std::int64_t shift,
                                         std::uint64_t& startsLeft, std::uint64_t& stopsLeft,
                                         std::uint64_t keptEnds, std::uint64_t continuations,
                                         const ShortWay& way, Sink& caller) {
  // In registers, for the words of the block: what a reference reaches
  // may stay in memory, a store and a load a word.
  Sink sink = caller;
  std::uint64_t starts = startsLeft, stops = stopsLeft;
  [[maybe_unused]] CommonWordSet::Buckets buckets{};
  if constexpr (kLookup != CommonLookup::kNone) buckets = way.common->ShortKeys();
  bool stopped = false;
  do {
    // Both non-zero: the stop's word starts in the block.
    const auto stop = static_cast<unsigned>(__builtin_ctzll(stops));
    const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
    const std::size_t rawLength = stop - start;
    std::size_t units = rawLength;
    std::size_t cutAt = way.maxCut;
    if constexpr (kUtf8) {
      const auto codePoints = [&]() LEXMILL_LAMBDA_STAGE_INLINE {
        return rawLength - static_cast<std::size_t>(std::popcount(
                               continuations >> start & ((std::uint64_t{1} << rawLength) - 1)));
      };
      if constexpr (kChecks.minLength) units = codePoints();
      // A word beyond ASCII is whole within the cut, or folded whole; one
      // of ASCII is cut in bytes. Only a word longer in bytes than the cut
      // needs telling which: no branch on a word's script otherwise, where
      // words beyond ASCII and words within it mix with no pattern.
      if (rawLength > way.maxCut) [[unlikely]] {
        units = codePoints();
        if (units != rawLength) {
          if (units > way.maxCut) {
            stopped = true;
            break;
          }
          cutAt = kMaskedLengths;
        }
      }
    }
    // The stop is among the ends, so that they are not all zero past the start.
    const std::size_t kept =
        std::min(static_cast<std::size_t>(__builtin_ctzll(keptEnds >> start)), cutAt);
    if (kChecks.longWords && kept > way.longWords) [[unlikely]] {
      stopped = true;
      break;
    }
    stops &= stops - 1;
    starts &= starts - 1;
    const ShortKey key = KeyOfLowered(way.lowered + start, kept);
    bool common = false;
    if constexpr (kLookup == CommonLookup::kBuckets) common = buckets.Hold(key);
    if constexpr (kLookup == CommonLookup::kOverflowed) common = way.common->ContainsShort(key);
    const std::size_t at = base + stop;
    const WordSpan span{shift + static_cast<std::int64_t>(base + start),
                        shift + static_cast<std::int64_t>(at)};
    const bool longEnough = !kChecks.minLength || units >= way.minLength;
    static_cast<void>(sink.Take(at, span, key, kept, longEnough & !common));
  } while (stops != 0);
  caller = sink;
  startsLeft = starts;
  stopsLeft = stops;
  return stopped;
}

// The short way through a block, the 64 bytes from `base`, all of them
// decided: its words from the one at the lowest of `stops` on, which
// starts in the block, to its last, taken one after the other with no
// branch on their bytes, nor on the filter's answer, nor on the sink's,
// which has room for them all. Each goes on from the next start and stop,
// which it clears. Its filter is Accept's: its raw length in code points
// (`continuations`: the bytes that continue a character) at least
// `minLength`, its bytes before the first one removed (every such run
// ends the word here) cut to `maxCut`, lowered, and found in no common
// word set. Leaves the block to the one at a time when some byte beyond
// ASCII stops a word or must be folded (`high`, `special`), when a
// removed byte is followed by a kept one, or when the sink has no room;
// and stops at a word kept to more than `longWords` bytes, true, or one
// beyond ASCII cut inside, which the one at a time takes.
template <bool kUtf8, WordSink Sink>
LEXMILL_STAGE_INLINE bool TakeWithinBlock(Scanner& s, std::size_t base, std::uint64_t& starts,
                                          std::uint64_t& stops, std::uint64_t high,
                                          std::uint64_t continuations, std::uint64_t special,
                                          ShortWay& way, Sink& sink) {
  Source& source = s.source();
  const std::uint64_t lastStop = std::uint64_t{1} << (63 - std::countl_zero(stops));
  const std::uint64_t words = (lastStop - 1) & ~((starts & (0 - starts)) - 1);
  const std::uint64_t removed = LoadLittle64(s.blocks().RemovedBits() + base / 8) & words;
  if ((removed & ~((removed | stops) >> 1)) != 0) return false;
  if constexpr (kUtf8) {
    if (((high & stops) | (special & words)) != 0) return false;
  }
  if (static_cast<std::size_t>(std::popcount(stops)) > sink.Room()) return false;
  if (way.loweredBase != base) {
    LowerBlock(source.Bytes() + base, way.lowered);
    way.loweredBase = base;
  }
  const std::uint64_t keptEnds = removed | stops;
  const std::int64_t shift = source.Shift();
  // Words with no byte that continues a character are measured in bytes,
  // as the byte mode measures them.
  const auto take = [&]<bool kCodePoints, CommonLookup kLookup>() LEXMILL_LAMBDA_STAGE_INLINE {
    const bool minLength = way.minLength > 1, longWords = way.longWords < kMaskedLengths - 1;
    const auto with = [&]<ShortChecks kChecks>() LEXMILL_LAMBDA_STAGE_INLINE {
      return TakeShortWords<kCodePoints, kLookup, kChecks>(base, shift, starts, stops, keptEnds,
                                                           continuations, way, sink);
    };
    if (minLength)
      return longWords ? with.template operator()<ShortChecks{true, true}>()
                       : with.template operator()<ShortChecks{true, false}>();
    return longWords ? with.template operator()<ShortChecks{false, true}>()
                     : with.template operator()<ShortChecks{false, false}>();
  };
  const auto lookUp = [&]<bool kCodePoints>() LEXMILL_LAMBDA_STAGE_INLINE {
    if (way.common == nullptr) return take.template operator()<kCodePoints, CommonLookup::kNone>();
    if (!way.common->Overflowed())
      return take.template operator()<kCodePoints, CommonLookup::kBuckets>();
    return take.template operator()<kCodePoints, CommonLookup::kOverflowed>();
  };
  if constexpr (kUtf8) {
    if ((continuations & words) != 0) return lookUp.template operator()<true>();
  }
  return lookUp.template operator()<false>();
}

// The word that goes on into the block at `base` from `pending`, in an
// earlier block, to the lowest of `stops`: taken as the short way takes
// its words, when its bytes before the cut are ASCII with nothing removed
// but a run at its end; otherwise left to the one at a time.
enum class Carried { kLeft, kTaken, kEnough };
template <bool kUtf8, WordSink Sink>
LEXMILL_STAGE_INLINE Carried TakeCarriedWord(Scanner& s, std::size_t base, std::size_t pending,
                                             std::uint64_t stops, std::uint64_t high,
                                             std::size_t pendingContinuations, bool pendingSpecial,
                                             const ShortWay& way, const KeyMaker& makeKey,
                                             Sink& sink) {
  Source& source = s.source();
  const auto bit = static_cast<unsigned>(__builtin_ctzll(stops));
  if constexpr (kUtf8) {
    if ((pendingContinuations != 0) | pendingSpecial |
        ((high & ((std::uint64_t{2} << bit) - 1)) != 0))
      return Carried::kLeft;
  }
  const std::size_t stop = base + bit;
  const std::size_t rawLength = stop - pending;
  const std::size_t cut = std::min(rawLength, way.maxCut);
  if (cut > kLongestKeyedWord) return Carried::kLeft;
  const std::uint64_t cutBits = (std::uint64_t{1} << cut) - 1;
  const std::uint64_t dropped =
      LoadLittle64(s.blocks().RemovedBits() + pending / 8) >> (pending % 8) & cutBits;
  const auto kept = std::min(static_cast<std::size_t>(std::countr_zero(dropped)), cut);
  if ((dropped | ((std::uint64_t{1} << kept) - 1)) != cutBits) return Carried::kLeft;
  const ShortKey key = makeKey(source.Bytes() + pending, kept);
  const bool common = way.common != nullptr && way.common->ContainsShort(key);
  const std::int64_t shift = source.Shift();
  const WordSpan span{shift + static_cast<std::int64_t>(pending),
                      shift + static_cast<std::int64_t>(stop)};
  return sink.Take(stop, span, key, kept, (rawLength >= way.minLength) & !common) ? Carried::kEnough
                                                                                  : Carried::kTaken;
}

// Which blocks a run of the block scan takes: every block of the byte
// mode; in the UTF-8 mode, a run of blocks all ASCII, as the byte mode
// takes them, or the blocks of any other text.
enum class BlockRun { kBytes, kAscii, kUtf8 };

// Where a run of the block scan ends: the sink has had enough, the byte
// loops take over, or the next block is the other run's.
enum class RunEnd { kEnough, kLoops, kOtherRun };

// Whether the blocks from `base` on, four of them or those before `limit`,
// and the byte after them, are all ASCII: a run worth handing to the
// ASCII run's loop.
LEXMILL_STAGE_INLINE bool AsciiRunAhead(const std::uint8_t* buf, std::size_t base,
                                        std::size_t limit) {
  for (std::size_t at = base; at < limit && at < base + std::size_t{4} * 64; at += 64)
    if (BeyondAscii(buf + at, 0)) return false;
  return true;
}

// Takes the words that end before the last held byte (and start before
// the range's stop), a block at a time, from `pos` on (outside a word) or
// from where the last call stopped, and hands each accepted one to
// `sink`. kEnough when the sink has had enough, with the cursor on that
// word's delimiter (its last byte); kLoops with `pos` where the byte loops
// take over: the first byte of a word that reaches the last held byte or
// the stop, or that byte. In the UTF-8 mode a block that holds a byte
// beyond ASCII, or whose next byte is one, has its characters decoded
// (code_point_blocks.h), and a word beyond ASCII is folded whole; a run
// ends with kOtherRun where the text changes to the other run's, its
// state saved for that run to go on from.
template <BlockRun kRun, WordSink Sink>
LEXMILL_STAGE_INLINE RunEnd ScanBlocks(Scanner& s, const FilterSettings& filter, std::size_t& pos,
                                       Sink& caller) {
  constexpr bool kUtf8 = kRun == BlockRun::kUtf8;
  Sink sink = caller;  // a local the compiler can keep in registers
  Source& source = s.source();
  const ClassTables& tables = s.tables();
#ifdef LEXMILL_SCAN_CLASSIFIES_AVX2
  // The only classifier this build runs with.
  const VectorClasses vectorClasses(tables);
  const auto classify = [&vectorClasses](const std::uint8_t* block, const ClassTables&)
                            LEXMILL_LAMBDA_STAGE_INLINE { return vectorClasses(block); };
#else
  const Classifier classify = s.classify();
#endif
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
                             CodePointCarry& characters) LEXMILL_LAMBDA_STAGE_INLINE {
    if constexpr (kUtf8) {
      high = 0;
      continuations = 0;
      special = 0;
      // An ASCII block is the byte mode's: one look at its bytes tells.
      if (characters.bytes != 0 || BeyondAscii(buf + base, from)) {
        const Utf8Bytes bytes = Utf8BytesOf(buf + base);
        high = bytes.high & ~std::uint64_t{0} << from;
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
  if constexpr (kRun != BlockRun::kBytes)
    limit = std::min(limit, UndecidedFrom(source, tables, s.codePoints()));
  const auto maxCut = static_cast<std::size_t>(
      std::clamp<int>(filter.maxLength, 0, static_cast<int>(ShortString::kCapacity)));
  // Cut to nothing, every word is empty and passed over.
  const std::size_t minLength =
      maxCut == 0 ? Source::kNone : static_cast<std::size_t>(std::max<int>(filter.minLength, 0));
  const CommonWordSet* const commonSet = filter.common;
  // No word could be passed over: each has a first byte, which is normal.
  // Stripped of its diacritics, a word of marks alone is empty, and is.
  bool everyWordAccepted = commonSet == nullptr && minLength <= 1;
  if constexpr (kUtf8) everyWordAccepted = everyWordAccepted && !s.StripsDiacritics();
  const KeyMaker makeKey;
  // A count needs no word's bytes, and a word longer than any key is in
  // no set.
  alignas(32) std::uint8_t lowered[64 + kShortKeyBytes];
  ShortWay shortWay{maxCut, minLength, commonSet,
                    CountingSink<Sink> && (commonSet == nullptr || !commonSet->HasLongKeys())
                        ? kMaskedLengths - 1
                        : kLongestKeyedWord,
                    lowered};
  std::size_t base = at.base;
  std::uint64_t starts = at.starts, stops = at.stops;
  std::size_t pending = at.pending;
  unsigned carry = at.carry;
  const auto stopAt = [&](std::size_t last) {
    caller = sink;
    blocks.Save({base, starts, stops, pending, carry, characters.bytes, characters.classes, high,
                 continuations, special, pendingContinuations, pendingSpecial});
    source.Visit(last);
    return RunEnd::kEnough;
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
    // the first, in an earlier one. The words that lie within the block
    // go the short way below when they can, the others one at a time.
    bool tryShortWay = base + 64 <= limit;
    while (stops != 0) {
      if (tryShortWay) {
        if ((starts & ((stops & (0 - stops)) - 1)) == 0) {
          const Carried carried =
              TakeCarriedWord<kUtf8>(s, base, pending, stops, high, pendingContinuations,
                                     pendingSpecial, shortWay, makeKey, sink);
          if (carried != Carried::kLeft) {
            const std::size_t last = base + static_cast<std::size_t>(std::countr_zero(stops));
            stops &= stops - 1;
            if (carried == Carried::kEnough) return stopAt(last);
            continue;
          }
        } else {
          tryShortWay = false;
          if (TakeWithinBlock<kUtf8>(s, base, starts, stops, high, continuations, special, shortWay,
                                     sink) &&
              stops != 0)
            tryShortWay = true;  // a word the short way does not take, taken below
          if (stops == 0) break;
        }
      }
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
        return RunEnd::kLoops;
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
      // Which of the word's first 57 bytes or more are removed, in one load.
      const std::uint64_t removedFromStart = LoadLittle64(removedBits + start / 8) >> (start % 8);

      // Filter: a word cut to a short key's length or less, with nothing
      // to remove but a run at its end, goes through without a branch on
      // its bytes.
      if (cut <= kLongestKeyedWord) [[likely]] {
        const std::uint64_t cutBits = (std::uint64_t{1} << cut) - 1;
        const std::uint64_t dropped = removedFromStart & cutBits;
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
        // A plain word beyond ASCII, whole: its length counted in code
        // points. A list of ASCII words holds none such.
        if (units != rawLength) {
          if (units < minLength) continue;
          const CommonWordSet* const common =
              commonSet != nullptr && commonSet->AsciiOnly() ? nullptr : commonSet;
          // Most have no byte to remove, and are lowered at once.
          if (rawLength <= kWholeWordBytes &&
              (removedFromStart & ((std::uint64_t{1} << rawLength) - 1)) == 0) {
            if (AcceptWhole(buf + start, rawLength, common, word) && sink.Take(last, span, word))
              return stopAt(last);
            continue;
          }
          const FilterSettings whole{0, static_cast<std::int16_t>(rawLength), common};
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
      return RunEnd::kLoops;
    }
    // The other run takes over from the block done, with no word of it
    // left but the one under way, which the ASCII run takes only when it
    // is all ASCII.
    if constexpr (kRun != BlockRun::kBytes) {
      const bool otherRun = kRun == BlockRun::kAscii
                                ? BeyondAscii(buf + base, 0)
                                : characters.bytes == 0 && pendingContinuations == 0 &&
                                      !pendingSpecial && AsciiRunAhead(buf, base, limit);
      if (otherRun) {
        caller = sink;
        blocks.Save({base - 64, 0, 0, pending, carry, characters.bytes, characters.classes, 0, 0, 0,
                     pendingContinuations, pendingSpecial});
        return RunEnd::kOtherRun;
      }
    }
    const BlockWords w = scanBlock(base, 0, carry, characters);
    starts = w.starts;
    stops = w.stops;
  }
}

// Each run of the block scan in a function of its own: in one function
// with the code-point run, the ASCII run's word loops had their masks
// kept in memory, a store and a load a word.
template <BlockRun kRun, WordSink Sink>
[[gnu::noinline]] RunEnd ScanRun(Scanner& s, const FilterSettings& filter, std::size_t& pos,
                                 Sink& sink) {
  return ScanBlocks<kRun>(s, filter, pos, sink);
}

// The block scan of the mode, as ScanBlocks: true when the sink has had
// enough. In the UTF-8 mode the runs take turns, the ASCII run's from a
// block whose bytes from where the scan goes on, and the word under way,
// are all ASCII.
template <bool kUtf8, WordSink Sink>
LEXMILL_STAGE_INLINE bool ScanAllBlocks(Scanner& s, const FilterSettings& filter, std::size_t& pos,
                                        Sink& sink) {
  if constexpr (!kUtf8) {
    return ScanRun<BlockRun::kBytes>(s, filter, pos, sink) == RunEnd::kEnough;
  } else {
    const BlockScan& blocks = s.blocks();
    bool ascii = blocks.UnderWay()
                     ? blocks.Saved().Ascii()
                     : !BeyondAscii(s.source().Bytes() + (pos & ~std::size_t{63}), pos % 64);
    for (;; ascii = !ascii) {
      const RunEnd end = ascii ? ScanRun<BlockRun::kAscii>(s, filter, pos, sink)
                               : ScanRun<BlockRun::kUtf8>(s, filter, pos, sink);
      if (end != RunEnd::kOtherRun) return end == RunEnd::kEnough;
    }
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
        ScanAllBlocks<kUtf8>(s, filter, pos, sink))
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
    ScanAllBlocks<true>(s, filter, pos, queue);
  else
    ScanAllBlocks<false>(s, filter, pos, queue);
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
