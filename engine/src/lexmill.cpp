#include "lexmill/lexmill.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lexmill {
namespace {

using detail::kInsignificant;
using detail::kNormal;
using detail::kSignificant;

// Bytes of a word that reach the transform; the rest only count.
constexpr std::size_t kWordBytes = ShortString::kCapacity;
// The block scan reads whole 64-byte blocks, and a short key 16 bytes from
// a word's start, past the held bytes.
constexpr std::size_t kPadding = 64;

constexpr std::uint8_t Lower(std::uint8_t c) {
  return static_cast<std::uint8_t>(c - 'A') < 26 ? static_cast<std::uint8_t>(c + 32) : c;
}

// A short key (see CommonWordSet); written out, the word and then bytes
// that do not count.
#if defined(__SSE2__) && defined(__x86_64__)
using ShortKey = __m128i;

constexpr std::uint8_t kFirstBytes[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Builds short keys: the first `length` of the 16 readable bytes at
// `from`, A..Z lowered, then the key's zeros and length. Its constants are
// made once a scan and hidden from the optimiser, which would otherwise
// build them afresh for every word.
class KeyMaker {
 public:
  KeyMaker()
      : shift_(_mm_set1_epi8('A' - 128)),
        below_(_mm_set1_epi8(-128 + 26)),
        bit_(_mm_set1_epi8(0x20)) {
    __asm__("" : "+x"(shift_), "+x"(below_), "+x"(bit_));
  }
  ShortKey operator()(const std::uint8_t* from, std::size_t length) const {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // c - 'A' below 26, as a signed compare after moving 0 to -128.
    const __m128i upper = _mm_cmplt_epi8(_mm_sub_epi8(c, shift_), below_);
    c = _mm_or_si128(c, _mm_and_si128(upper, bit_));
    c = _mm_and_si128(c,
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes + 16 - length)));
    return _mm_or_si128(c, _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(length)), 15));
  }

 private:
  __m128i shift_, below_, bit_;
};
inline void WriteKey(char* to, ShortKey key) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), key);
}
inline bool InSet(const detail::CommonWordSet& set, ShortKey key) {
  return set.ContainsShort(key);
}
#else
struct ShortKey {
  std::uint64_t lo, hi;  // little-endian halves
};

class KeyMaker {
 public:
  ShortKey operator()(const std::uint8_t* from, std::size_t length) const {
    // Per byte: bit 7 of (b & 0x7f) + 0x3f says b >= 'A', of + 0x25 that b > 'Z'.
    const auto lower = [](std::uint64_t x) {
      constexpr std::uint64_t kOnes = 0x0101010101010101u;
      const std::uint64_t low7 = x & 0x7f * kOnes;
      const std::uint64_t upper =
          (low7 + 0x3f * kOnes) & ~(low7 + 0x25 * kOnes) & ~x & 0x80 * kOnes;
      return x | upper >> 2;
    };
    const auto first = [](std::size_t n) {
      return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    };
    return {lower(detail::LoadLittle64(from)) & first(length),
            (lower(detail::LoadLittle64(from + 8)) & first(length < 8 ? 0 : length - 8)) |
                std::uint64_t{length} << 56};
  }
};
inline void WriteKey(char* to, ShortKey key) {
  detail::StoreLittle64(to, key.lo);
  detail::StoreLittle64(to + 8, key.hi);
}
inline bool InSet(const detail::CommonWordSet& set, ShortKey key) {
  return set.ContainsShort(key.lo, key.hi);
}
#endif

__extension__ using Wide = unsigned __int128;

}  // namespace

#if defined(__GNUC__) || defined(__clang__)
#define LEXMILL_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define LEXMILL_ALWAYS_INLINE inline
#endif

// The block scan is built a second time for x86-64-v3 (AVX2, BMI1, BMI2)
// where the vector classifier runs: its bit instructions save a good
// share of the work.
#if defined(__x86_64__) && defined(__GNUC__)
#define LEXMILL_WIDE_SCAN 1
#define LEXMILL_WIDE_TARGET __attribute__((target("arch=x86-64-v3")))
#else
#define LEXMILL_WIDE_TARGET
#endif

namespace {
bool WideScanFor(detail::Classifier classifier) {
#ifdef LEXMILL_WIDE_SCAN
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("bmi2");
  return supported && classifier == detail::VectorClassifier();
#else
  (void)classifier;
  return false;
#endif
}
}  // namespace

