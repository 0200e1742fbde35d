// Where words start and stop.
//
// The rule: a word starts at a normal byte and goes on over normal and
// insignificant bytes, and over a significant byte that a normal byte
// follows; the first other byte is its delimiter, and the end of the
// source ends every word. Only a normal byte starts a word: the bytes
// before it (its lead-in) belong to no word.
//
// Two ways of applying it, side by side: the block scan decides a 64-byte
// block at a time with bit operations on the classifier's masks (below);
// the byte loops (ByteLoops, boundaries.cpp) take a byte at a time what
// the block scan leaves: words that reach the last held byte, and what
// goes on across a refill. boundaries.cpp also holds the rule at a range's
// start: where a word stands there, and the word it cuts through.
#ifndef LEXMILL_SRC_BOUNDARIES_H_
#define LEXMILL_SRC_BOUNDARIES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bytes.h"
#include "classify.h"
#include "source.h"

namespace lexmill::detail {

// What the byte before a block ends in, carried from one block to the next.
enum Carry : unsigned {
  kCarryRun = 1,     // a run of bytes a word may go on over
  kCarryLeadIn = 2,  // that run's lead-in: no normal byte in it yet
  kCarryWord = 4,    // a word
};

// The words of one block, as bit i for byte i.
struct BlockWords {
  std::uint64_t starts;  // first bytes
  std::uint64_t stops;   // delimiters, the first bytes after words
};

// The block scan between calls: what is left of the 64-byte block at
// Base() (kNone when no scan is under way), and a bit for each held byte
// that is an insignificant one inside a word, for the blocks it has been
// over.
class BlockScan {
 public:
  static constexpr std::size_t kNone = Source::kNone;

  // Room for the bits of `bytes` held bytes and the padding after them.
  void Reserve(std::size_t bytes) {
    if (bits_ && bitsFor_ == bytes) return;
    bits_ = std::make_unique<std::uint8_t[]>((bytes + Source::kPadding) / 8 + 8);
    bitsFor_ = bytes;
  }
  void Release() {
    bits_.reset();
    bitsFor_ = 0;
  }

  LEXMILL_ALWAYS_INLINE std::uint8_t* RemovedBits() const { return bits_.get(); }
  LEXMILL_ALWAYS_INLINE bool UnderWay() const { return base_ != kNone; }
  LEXMILL_ALWAYS_INLINE void Stop() { base_ = kNone; }

  // The state the scan left, and keeps anew when it stops for its caller.
  struct State {
    std::size_t base;
    std::uint64_t starts;  // first bytes of words not yet taken
    std::uint64_t stops;   // the delimiters after them
    std::size_t pending;   // the first byte of a word begun in an earlier block
    unsigned carry;        // what the block's last byte ends in
    // In the UTF-8 mode: the next block's first bytes that end a
    // character, and that character's classes; the block's bytes beyond
    // ASCII, those of them that continue a sequence, and the first bytes
    // of its characters a word must be folded whole for; and what the word
    // under way since an earlier block holds of those before the block.
    unsigned characters;
    std::uint8_t classes;
    std::uint64_t high, continuations, special;
    std::size_t pendingContinuations;
    bool pendingSpecial;
    // Whether what is left of the block, and the word under way, is all
    // ASCII.
    LEXMILL_ALWAYS_INLINE bool Ascii() const {
      return (characters | high | continuations | special | pendingContinuations) == 0 &&
             !pendingSpecial;
    }
  };
  LEXMILL_ALWAYS_INLINE State Saved() const {
    return {base_,
            starts_,
            stops_,
            pending_,
            carry_,
            characters_,
            classes_,
            high_,
            continuations_,
            special_,
            pendingContinuations_,
            pendingSpecial_};
  }
  LEXMILL_ALWAYS_INLINE void Save(const State& s) {
    base_ = s.base;
    starts_ = s.starts;
    stops_ = s.stops;
    pending_ = s.pending;
    carry_ = s.carry;
    characters_ = s.characters;
    classes_ = s.classes;
    high_ = s.high;
    continuations_ = s.continuations;
    special_ = s.special;
    pendingContinuations_ = s.pendingContinuations;
    pendingSpecial_ = s.pendingSpecial;
  }

