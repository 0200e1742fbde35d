// The block scan of the UTF-8 mode over a block that holds a byte beyond
// ASCII: its bytes classed so that the block scan's rule over bytes is the
// rule over code points, with ill-formed sequences counted.
//
// Everything here is inlined where it is used, so that each build of the
// scan (see scan.h) has its own copy for its processors.
#ifndef LEXMILL_SRC_CODE_POINT_BLOCKS_H_
#define LEXMILL_SRC_CODE_POINT_BLOCKS_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "boundaries.h"
#include "bytes.h"
#include "classify.h"
#include "code_points.h"
#include "source.h"

namespace lexmill::detail {

// What a block leaves the next: how many of the next block's first bytes
// end a character begun in it (0 to 3), and that character's classes.
struct CodePointCarry {
  unsigned bytes = 0;
  std::uint8_t classes = 0;
};

// Sets the classes `k` of a character on bytes `span` of a block, its last
// byte `last`: a normal or insignificant character on all of them, a
// significant one on its last alone, its others insignificant. Those go on
// with a word whatever follows them, so that the last decides as a
// significant byte would; the word's end is then put back at the
// character's first byte (DelimiterStart).
LEXMILL_ALWAYS_INLINE void MarkCharacter(BlockMasks& m, std::uint64_t span, std::uint64_t last,
                                         std::uint8_t k) {
  if ((k & kNormal) != 0) m.bits[0] |= span;
  if ((k & kInsignificant) != 0) m.bits[2] |= span;
  if ((k & kSignificant) != 0 && (k & (kNormal | kInsignificant)) == 0) {
    m.bits[2] |= span & ~last;
    m.bits[1] |= last;
  }
}

// The classes of a block's two-byte characters, a bit at each one's first
// byte: normal, significant, insignificant, and with any of the traits a
// word must be folded whole for.
struct PairClasses {
  std::uint64_t normal, significant, insignificant, folds;
};

// Few pairs are looked up one at a time, a few instructions each and no
// branch on their classes.
LEXMILL_ALWAYS_INLINE PairClasses ClassPairsOneByOne(const std::uint8_t* block, std::uint64_t pairs,
                                                     const CodePointClasses& classes,
                                                     std::uint8_t plainTraits) {
  PairClasses c{0, 0, 0, 0};
  while (pairs != 0) {
    const auto at = static_cast<unsigned>(std::countr_zero(pairs));
    pairs &= pairs - 1;
    const std::uint64_t k = classes.TwoByteRow(block[at])[block[at + 1] & 0x3Fu];
    c.normal |= (k & kNormal) << at;
    c.insignificant |= (k >> 2 & 1) << at;
    c.significant |= (k >> 1 & 1) << at;
    c.folds |= static_cast<std::uint64_t>((k & plainTraits) != 0) << at;
  }
  return c;
}

#if defined(__AVX2__)
// Below this many pairs a block's are looked up one at a time: the rows
// cost a fixed share of a block for each first byte. Past the most rows,
// the pairs left are too: a block that mixes many scripts is rare prose.
constexpr int kFewestPairsByRows = 12;
constexpr int kMostRows = 4;

// Many pairs, as in a block of Cyrillic or Greek, are looked up for the
// whole block at once, a row of the two-byte table (CodePointClasses::
// TwoByteRow) for each first byte the pairs hold, most often one or two:
// the row's 64 classes are four shuffles' tables, picked by the low six
// bits of each byte's follower.
LEXMILL_ALWAYS_INLINE PairClasses ClassPairsByRows(const std::uint8_t* block, std::uint64_t pairs,
                                                   const CodePointClasses& classes,
                                                   std::uint8_t plainTraits) {
  __m256i leads[2], seconds[2], pick16[2], pick32[2], k[2];
  for (std::size_t half = 0; half < 2; ++half) {
    leads[half] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * half));
    // The block's byte after it is readable.
    seconds[half] = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 1 + 32 * half)),
        _mm256_set1_epi8(0x3F));
    // Bits 4 and 5 of the follower at the top of each byte, where a blend
    // reads its choice; a shift of 16-bit lanes moves nothing else there.
    pick16[half] = _mm256_slli_epi16(seconds[half], 3);
    pick32[half] = _mm256_slli_epi16(seconds[half], 2);
    k[half] = _mm256_setzero_si256();
  }
  std::uint64_t left = pairs;
  for (int rows = 0; left != 0 && rows < kMostRows; ++rows) {
    const std::uint8_t lead = block[std::countr_zero(left)];
    const std::uint8_t* row = classes.TwoByteRow(lead);
    const auto quarter = [row](std::size_t q) LEXMILL_LAMBDA_ALWAYS_INLINE {
      return _mm256_broadcastsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * q)));
    };
    const __m256i q0 = quarter(0), q1 = quarter(1), q2 = quarter(2), q3 = quarter(3);
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(lead));
    std::uint64_t same = 0;
    for (std::size_t half = 0; half < 2; ++half) {
      const __m256i s = seconds[half];
      const __m256i low =
          _mm256_blendv_epi8(_mm256_shuffle_epi8(q0, s), _mm256_shuffle_epi8(q1, s), pick16[half]);
      const __m256i high =
          _mm256_blendv_epi8(_mm256_shuffle_epi8(q2, s), _mm256_shuffle_epi8(q3, s), pick16[half]);
      const __m256i isLead = _mm256_cmpeq_epi8(leads[half], wanted);
      k[half] = _mm256_blendv_epi8(k[half], _mm256_blendv_epi8(low, high, pick32[half]), isLead);
      same |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(isLead))}
              << (32 * half);
    }
    left &= ~same;
  }
  // Each class bit moved to the top of its byte, where the mask reads it.
  const auto bits = [&k](auto top) LEXMILL_LAMBDA_ALWAYS_INLINE {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(top(k[0])))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(top(k[1])))} << 32;
  };
  const __m256i traits = _mm256_set1_epi8(static_cast<char>(plainTraits));
  const std::uint64_t done = pairs & ~left;
  PairClasses c{
      bits([](__m256i v) LEXMILL_LAMBDA_ALWAYS_INLINE { return _mm256_slli_epi16(v, 7); }) & done,
      bits([](__m256i v) LEXMILL_LAMBDA_ALWAYS_INLINE { return _mm256_slli_epi16(v, 6); }) & done,
      bits([](__m256i v) LEXMILL_LAMBDA_ALWAYS_INLINE { return _mm256_slli_epi16(v, 5); }) & done,
      ~bits([&traits](__m256i v) LEXMILL_LAMBDA_ALWAYS_INLINE {
        return _mm256_cmpeq_epi8(_mm256_and_si256(v, traits), _mm256_setzero_si256());
      }) & done,
  };
  if (left != 0) [[unlikely]] {
    const PairClasses rest = ClassPairsOneByOne(block, left, classes, plainTraits);
    c.normal |= rest.normal;
    c.significant |= rest.significant;
    c.insignificant |= rest.insignificant;
    c.folds |= rest.folds;
  }
  return c;
}
#endif