TLexmill::TLexmill(TComponent* owner)
    : TComponent(owner), FClassify(detail::DefaultClassifier()), FWideScan(WideScanFor(FClassify)) {
  if (Designing()) {
    NormalCharacters = "0-9A-Za-z";
    SignificantCharacters = "./";
    InsignificantChars = ",";
  }
  FTables.Derive();
}

// Members go in reverse order of declaration: the stream, the buffer, then
// the list of common words.
TLexmill::~TLexmill() = default;

void TLexmill::AfterLoad() {
  TComponent::AfterLoad();
  if (!Designing()) BuildCharSets();
}

void TLexmill::BuildCharSets() {
  if (NormalCharacters.empty()) NormalCharacters = "0-9A-Za-z";
  const CharSet normal = CompileCharList(NormalCharacters, DashRule::kRange);
  const CharSet significant = CompileCharList(SignificantCharacters, DashRule::kRange);
  const CharSet insignificant = CompileCharList(InsignificantChars, DashRule::kInsignificant);
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<std::uint8_t>(c);
    FTables.classes[c] = static_cast<std::uint8_t>(
        (normal.Contains(byte) ? kNormal : 0) | (significant.Contains(byte) ? kSignificant : 0) |
        (insignificant.Contains(byte) ? kInsignificant : 0));
  }
  FTables.Derive();
  DropLookAhead();
}

namespace {
void CheckRange(std::int64_t start, std::int64_t stop) {
  if (start < 0 || stop < start)
    throw std::invalid_argument("a byte range needs 0 <= start <= stop");
}
}  // namespace

void TLexmill::SetFileToParse(const std::string& name, std::int64_t start, std::int64_t stop) {
  CheckRange(start, stop);
  FFileToParse = name;
  FStream.reset();
  LoadStream(std::make_unique<TFileStream>(name), start, stop);
}

void TLexmill::LoadStream(std::unique_ptr<TStream> stream, std::int64_t start, std::int64_t stop) {
  if (!stream) throw std::invalid_argument("LoadStream needs a stream");
  CheckRange(start, stop);
  FStream = std::move(stream);
  const std::int64_t size = FStream->Size();
  if (size >= 0)
    FSize = std::max<std::int64_t>(std::min(size, stop) - start, 0);
  else
    FSize = stop == kToEnd ? -1 : stop - start;
  // A source known to be smaller than a block gets a buffer of its own size.
  const std::size_t block = FSize > 0 && static_cast<std::uint64_t>(FSize) < FBlockSize
                                ? static_cast<std::size_t>(FSize)
                                : FBlockSize;
  Allocate(block + kWordBytes + 1);
  ResetCursor(start);
  FEnd = 0;
  FReading = true;
  FStop = stop;
  FTailEnded = false;
  FReadOffset = 0;  // EdgeBefore moves it to `start`
  const Edge edge = start == 0 ? Edge::kOutside : EdgeBefore(start);
  Refill(kNone);
  if (edge != Edge::kOutside) PassOverWordAtStart(edge);
}

