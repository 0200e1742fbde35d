// The UTF-8 mode's stage of code points: decoding with Unicode's maximal
// subparts, the classes of code points under the three lists, and what
// becomes of a word that holds any character beyond ASCII. ICU stands
// behind the tables, which are built once (the Unicode data for the
// process, the classes at AfterLoad); the scan itself calls it only to
// normalize a word whose characters need it.
#ifndef LEXMILL_SRC_CODE_POINTS_H_
#define LEXMILL_SRC_CODE_POINTS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "classify.h"
#include "lexmill/char_set.h"

namespace lexmill::detail {

// One sequence of UTF-8: a character and its bytes, or an ill-formed
// maximal subpart (Unicode's Table 3-7) of 1 to 3 bytes, or, before the
// end of the bytes at hand, the start of a sequence they cut short.
struct Decoded {
  static constexpr char32_t kIllFormed = 0xFFFFFFFF;
  static constexpr char32_t kCutShort = 0xFFFFFFFE;
  char32_t codePoint;
  unsigned length;
};

// The sequence at `p`, of the `avail` bytes there (at least 1). With
// `more`, bytes may follow them, so that a sequence they end in the middle
// of is kCutShort (with the bytes it has); otherwise it is ill-formed.
LEXMILL_ALWAYS_INLINE Decoded DecodeUtf8(const std::uint8_t* p, std::size_t avail, bool more) {
  const std::uint8_t b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  unsigned need;
  std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) low = 0xA0;   // no overlongs
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) low = 0x90;   // no overlongs
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Decoded::kIllFormed, 1};
  }
  for (unsigned i = 1; i < need; ++i) {
    if (i == avail) return {more ? Decoded::kCutShort : Decoded::kIllFormed, i};
    const std::uint8_t b = p[i];
    if (b < low || b > high) return {Decoded::kIllFormed, i};
    low = 0x80;
    high = 0xBF;
    cp = cp << 6 | (b & 0x3Fu);
  }
  return {cp, need};
}

// The character at `p` of text known to be well-formed UTF-8, such as a
// word the scan took: no checks to make, one branch for most characters.
LEXMILL_ALWAYS_INLINE Decoded DecodeWellFormedUtf8(const std::uint8_t* p) {
  const std::uint8_t b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  if (b0 < 0xE0) return {(b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu), 2};
  if (b0 < 0xF0) return {(b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu), 3};
  return {(b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu), 4};
}

// Whether `text` is all well-formed UTF-8.
bool IsUtf8(std::string_view text);

// A list of the UTF-8 mode holds code points in UTF-8, `a-b` a range of
// them under `rule`'s dashes, `\p{X}` a general category (one letter: all
// of its kind), `\\` a backslash; a backslash before anything else stands
// for itself, and a category ends no range. Bytes that are not UTF-8 and
// categories that do not exist add nothing (CodePointClasses::Build).
// Why `list` would not compile to what it says (see CharListProblem), or
// nothing: more than 255 bytes, bytes that are not UTF-8, an unknown
// category, a reversed range.
std::optional<std::string> CodePointListProblem(std::string_view list, DashRule rule);

// What a code point's entry in the class table holds: its ByteClass bits
// (classify.h) under the lists, and what the folding must do about it.
enum CodePointTrait : std::uint8_t {
  kFolds = 8,           // case folding changes it
  kNormalizes = 16,     // NFC may change a string that holds it
  kHasDiacritics = 32,  // it is a nonspacing mark or decomposes into one
  kBeyondAscii = 128,   // of a folded word or a folding: a character beyond ASCII
};

// A code point's full case folding: its UTF-8, and the traits of what it
// folds to.
struct Folding {
  std::uint8_t length;
  std::uint8_t traits;
  char bytes[14];
};

// The foldings of the code points that fold, in two levels of 128 code
// points, from Unicode's data, built once for the process.
struct FoldingTable {
  const std::uint16_t* index;
  const std::uint16_t* blocks;
  const Folding* foldings;
  LEXMILL_ALWAYS_INLINE const Folding& Of(char32_t cp) const {
    return foldings[blocks[std::size_t{index[cp >> 7]} * 128 + (cp & 127)]];
  }
};
const FoldingTable& Foldings();

// The classes of every code point under the three lists of the UTF-8 mode
// (code points, ranges and \p{..} categories), with their traits: those of
// one- and two-byte sequences in one table, the rest in two levels of 128
// code points.
class CodePointClasses {
 public:
  // The classes of the three lists, compiled once for every parser that
  // holds them at the same time.
  static std::shared_ptr<const CodePointClasses> For(std::string_view normal,
                                                     std::string_view significant,
                                                     std::string_view insignificant);
  CodePointClasses();
  void Build(std::string_view normal, std::string_view significant, std::string_view insignificant);
  LEXMILL_ALWAYS_INLINE std::uint8_t Of(char32_t cp) const {
    if (cp < kDirect) return direct_[cp];
    return blockBytes_[std::size_t{blockOf_[cp >> 7]} * 128 + (cp & 127)];
  }
  // The classes of the 64 two-byte characters whose first byte is `lead`
  // (0xC2 to 0xDF), by the low six bits of their second.
  LEXMILL_ALWAYS_INLINE const std::uint8_t* TwoByteRow(std::uint8_t lead) const {
    return direct_ + (std::size_t{lead & 0x1Fu} << 6);
  }
  LEXMILL_ALWAYS_INLINE const FoldingTable& Folds() const { return *folds_; }

 private:
  static constexpr char32_t kDirect = 0x800;
  std::uint8_t direct_[kDirect] = {};
  std::vector<std::uint16_t> index_;  // block of each 128 code points
  std::vector<std::uint8_t> blocks_;  // the distinct blocks
  const std::uint16_t* blockOf_;
  const std::uint8_t* blockBytes_;
  const FoldingTable* folds_;
};