// The classes of the two-byte characters at `pairs`, each of whose two
// bytes lies in the block.
LEXMILL_ALWAYS_INLINE PairClasses ClassPairs(const std::uint8_t* block, std::uint64_t pairs,
                                             const CodePointClasses& classes,
                                             std::uint8_t plainTraits) {
#if defined(__AVX2__)
  if (std::popcount(pairs) >= kFewestPairsByRows)
    return ClassPairsByRows(block, pairs, classes, plainTraits);
#endif
  return ClassPairsOneByOne(block, pairs, classes, plainTraits);
}

// The words of the 64 bytes from `base`, from byte `from` on, in the UTF-8
// mode, for a block that holds a byte beyond ASCII or is followed by one.
// ASCII bytes are classed by the byte tables, and every other sequence
// decoded (`bytes` tells which are which); `note` is
// told of each ill-formed one, by its offset in the block and its length.
// `special` gets a bit at the first byte of each character with any of
// `plainTraits`, which a word must be folded whole for.
template <typename Classify, typename Note>
LEXMILL_ALWAYS_INLINE BlockWords ScanCodePointBlock(
    const Source& source, const ClassTables& tables, Classify classify,
    const CodePointClasses& classes, std::size_t base, unsigned from, const Utf8Bytes& bytes,
    std::uint8_t plainTraits, unsigned& carry, CodePointCarry& characters, std::uint64_t& removed,
    std::uint64_t& special, Note note) {
  const std::uint8_t* block = source.Bytes() + base;
  const bool more = source.Reading();
  // The bytes a sequence may be decoded from: the held ones, before the
  // closing NUL once the source has no more.
  const std::size_t avail = source.End() - (more ? 0 : 1) - base;
  BlockMasks m = classify(block, tables);
  special = 0;
  std::uint64_t todo = bytes.high & ~std::uint64_t{0} << from;
  // The first bytes end a character begun in the block before.
  if (characters.bytes != 0) {
    const std::uint64_t span = (std::uint64_t{1} << characters.bytes) - 1;
    MarkCharacter(m, span, std::uint64_t{1} << (characters.bytes - 1), characters.classes);
    todo &= ~span;
  }
  characters = {};
  // Characters of two bytes, the most of most scripts, classed with no
  // branch on their classes: those whose both bytes lie in the block and
  // are held.
  const std::uint64_t heldBytes = avail >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << avail) - 1;
  std::uint64_t pairs = bytes.twoByteLeads & todo & (bytes.continuations >> 1) & (heldBytes >> 1) &
                        ~(std::uint64_t{1} << 63);
  todo &= ~(pairs | pairs << 1);
  const PairClasses paired = ClassPairs(block, pairs, classes, plainTraits);
  // A class of the first byte's on both, a significant one's on the second
  // alone, where neither normal nor insignificant goes with it.
  const std::uint64_t significant = paired.significant & ~(paired.normal | paired.insignificant);
  m.bits[0] |= paired.normal | paired.normal << 1;
  m.bits[2] |= paired.insignificant | paired.insignificant << 1 | significant;
  m.bits[1] |= significant << 1;
  special |= paired.folds;
  while (todo != 0) {
    const auto at = static_cast<unsigned>(std::countr_zero(todo));
    if (at >= avail) break;
    const Decoded d = DecodeUtf8(block + at, avail - at, more);
    if (d.codePoint == Decoded::kCutShort) break;  // at the held bytes' end: not decided here
    const unsigned end = at + d.length;
    const std::uint64_t span =
        (end >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1) & ~std::uint64_t{0} << at;
    todo &= ~span;
    if (d.codePoint == Decoded::kIllFormed) {
      note(at, d.length);
      continue;
    }
    const std::uint8_t k = classes.Of(d.codePoint);
    if ((k & plainTraits) != 0) special |= std::uint64_t{1} << at;
    if (end > 64) {
      characters = {end - 64, k};
      MarkCharacter(m, span, 0, k);
    } else {
      MarkCharacter(m, span, std::uint64_t{1} << (end - 1), k);
    }
  }
  // Whether the next block begins with a normal character: the rest of
  // one begun here, or one of its own.
  bool nextNormal;
  if (characters.bytes != 0) {
    nextNormal = (characters.classes & kNormal) != 0;
  } else {
    const std::uint8_t next = block[64];
    if (next < 0x80 || avail <= 64) {
      nextNormal = (tables.classes[next] & kNormal) != 0;
    } else {
      const Decoded d = DecodeUtf8(block + 64, avail - 64, more);
      nextNormal = d.codePoint < Decoded::kCutShort && (classes.Of(d.codePoint) & kNormal) != 0;
    }
  }
  return WordsOfBlock(m, nextNormal, DecidedBytes(source, base, from), carry, removed);
}