// Where a word stands after one more byte of class `k`, going forward.
LEXMILL_ALWAYS_INLINE TLexmill::Edge TLexmill::EdgeAfter(Edge edge, std::uint8_t k) {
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
TLexmill::Edge TLexmill::EdgeBefore(std::int64_t start) {
  const std::uint8_t* cls = FTables.classes;
  std::uint8_t* chunk = FBuffer.get();
  const auto chunkSize = static_cast<std::int64_t>(std::min<std::size_t>(FBufSize, 4096));
  const auto readFully = [&](std::int64_t count) {
    std::int64_t got = 0;
    while (got < count) {
      const std::size_t n = FStream->Read(chunk + got, static_cast<std::size_t>(count - got));
      if (n == 0) break;
      got += static_cast<std::int64_t>(n);
    }
    return got;
  };

  if (!FStream->Seek(start)) {
    Edge edge = Edge::kOutside;
    std::int64_t left = start;
    while (left > 0) {
      const std::int64_t n = readFully(std::min(left, chunkSize));
      if (n == 0) break;
      for (std::int64_t i = 0; i < n; ++i) edge = EdgeAfter(edge, cls[chunk[i]]);
      left -= n;
    }
    FReadOffset = start - left;
    return left == 0 ? edge : Edge::kOutside;  // a range past the end has no words
  }

  Edge found = Edge::kOutside;
  bool significantLast = false;
  bool last = true;  // the byte just before `start`
  for (std::int64_t at = start; at > 0;) {
    const std::int64_t from = std::max<std::int64_t>(at - chunkSize, 0);
    if (!FStream->Seek(from)) break;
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
  FStream->Seek(start);
  FReadOffset = start;
  return found;
}

// Steps over the bytes at the range's start that go on with the word of
// the range before; should they reach the stop, the range has no words.
void TLexmill::PassOverWordAtStart(Edge edge) {
  const std::uint8_t* cls = FTables.classes;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = FReading ? FEnd : FEnd - 1;
    while (pos < end) {
      edge = EdgeAfter(edge, cls[FBuffer[pos]]);
      if (edge == Edge::kOutside) break;
      ++pos;
    }
    if (edge == Edge::kOutside) break;
    if (!Refill(kNone)) return;
    pos = 0;
  }
  if (pos > 0) Visit(pos - 1);
}

// Reads the next bytes of the stream's range. Past the stop it gives only
// the bytes that go on with the word in progress there (`inWord`, with a
// significant byte last when `followerPending`), and then the end.
std::size_t TLexmill::ReadSource(std::uint8_t* to, std::size_t count, bool inWord,
                                 bool followerPending) {
  if (FReadOffset < FStop) {
    const std::size_t n =
        FStream->Read(to, static_cast<std::size_t>(std::min<std::uint64_t>(
                              count, static_cast<std::uint64_t>(FStop - FReadOffset))));
    FReadOffset += static_cast<std::int64_t>(n);
    return n;
  }
  if (!inWord || FTailEnded) return 0;
  const std::size_t n = FStream->Read(to, count);
  const std::uint8_t* cls = FTables.classes;
  Edge edge = followerPending ? Edge::kFollowerPending : Edge::kInWord;
  std::size_t kept = 0;
  while (kept < n && (edge = EdgeAfter(edge, cls[to[kept]])) != Edge::kOutside) ++kept;
  FTailEnded = kept < n;
  FReadOffset += static_cast<std::int64_t>(kept);
  return kept;
}

void TLexmill::LoadString(std::string_view text) {
  LoadBytes(text.data(), std::min(text.size(), ShortString::kCapacity));
}

void TLexmill::LoadPChar(const char* text) {
  LoadBytes(text, std::strlen(text));
}

void TLexmill::LoadBytes(const char* text, std::size_t size) {
  FReading = false;
  FStop = kToEnd;
  FSize = static_cast<std::int64_t>(size);
  Allocate(size + 1);
  std::memcpy(FBuffer.get(), text, size);
  FBuffer[size] = 0;
  FEnd = size + 1;
  ResetCursor();
}

void TLexmill::ResetCursor(std::int64_t origin) {
  FPendingError = nullptr;
  FWordStart = kNone;
  FFollowerPending = false;
  FCursor = -1;
  FPosition = 1;
  FShift = FOrigin = origin;
  FEOF = false;
  DropLookAhead();
}

void TLexmill::Visit(std::size_t index) {
  FCursor = static_cast<std::int64_t>(index);
  FPosition = FShift - FOrigin + FCursor + 2;
}

void TLexmill::Allocate(std::size_t bytes) {
  if (FBuffer && FBufSize == bytes) return;
  ReleaseBuffer();
  // Zeroed, so that the padding the scan reads is never indeterminate.
  FBuffer = std::make_unique<std::uint8_t[]>(bytes + kPadding);
  FRemovedBits = std::make_unique<std::uint8_t[]>((bytes + kPadding) / 8 + 8);
  FBufSize = bytes;
}

void TLexmill::ReleaseBuffer() {
  FBuffer.reset();
  FRemovedBits.reset();
  FBufSize = 0;
}

// Called once every held byte has been visited. Keeps the first bytes of
// the word that starts at `keepFrom` (none for kNone) at the front, reads
// the next block behind them, and leaves the cursor on the byte before
// it. After the stream's last byte comes the closing NUL; false once that
// too has been visited.
bool TLexmill::Refill(std::size_t keepFrom) {
  Visit(FEnd - 1);
  if (!FReading) return false;
  DropLookAhead();
  std::uint8_t* buf = FBuffer.get();
  std::size_t keep = 0;
  if (keepFrom != kNone) {
    keep = std::min(FEnd - keepFrom, kWordBytes);
    std::memmove(buf, buf + keepFrom, keep);
    FWordStart = 0;
  }
  FShift += static_cast<std::int64_t>(FEnd - keep);
  FEnd = keep;
  Visit(keep - 1);
  const std::size_t n = FStream ? ReadSource(buf + keep, std::min(FBlockSize, FBufSize - 1 - keep),
                                             keepFrom != kNone, FFollowerPending)
                                : 0;
  if (n == 0) {
    buf[keep] = 0;
    FReading = false;
    FEnd = keep + 1;
  } else {
    FEnd = keep + n;
  }
  return true;
}

void TLexmill::RaisePendingError() {
  if (FPendingError) std::rethrow_exception(std::exchange(FPendingError, nullptr));
}

bool TLexmill::NextChar() {
  RaisePendingError();
  FWordStart = kNone;  // stepping on leaves a word a failed read interrupted
  FFollowerPending = false;
  DropLookAhead();
  if (!FEOF && FCursor + 1 >= static_cast<std::int64_t>(FEnd) &&
      (FCursor + 1 > static_cast<std::int64_t>(FEnd) || !Refill(kNone)))
    FEOF = true;
  ++FCursor;
  ++FPosition;
  return !FEOF;
}

void TLexmill::Exhaust() {
  NextChar();
  FEOF = true;
  ReleaseBuffer();
  FEnd = 0;
}

// Filters and transforms a word of `rawLength` bytes whose first bytes
// start at `word`.
LEXMILL_ALWAYS_INLINE bool TLexmill::Accept(const std::uint8_t* word, std::int64_t rawLength,
                                            ShortString& result) {
  if (MIN_WORD_LENGTH > rawLength) return false;
  const auto cut = static_cast<std::size_t>(
      std::clamp<std::int64_t>(std::min<std::int64_t>(rawLength, MAX_WORD_LENGTH), 0, kWordBytes));
  char* out = result.data();
  std::size_t length = 0;
  std::memset(out, 0, 8);  // defined bytes for the common-word lookup
  if (cut != 0) out[length++] = static_cast<char>(Lower(word[0]));
  // Insignificant bytes are dropped where they stand; the first byte is
  // normal and never counts as one.
  for (std::size_t i = 1; i < cut; ++i) {
    const std::uint8_t c = word[i];
    if ((FTables.classes[c] & kInsignificant) == 0) out[length++] = static_cast<char>(Lower(c));
  }
  result.resize(length);
  if (length == 0) return false;
  return !(CmnWrdsActive && FCommonSet.Contains(out, length));
}

void TLexmill::RefreshCommonSet() {
  if (CmnWrdsActive && FCommonWords.ChangeCount() != FCommonSetChange) {
    FCommonSet.Build(FCommonWords);
    FCommonSetChange = FCommonWords.ChangeCount();
  }
}

// The words of one block, as bit i for byte i.
struct TLexmill::BlockWords {
  std::uint64_t starts;  // first bytes
  std::uint64_t stops;   // delimiters, the first bytes after words
};

// The words of the 64 bytes from `base` (a multiple of 64 below the last
// held byte), from byte `from` on: bytes before it count as delimiters.
// Their insignificant bytes go to FRemovedBits.
// `carry` tells what the byte before the block ended in, and is left
// telling the same of the block's last byte: bit 0 a run of bytes a word
// may go on over, bit 1 its lead-in (the bytes before its first normal
// one), bit 2 a word. Bytes from the last held one on are not decided here:
// they stop every run, so a word that reaches them has its delimiter there
// and goes to the byte loops.
LEXMILL_ALWAYS_INLINE TLexmill::BlockWords TLexmill::ScanBlock(std::size_t base, unsigned from,
                                                               unsigned& carry) {
  const std::uint8_t* buf = FBuffer.get();
  const detail::BlockMasks m = FClassify(buf + base, FTables);
  const std::size_t decided = FEnd - 1 - base;
  const std::uint64_t valid =
      ~std::uint64_t{0} >> (64 - std::min<std::size_t>(decided, 64)) & ~std::uint64_t{0} << from;
  const std::uint64_t normal = m.bits[0];
  // A significant byte goes on only before a normal one; the last byte's
  // follower is the next block's first, held whenever the last is decided.
  const std::uint64_t followedByNormal =
      normal >> 1 | static_cast<std::uint64_t>(FTables.classes[buf[base + 64]] & kNormal) << 63;
  const std::uint64_t run = (normal | m.bits[2] | (m.bits[1] & followedByNormal)) & valid;
  // A word starts at its run's first normal byte. Adding each run's first
  // bit to its bytes that are not normal carries through the lead-in alone.
  const std::uint64_t notNormal = run & ~normal;
  const std::uint64_t runStarts = run & ~(run << 1 | (carry & 1));
  const Wide sum = Wide{notNormal} + runStarts + (carry >> 1 & 1);
  const std::uint64_t word = run & ~(notNormal & ~static_cast<std::uint64_t>(sum));
  const std::uint64_t before = word << 1 | (carry >> 2 & 1);
  carry = static_cast<unsigned>(run >> 63 | static_cast<std::uint64_t>(sum >> 64) << 1 |
                                (word >> 63) << 2);
  const std::uint64_t starts = word & ~before;
  detail::StoreLittle64(FRemovedBits.get() + base / 8, m.bits[2] & word & ~starts);
  return {starts, ~word & before};
}

// Takes the words that end before the last held byte, a block at a time,
// from `pos` on (outside a word) or from where the last call stopped, and
// hands each accepted one to `sink`. True when the sink has had enough,
// with the cursor on that word's delimiter; false with `pos` where the byte
// loops take over: the first byte of a word that reaches the last held
// byte, or that byte.
template <typename Sink>
LEXMILL_ALWAYS_INLINE bool TLexmill::ScanBlocks(std::size_t& pos, Sink& caller) {
  Sink sink = caller;  // a local the compiler can keep in registers
  if (FScanBase == kNone) {
    FScanBase = pos & ~std::size_t{63};
    FScanCarry = 0;
    FScanPending = 0;
    const BlockWords w = ScanBlock(FScanBase, static_cast<unsigned>(pos - FScanBase), FScanCarry);
    FScanStarts = w.starts;
    FScanStops = w.stops;
  }
  const std::uint8_t* const buf = FBuffer.get();
  const std::uint8_t* const removedBits = FRemovedBits.get();
  const std::size_t limit = FEnd - 1;
  const auto maxCut =
      static_cast<std::size_t>(std::clamp<int>(MAX_WORD_LENGTH, 0, static_cast<int>(kWordBytes)));
  // Cut to nothing, every word is empty and passed over.
  const std::size_t minLength =
      maxCut == 0 ? kNone : static_cast<std::size_t>(std::max<int>(MIN_WORD_LENGTH, 0));
  const detail::CommonWordSet* const commonSet = CmnWrdsActive ? &FCommonSet : nullptr;
  const KeyMaker makeKey;
  const std::int64_t shift = FShift;
  std::size_t base = FScanBase;
  std::uint64_t starts = FScanStarts, stops = FScanStops;
  std::size_t pending = FScanPending;
  unsigned carry = FScanCarry;
  const auto stopAt = [&](std::size_t stop) {
    caller = sink;
    FScanBase = base;
    FScanStarts = starts;
    FScanStops = stops;
    FScanPending = pending;
    FScanCarry = carry;
    Visit(stop);
    return true;
  };

  for (;;) {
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
        FScanBase = kNone;
        return false;
      }
      const std::size_t rawLength = stop - start;
      const std::size_t cut = std::min(rawLength, maxCut);

      // Filter: a word cut to 15 bytes or fewer, with nothing to remove
      // but a run at its end, goes through without a branch on its bytes.
      if (cut <= detail::CommonWordSet::kShortKey) [[likely]] {
        const std::uint64_t cutBits = (std::uint64_t{1} << cut) - 1;
        const std::uint64_t dropped =
            detail::LoadLittle64(removedBits + start / 8) >> (start % 8) & cutBits;
        const auto kept = std::min(static_cast<std::size_t>(std::countr_zero(dropped)), cut);
        if ((dropped | ((std::uint64_t{1} << kept) - 1)) == cutBits) [[likely]] {
          const ShortKey key = makeKey(buf + start, kept);
          // Bitwise, not &&: whether a word is common is no branch to guess.
          bool common = false;
          if (commonSet != nullptr) common = InSet(*commonSet, key);
          const bool accepted = (rawLength >= minLength) & !common;
          const WordSpan span{shift + static_cast<std::int64_t>(start),
                              shift + static_cast<std::int64_t>(stop)};
          if (sink.Take(stop, span, key, kept, accepted)) return stopAt(stop);
          continue;
        }
      }
      ShortString& word = sink.Scratch();
      if (Accept(buf + start, static_cast<std::int64_t>(rawLength), word) &&
          sink.Take(
              stop,
              {shift + static_cast<std::int64_t>(start), shift + static_cast<std::int64_t>(stop)},
              word))
        return stopAt(stop);
    }

    // Next block: a start left over is a word that goes on into it.
    if (starts != 0) pending = base + static_cast<std::size_t>(std::countr_zero(starts));
    base += 64;
    if (base >= limit) {
      caller = sink;
      pos = (carry & 4) != 0 ? pending : limit;
      FScanBase = kNone;
      return false;
    }
    const BlockWords w = ScanBlock(base, 0, carry);
    starts = w.starts;
    stops = w.stops;
  }
}