// A word folded a code point at a time, as the code-point loops take it:
// its first code points up to a limit, the insignificant ones dropped but
// the first, each folded with Unicode's full case folding; then put in NFC
// and, on request, its nonspacing marks dropped between NFD and NFC.
class FoldedWord {
 public:
  // At most this many code points are folded: 255 for a word, and 765 for
  // a common word, the most that may fold to 255 bytes.
  static constexpr std::int64_t kMostCodePoints = std::int64_t{3} * 255;

  LEXMILL_ALWAYS_INLINE void Start(std::int64_t limit) {
    size_ = 0;
    traits_ = 0;
    limit_ = limit < 0 ? 0 : limit > kMostCodePoints ? kMostCodePoints : limit;
  }
  // Code point `n` of the word (from 0), `cp` of `length` bytes at `bytes`
  // (with 4 readable), whose class and traits are `k`: ASCII too, which
  // the one-at-a-time loops take so after a significant code point or a
  // refill, and which is lowered and leaves the word ASCII.
  LEXMILL_ALWAYS_INLINE void Add(std::int64_t n, const std::uint8_t* bytes, unsigned length,
                                 char32_t cp, std::uint8_t k, const FoldingTable& folds) {
    Appender a(*this);
    if (cp < 0x80)
      a.AddAscii(n, static_cast<std::uint8_t>(cp), k);
    else
      a.Add(n, bytes, length, cp, k, folds);
    a.Commit(*this);
  }
  // The same in a loop, with the word's state in registers: the bytes it
  // writes could be any object's to the compiler, which would otherwise
  // load the state anew after each.
  class Appender {
   public:
    LEXMILL_ALWAYS_INLINE explicit Appender(FoldedWord& w)
        : out_(w.bytes_), size_(w.size_), limit_(w.limit_), traits_(w.traits_) {}
    LEXMILL_ALWAYS_INLINE void AddAscii(std::int64_t n, std::uint8_t b, std::uint8_t k) {
      if (n < limit_ && (n == 0 || (k & kInsignificant) == 0))
        out_[size_++] = static_cast<char>(LowerAscii(b));
    }
    LEXMILL_ALWAYS_INLINE void Add(std::int64_t n, const std::uint8_t* bytes, unsigned length,
                                   char32_t cp, std::uint8_t k, const FoldingTable& folds) {
      if (n >= limit_ || (n != 0 && (k & kInsignificant) != 0)) return;
      if ((k & kFolds) != 0) {
        const Folding& f = folds.Of(cp);
        std::memcpy(out_ + size_, f.bytes, sizeof f.bytes);  // kRoom leaves room for it
        size_ += f.length;
        traits_ |= f.traits;
      } else {
        std::memcpy(out_ + size_, bytes, 4);
        size_ += length;
        traits_ |= k | kBeyondAscii;
      }
    }
    LEXMILL_ALWAYS_INLINE void Commit(FoldedWord& w) const {
      w.size_ = size_;
      w.traits_ = traits_;
    }

   private:
    char* out_;
    std::size_t size_;
    std::int64_t limit_;
    std::uint8_t traits_;
  };

  // Whether the word holds a character beyond ASCII, and whether Finish
  // normalizes it, which could make it ASCII (café without its diacritics).
  // Cut to 255 bytes, the word may have left all of those characters
  // beyond the cut.
  LEXMILL_ALWAYS_INLINE bool BeyondAscii() const { return (traits_ & kBeyondAscii) != 0; }
  LEXMILL_ALWAYS_INLINE bool Cut() const { return size_ > 255; }
  LEXMILL_ALWAYS_INLINE bool Normalizes(bool strip) const {
    return (traits_ & kNormalizes) != 0 || (strip && (traits_ & kHasDiacritics) != 0);
  }
  // The word normalized (with `strip` its diacritics dropped), in
  // `scratch` where it had to be.
  std::string_view Normalized(bool strip, std::string& scratch) const;
  // That, cut to 255 bytes where a code point begins, into `out`; its
  // length.
  LEXMILL_ALWAYS_INLINE std::size_t Finish(bool strip, char* out) const {
    if (Normalizes(strip)) return FinishNormalized(strip, out);
    const std::size_t cut = CutAt255(bytes_, size_);
    // Most words are short: one fixed copy (the 16 bytes after them are
    // the room's) costs less than one of their own length.
    if (cut <= 16)
      std::memcpy(out, bytes_, 16);
    else
      std::memcpy(out, bytes_, cut);
    return cut;
  }

 private:
  static constexpr std::size_t kRoom = kMostCodePoints * sizeof(Folding::bytes) + 16;
  // Where 255 bytes of `bytes` end at the most, at a code point's start.
  LEXMILL_ALWAYS_INLINE static std::size_t CutAt255(const char* bytes, std::size_t size) {
    std::size_t cut = size < 255 ? size : 255;
    if (cut < size)
      while (cut > 0 && (static_cast<std::uint8_t>(bytes[cut]) & 0xC0) == 0x80) --cut;
    return cut;
  }
  std::size_t FinishNormalized(bool strip, char* out) const;

  std::size_t size_ = 0;
  std::uint8_t traits_ = 0;
  std::int64_t limit_ = 0;
  char bytes_[kRoom];
};

// A text folded as a word is, such as a common word, whole: with nothing
// removed or cut. Empty for a text that is not UTF-8, or too long to fold
// to 255 bytes.
std::string FoldUtf8(std::string_view text, bool strip);

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_CODE_POINTS_H_