// Where the word whose delimiter the block scan put at `stop` (a byte of
// `buf`, which holds `held` bytes from it on) ends: its delimiter's first
// byte. That is `stop`, but for a significant character of several bytes
// that no normal one follows, whose last byte the scan stops at; a stray
// continuation byte stands alone.
LEXMILL_ALWAYS_INLINE std::size_t DelimiterStart(const std::uint8_t* buf, std::size_t stop) {
  if ((buf[stop] & 0xC0) != 0x80) return stop;
  std::size_t lead = stop;
  while (lead > 0 && stop - lead < 3 && (buf[lead] & 0xC0) == 0x80) --lead;
  if (buf[lead] < 0xC0) return stop;
  const Decoded d = DecodeUtf8(buf + lead, stop + 1 - lead, false);
  return d.codePoint < Decoded::kCutShort && d.length == stop + 1 - lead ? lead : stop;
}

// The first held byte the block scan of the UTF-8 mode may not decide. In
// the byte mode that is the last held byte, whose own class is known but
// not its follower's. Here a sequence may reach that byte from before it,
// and the loops decode it whole: it starts there. And a sequence may be
// cut short by the held bytes' end, whose class is then not known, nor,
// should it be significant, whether the character before it goes on with
// a word: that one starts there too.
LEXMILL_ALWAYS_INLINE std::size_t UndecidedFrom(const Source& source, const ClassTables& tables,
                                                const CodePointClasses& classes) {
  const std::uint8_t* buf = source.Bytes();
  const bool more = source.Reading();
  const std::size_t last = source.End() - 1;
  std::size_t lead = last;
  while (lead > 0 && last - lead < 3 && (buf[lead] & 0xC0) == 0x80) --lead;
  if (buf[lead] < 0xC0) return last;  // ASCII, or a stray continuation byte
  const Decoded d = DecodeUtf8(buf + lead, source.End() - lead, more);
  if (lead + d.length <= last) return last;  // a sequence that ends before it
  if (d.codePoint != Decoded::kCutShort || lead == 0) return lead;
  // The character before the cut one, when it is significant.
  std::size_t before = lead - 1;
  std::uint8_t k;
  if (buf[before] < 0x80) {
    k = tables.classes[buf[before]];
  } else {
    while (before > 0 && lead - before < 4 && (buf[before] & 0xC0) == 0x80) --before;
    const Decoded c = DecodeUtf8(buf + before, lead - before, false);
    if (c.codePoint >= Decoded::kCutShort || before + c.length != lead) return lead;
    k = classes.Of(c.codePoint);
  }
  return (k & kSignificant) != 0 && (k & (kNormal | kInsignificant)) == 0 ? before : lead;
}