// Gives `sink` accepted words until it has had enough (true) or the source
// is exhausted (false).
template <typename Sink>
LEXMILL_ALWAYS_INLINE bool TLexmill::Scan(Sink& sink) {
  if (FEOF || !FBuffer) {
    NextChar();
    return false;
  }
  RefreshCommonSet();
  std::size_t pos = static_cast<std::size_t>(FCursor + 1);
  for (;;) {
    if (FWordStart == kNone && FEnd != 0 && pos < FEnd - 1 && ScanBlocks(pos, sink)) return true;
    FScanBase = kNone;  // the byte loops move on from `pos` alone
    ShortString& word = sink.Scratch();
    switch (ByteWord(pos, word)) {
      case Step::kWord:
        if (sink.Take(static_cast<std::size_t>(FCursor), {FWordOffset, FShift + FCursor}, word))
          return true;
        break;
      case Step::kExhausted:
        Exhaust();
        return false;
      case Step::kPassedOver:
        break;
    }
  }
}

template <typename Sink>
LEXMILL_WIDE_TARGET bool TLexmill::ScanWide(Sink& sink) {
  return Scan(sink);
}

// A bulk call keeps the words it has taken when a read fails; the error
// waits for the next call, as a stream keeps the bytes it has read.
template <typename Sink>
void TLexmill::ScanBulk(Sink& sink) {
  RaisePendingError();
  try {
    FWideScan ? ScanWide(sink) : Scan(sink);
  } catch (...) {
    if (!sink.Taken()) throw;
    FPendingError = std::current_exception();
  }
}