 private:
  std::unique_ptr<std::uint8_t[]> bits_;
  std::size_t bitsFor_ = 0;
  std::size_t base_ = kNone;
  std::uint64_t starts_ = 0, stops_ = 0;
  std::size_t pending_ = 0;
  unsigned carry_ = 0;
  unsigned characters_ = 0;
  std::uint8_t classes_ = 0;
  std::uint64_t high_ = 0, continuations_ = 0, special_ = 0;
  std::size_t pendingContinuations_ = 0;
  bool pendingSpecial_ = false;
};

// The words of a block from its classes, `m`, where `nextNormal` tells
// whether the byte after the block starts a normal character and `valid`
// which of its bytes are decided (the others count as delimiters); its
// insignificant bytes inside words go to `removed`. `carry` tells what the
// byte before the block ended in, and is left telling the same of the
// block's last byte.
LEXMILL_ALWAYS_INLINE BlockWords WordsOfBlock(const BlockMasks& m, bool nextNormal,
                                              std::uint64_t valid, unsigned& carry,
                                              std::uint64_t& removed) {
  const std::uint64_t normal = m.bits[0];
  // A significant byte goes on only before a normal one.
  const std::uint64_t followedByNormal = normal >> 1 | std::uint64_t{nextNormal} << 63;
  const std::uint64_t run = (normal | m.bits[2] | (m.bits[1] & followedByNormal)) & valid;
  // A word starts at its run's first normal byte. Adding each run's first
  // bit to its bytes that are not normal carries through the lead-in alone.
  const std::uint64_t notNormal = run & ~normal;
  const std::uint64_t runStarts = run & ~(run << 1 | (carry & kCarryRun));
  // At most one of the two adds carries out: the 65-bit sum.
  std::uint64_t sum;
  const bool firstCarried = __builtin_add_overflow(notNormal, runStarts, &sum);
  const bool secondCarried = __builtin_add_overflow(sum, (carry & kCarryLeadIn) != 0, &sum);
  const bool carriedOut = firstCarried || secondCarried;
  const std::uint64_t word = run & ~(notNormal & ~sum);
  const std::uint64_t before = word << 1 | ((carry & kCarryWord) != 0);
  carry = static_cast<unsigned>((run >> 63) * kCarryRun | std::uint64_t{carriedOut} * kCarryLeadIn |
                                (word >> 63) * kCarryWord);
  const std::uint64_t starts = word & ~before;
  removed = m.bits[2] & word & ~starts;
  return {starts, ~word & before};
}

// The bytes of the 64 from `base` that are decided, from byte `from` on:
// those before the last held byte, which stops every run, so that a word
// that reaches it has its delimiter there and goes to the byte loops.
LEXMILL_ALWAYS_INLINE std::uint64_t DecidedBytes(const Source& source, std::size_t base,
                                                 unsigned from) {
  const std::size_t decided = source.End() - 1 - base;
  return ~std::uint64_t{0} >> (64 - std::min<std::size_t>(decided, 64)) & ~std::uint64_t{0} << from;
}

// The words of the 64 bytes from `base` (a multiple of 64 below the last
// held byte), from byte `from` on, as WordsOfBlock finds them; the
// removed bits go to the block scan's. The last byte's follower is the
// next block's first, held whenever the last is decided.
template <typename Classify>
LEXMILL_ALWAYS_INLINE BlockWords ScanBlock(const Source& source, const ClassTables& tables,
                                           Classify classify, std::uint8_t* removedBits,
                                           std::size_t base, unsigned from, unsigned& carry) {
  const std::uint8_t* buf = source.Bytes();
  const BlockMasks m = classify(buf + base, tables);
  std::uint64_t removed;
  const BlockWords w = WordsOfBlock(m, (tables.classes[buf[base + 64]] & kNormal) != 0,
                                    DecidedBytes(source, base, from), carry, removed);
  StoreLittle64(removedBits + base / 8, removed);
  return w;
}

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_BOUNDARIES_H_