// Folds the `rawLength` bytes of a word at `word` (well-formed UTF-8) into
// `folded` as the code-point loops fold the words they take, its first
// `maxLength` code points; returns its code points.
LEXMILL_ALWAYS_INLINE std::int64_t FoldHeldWord(const std::uint8_t* word, std::size_t rawLength,
                                                int maxLength, const ClassTables& tables,
                                                const CodePointClasses& classes,
                                                FoldedWord& folded) {
  folded.Start(maxLength < 255 ? maxLength : 255);
  FoldedWord::Appender out(folded);
  const FoldingTable& folds = classes.Folds();
  std::int64_t n = 0;
  for (std::size_t at = 0; at < rawLength; ++n) {
    const std::uint8_t b = word[at];
    if (b < 0x80) {
      out.AddAscii(n, b, tables.classes[b]);
      ++at;
      continue;
    }
    const Decoded d = DecodeWellFormedUtf8(word + at);
    out.Add(n, word + at, d.length, d.codePoint, classes.Of(d.codePoint), folds);
    at += d.length;
  }
  out.Commit(folded);
  return n;
}

// Whether any of the `length` bytes at `bytes` is beyond ASCII.
LEXMILL_ALWAYS_INLINE bool AnyBeyondAscii(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t high = 0;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) high |= LoadLittle64(bytes + at);
  for (; at < length; ++at) high |= bytes[at];
  return (high & 0x8080808080808080u) != 0;
}

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_CODE_POINT_BLOCKS_H_