namespace {

// The sinks are small values the block scan keeps in registers; words
// passed over by the byte loops or too long for a short key go through
// Scratch().

// One word into the short string NextWord returns.
class OneWord {
 public:
  OneWord(ShortString& word, WordSpan& span) : word_(&word), span_(&span) {}
  ShortString& Scratch() const { return *word_; }
  bool Take(std::size_t, WordSpan span, const ShortString&) const {
    *span_ = span;
    return true;
  }
  bool Take(std::size_t, WordSpan span, ShortKey key, std::size_t length, bool accepted) const {
    if (!accepted) return false;
    WriteKey(word_->data(), key);
    word_->resize(length);
    *span_ = span;
    return true;
  }

 private:
  ShortString* word_;
  WordSpan* span_;
};

// Words and separators into a caller's buffer. A short word is written as
// 16 bytes whatever it keeps, and only counts when accepted.
class WordText {
 public:
  WordText(char* out, std::size_t size, char separator, ShortString& scratch)
      : begin_(out),
        out_(out),
        full_(out + size - TLexmill::kMinReadSize),
        separator_(separator),
        scratch_(&scratch) {}
  ShortString& Scratch() const { return *scratch_; }
  bool Take(std::size_t, WordSpan, const ShortString& word) {
    std::memcpy(out_, word.data(), word.size());
    out_[word.size()] = separator_;
    out_ += word.size() + 1;
    return out_ > full_;
  }
  bool Take(std::size_t, WordSpan, ShortKey key, std::size_t length, bool accepted) {
    WriteKey(out_, key);
    out_[length] = separator_;
    out_ += (length + 1) & (std::size_t{0} - accepted);
    return out_ > full_;
  }
  char* end() const { return out_; }
  bool Taken() const { return out_ != begin_; }

 private:
  char* begin_;
  char* out_;
  char* full_;  // past it, a longest word might not fit
  char separator_;
  ShortString* scratch_;
};

class WordCount {
 public:
  WordCount(std::int64_t limit, ShortString& scratch)
      : limit_(limit), left_(limit), scratch_(&scratch) {}
  ShortString& Scratch() const { return *scratch_; }
  bool Take(std::size_t, WordSpan, const ShortString&) { return --left_ == 0; }
  bool Take(std::size_t, WordSpan, ShortKey, std::size_t, bool accepted) {
    left_ -= accepted;
    return left_ == 0;
  }
  std::int64_t count() const { return limit_ - left_; }
  bool Taken() const { return left_ != limit_; }

 private:
  std::int64_t limit_;
  std::int64_t left_;
  ShortString* scratch_;
};

// Records and the words' bytes, back to back, into a caller's arrays. A
// short word is written as 16 bytes whatever it keeps, and only counts
// when accepted.
class SpanText {
 public:
  SpanText(WordRecord* records, std::size_t count, char* text, std::size_t size,
           ShortString& scratch)
      : first_(records),
        next_(records),
        last_(records + count - 1),
        text_(text),
        out_(text),
        full_(text + size - TLexmill::kMinReadSize),
        scratch_(&scratch) {}
  ShortString& Scratch() const { return *scratch_; }
  bool Take(std::size_t, WordSpan span, const ShortString& word) {
    std::memcpy(out_, word.data(), word.size());
    *next_ = {span, Offset(), static_cast<std::uint32_t>(word.size())};
    out_ += word.size();
    return next_++ == last_ || out_ > full_;
  }
  bool Take(std::size_t, WordSpan span, ShortKey key, std::size_t length, bool accepted) {
    WriteKey(out_, key);
    *next_ = {span, Offset(), static_cast<std::uint32_t>(length)};
    const bool last = next_ == last_;
    out_ += length & (std::size_t{0} - accepted);
    next_ += accepted;
    return (last & accepted) | (out_ > full_);
  }
  WordRecord* end() const { return next_; }
  bool Taken() const { return next_ != first_; }

 private:
  std::uint32_t Offset() const { return static_cast<std::uint32_t>(out_ - text_); }

  WordRecord* first_;
  WordRecord* next_;
  WordRecord* last_;
  char* text_;
  char* out_;
  char* full_;  // past it, a longest word might not fit
  ShortString* scratch_;
};

}  // namespace

// Words found ahead of NextWord: a short word as its key, a long one (at
// most one, which ends the batch) in the queue's own short string.
class TLexmill::WordQueue {
 public:
  explicit WordQueue(TLexmill& parser) : slots_(parser.FQueue), long_(&parser.FQueueLong) {}
  ShortString& Scratch() const { return *long_; }
  bool Take(std::size_t stop, WordSpan span, const ShortString&) {
    slots_[size_++] = {{}, kLongWord, stop, span.start};
    return true;
  }
  bool Take(std::size_t stop, WordSpan span, ShortKey key, std::size_t length, bool accepted) {
    QueuedWord& slot = slots_[size_];
    WriteKey(slot.bytes, key);
    slot.length = static_cast<std::uint32_t>(length);
    slot.stop = stop;
    slot.start = span.start;
    size_ += accepted;
    return size_ == kQueued;
  }
  std::size_t size() const { return size_; }

 private:
  QueuedWord* slots_;
  ShortString* long_;
  std::size_t size_ = 0;
};

TLexmill::QueueFilter TLexmill::CurrentFilter() const {
  return {MIN_WORD_LENGTH, MAX_WORD_LENGTH, CmnWrdsActive, FCommonWords.ChangeCount()};
}

void TLexmill::DropLookAhead() {
  FScanBase = kNone;
  FQueueNext = FQueueSize = 0;
}

// Queues the words the block scan finds from the cursor on; false when it
// finds none there, and the byte loops are needed.
LEXMILL_ALWAYS_INLINE bool TLexmill::FillQueue() {
  FQueueNext = FQueueSize = 0;
  if (FEOF || !FBuffer || FWordStart != kNone || FEnd == 0) return false;
  RefreshCommonSet();
  std::size_t pos = static_cast<std::size_t>(FCursor + 1);
  if (pos >= FEnd - 1) return false;
  WordQueue queue(*this);
  ScanBlocks(pos, queue);
  FQueueSize = queue.size();
  FQueueFilter = CurrentFilter();
  return FQueueSize != 0;
}

ShortString TLexmill::NextWord() {
  RaisePendingError();
  ShortString result;
  // Queued words were filtered under the settings of their time.
  if (FQueueNext != FQueueSize && !(FQueueFilter == CurrentFilter())) DropLookAhead();
  if (FQueueNext == FQueueSize && !(FWideScan ? FillQueueWide() : FillQueue())) {
    OneWord sink(result, FLastSpan);
    if (!Scan(sink)) result.resize(0);  // it may hold a word that was passed over
    return result;
  }
  const QueuedWord& word = FQueue[FQueueNext++];
  if (word.length == kLongWord) {
    result = FQueueLong;
  } else {
    std::memcpy(result.data(), word.bytes, sizeof word.bytes);
    result.resize(word.length);
  }
  FLastSpan = {word.start, FShift + static_cast<std::int64_t>(word.stop)};
  Visit(word.stop);
  return result;
}

LEXMILL_WIDE_TARGET bool TLexmill::FillQueueWide() {
  return FillQueue();
}

std::size_t TLexmill::ReadWords(char* out, std::size_t size, char separator) {
  static_assert(kMinReadSize == 256);
  if (size < kMinReadSize) throw std::invalid_argument("ReadWords needs room for 256 bytes");
  DropLookAhead();  // words queued for NextWord are found again
  ShortString scratch;
  WordText sink(out, size, separator, scratch);
  ScanBulk(sink);
  return static_cast<std::size_t>(sink.end() - out);
}

std::size_t TLexmill::ReadSpans(WordRecord* records, std::size_t count, char* text,
                                std::size_t size) {
  if (count == 0) throw std::invalid_argument("ReadSpans needs room for a record");
  if (size < kMinReadSize) throw std::invalid_argument("ReadSpans needs room for 256 bytes");
  // Offsets are 32 bits.
  size = std::min<std::size_t>(size, UINT32_MAX);
  DropLookAhead();
  ShortString scratch;
  SpanText sink(records, count, text, size, scratch);
  ScanBulk(sink);
  const auto taken = static_cast<std::size_t>(sink.end() - records);
  if (taken != 0) FLastSpan = records[taken - 1].span;
  return taken;
}

std::int64_t TLexmill::SkipWords(std::int64_t count) {
  if (count <= 0) return 0;
  RaisePendingError();
  DropLookAhead();
  ShortString scratch;
  WordCount sink(count, scratch);
  ScanBulk(sink);
  return sink.count();
}

// One word by the byte loops, from `pos` on or, after a read that failed,
// from the word that read interrupted; refills as the word needs.
TLexmill::Step TLexmill::ByteWord(std::size_t& pos, ShortString& result) {
  const std::uint8_t* cls = FTables.classes;
  std::size_t start;
  std::int64_t startOffset;
  bool significantLast = FFollowerPending;
  bool resuming = FWordStart != kNone;
  if (resuming) {
    start = FWordStart;
    startOffset = FWordOffset;
    pos = significantLast ? FEnd - 1 : FEnd;
  } else {
    // Skip to a normal byte: only a normal byte starts a word.
    const std::uint8_t* buf = FBuffer.get();
    const std::size_t end = FReading ? FEnd : FEnd - 1;
    while (pos < end && (cls[buf[pos]] & kNormal) == 0) ++pos;
    if (pos >= end) {
      if (!Refill(kNone)) return Step::kExhausted;
      pos = 0;
      return Step::kPassedOver;  // the block scan takes the new block
    }
    start = pos;
    startOffset = FShift + static_cast<std::int64_t>(pos);
    ++pos;
  }

  // Collect normal and insignificant bytes, and significant bytes that a
  // normal byte follows; the first other byte is the delimiter, and the end
  // of the source ends every word, whatever set a NUL is in.
  std::size_t delimiter = kNone;
  for (;;) {
    if (!resuming) {
      const std::uint8_t* buf = FBuffer.get();
      const std::size_t end = FReading ? FEnd : FEnd - 1;
      while (pos < end) {
        const std::uint8_t k = cls[buf[pos]];
        if ((k & (kNormal | kInsignificant)) != 0) {
          ++pos;
        } else if ((k & kSignificant) == 0 ||
                   (pos + 1 < end && (cls[buf[pos + 1]] & kNormal) == 0)) {
          delimiter = pos;
          break;
        } else if (pos + 1 < end) {
          pos += 2;
        } else {
          break;  // a significant byte whose follower is not read yet
        }
      }
      if (delimiter != kNone) break;
      if (!FReading) {
        delimiter = pos;  // the closing NUL, or a significant byte before it
        break;
      }
      significantLast = pos < end;
    }
    resuming = false;
    // Every held byte is visited: carry the word over into the next block.
    // Should the read fail, the next call takes the word up again.
    FWordStart = start;
    FWordOffset = startOffset;
    FFollowerPending = significantLast;
    Refill(start);  // more to read, or the loop above would have ended the word
    FWordStart = kNone;
    FFollowerPending = false;
    start = 0;
    pos = static_cast<std::size_t>(FCursor + 1);
    if (significantLast) {
      if (!FReading || (cls[FBuffer[pos]] & kNormal) == 0) {
        delimiter = pos - 1;
        break;
      }
      ++pos;
    }
  }

  Visit(delimiter);
  pos = delimiter + 1;
  FWordOffset = startOffset;  // for the word's span
  const std::int64_t rawLength = FShift + static_cast<std::int64_t>(delimiter) - startOffset;
  return Accept(FBuffer.get() + start, rawLength, result) ? Step::kWord : Step::kPassedOver;
}

int TLexmill::PercentDone() const {
  if (FEOF || FSize == 0) return 100;
  if (FSize < 0) return 0;
  if (FPosition >= FSize) return 100;
  // FPosition * 100 may not fit 64 bits.
  return static_cast<int>(Wide(FPosition) * 100 / Wide(FSize));
}

}  // namespace lexmill
