#include "lexmill/lexmill.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
// The block scan reads whole 64-byte blocks, and the transform 32 bytes
// from a word's start, past the held bytes.
constexpr std::size_t kPadding = 64;

constexpr std::uint8_t Lower(std::uint8_t c) {
  return static_cast<std::uint8_t>(c - 'A') < 26 ? static_cast<std::uint8_t>(c + 32) : c;
}

// Copies 32 bytes from `from` to `to`, A..Z lowered.
void Lower32(const std::uint8_t* from, char* to) {
#if defined(__SSE2__)
  for (int i = 0; i < 32; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    // c - 'A' below 26, as a signed compare after moving 0 to -128.
    const __m128i upper =
        _mm_cmplt_epi8(_mm_sub_epi8(c, _mm_set1_epi8('A' - 128)), _mm_set1_epi8(-128 + 26));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_or_si128(c, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
  }
#else
  for (int i = 0; i < 32; ++i) to[i] = static_cast<char>(Lower(from[i]));
#endif
}

}  // namespace

#if defined(__GNUC__) || defined(__clang__)
#define LEXMILL_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define LEXMILL_ALWAYS_INLINE inline
#endif

TLexmill::TLexmill(TComponent* owner) : TComponent(owner), FClassify(detail::DefaultClassifier()) {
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
  FMaskBase = kNone;
}

void TLexmill::SetFileToParse(const std::string& name) {
  FFileToParse = name;
  FStream.reset();
  LoadStream(std::make_unique<TFileStream>(name));
}

void TLexmill::LoadStream(std::unique_ptr<TStream> stream) {
  FStream = std::move(stream);
  FSize = FStream->Size();
  // A file known to be smaller than a block gets a buffer of its own size.
  const std::size_t block = FSize > 0 && static_cast<std::uint64_t>(FSize) < FBlockSize
                                ? static_cast<std::size_t>(FSize)
                                : FBlockSize;
  Allocate(block + kWordBytes + 1);
  ResetCursor();
  FEnd = 0;
  FReading = true;
  Refill(kNone);
}

void TLexmill::LoadString(const ShortString& text) {
  LoadBytes(text.data(), text.size());
}

void TLexmill::LoadPChar(const char* text) {
  LoadBytes(text, std::strlen(text));
}

void TLexmill::LoadBytes(const char* text, std::size_t size) {
  FReading = false;
  FSize = static_cast<std::int64_t>(size);
  Allocate(size + 1);
  std::memcpy(FBuffer.get(), text, size);
  FBuffer[size] = 0;
  FEnd = size + 1;
  ResetCursor();
}

void TLexmill::ResetCursor() {
  FWordStart = kNone;
  FFollowerPending = false;
  FCursor = -1;
  FPosition = 1;
  FShift = 0;
  FEOF = false;
  FMaskBase = kNone;
}

void TLexmill::Visit(std::size_t index) {
  FCursor = static_cast<std::int64_t>(index);
  FPosition = FShift + FCursor + 2;
}

void TLexmill::Allocate(std::size_t bytes) {
  if (FBuffer && FBufSize == bytes) return;
  ReleaseBuffer();
  // Zeroed, so that the padding the scan reads is never indeterminate.
  FBuffer = std::make_unique<std::uint8_t[]>(bytes + kPadding);
  FBufSize = bytes;
}

void TLexmill::ReleaseBuffer() {
  FBuffer.reset();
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
  FMaskBase = kNone;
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
  const std::size_t n =
      FStream ? FStream->Read(buf + keep, std::min(FBlockSize, FBufSize - 1 - keep)) : 0;
  if (n == 0) {
    buf[keep] = 0;
    FReading = false;
    FEnd = keep + 1;
  } else {
    FEnd = keep + n;
  }
  return true;
}

bool TLexmill::NextChar() {
  FWordStart = kNone;  // stepping on leaves a word a failed read interrupted
  FFollowerPending = false;
  if (!FEOF && FCursor + 1 >= static_cast<std::int64_t>(FEnd) &&
      (FCursor + 1 > static_cast<std::int64_t>(FEnd) || !Refill(kNone)))
    FEOF = true;
  ++FCursor;
  ++FPosition;
  return !FEOF;
}

// Masks of the 64 bytes from `base` (a multiple of 64 below FEnd). The
// follower of the block's last byte is the next block's first; bytes not
// held yet stop both phases, so that the per-byte scan takes over there.
void TLexmill::MaskBlock(std::size_t base) {
  const detail::BlockMasks m = FClassify(FBuffer.get() + base, FTables);
  const std::size_t held = FEnd - base;
  const std::uint64_t valid = held >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << held) - 1;
  const std::uint64_t normal = m.bits[0] & valid;
  const std::uint64_t nextNormal = held > 64 ? FTables.classes[FBuffer[base + 64]] & kNormal : 0;
  const std::uint64_t followedByNormal = normal >> 1 | nextNormal << 63;
  const std::uint64_t goesOn = normal | m.bits[2] | (m.bits[1] & followedByNormal);
  FMaskBase = base;
  FStartBits = normal | ~valid;
  FStopBits = ~(goesOn & valid);
  FInsignificantBits = m.bits[2] & valid;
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
                                            bool insignificantSeen, ShortString& result) {
  if (MIN_WORD_LENGTH > rawLength) return false;
  const auto cut = static_cast<std::size_t>(
      std::clamp<std::int64_t>(std::min<std::int64_t>(rawLength, MAX_WORD_LENGTH), 0, kWordBytes));
  char* out = result.data();
  std::size_t length = 0;
  if (cut <= 32 && !insignificantSeen) {
    Lower32(word, out);
    length = cut;
  } else {
    std::memset(out, 0, 8);  // defined bytes for the common-word lookup
    if (cut != 0) out[length++] = static_cast<char>(Lower(word[0]));
    // Insignificant bytes are dropped where they stand; the first byte is
    // normal and never counts as one.
    for (std::size_t i = 1; i < cut; ++i) {
      const std::uint8_t c = word[i];
      if ((FTables.classes[c] & kInsignificant) == 0) out[length++] = static_cast<char>(Lower(c));
    }
  }
  result.resize(length);
  if (length == 0) return false;
  return !(CmnWrdsActive && FCommonSet.Contains(out, length));
}

ShortString TLexmill::NextWord() {
  ShortString result;
  if (FEOF || !FBuffer) {
    NextChar();
    return result;
  }
  if (CmnWrdsActive && FCommonWords.ChangeCount() != FCommonSetChange) {
    FCommonSet.Build(FCommonWords);
    FCommonSetChange = FCommonWords.ChangeCount();
  }
  std::size_t pos = static_cast<std::size_t>(FCursor + 1);
  for (;;) {
    // Words that end before the last held byte come from the block masks;
    // the byte loops below take over near the end, where a word may go on
    // into the next block.
    const std::size_t limit = FEnd == 0 ? 0 : FEnd - 1;  // none held after a failed read
    while (FWordStart == kNone && pos < limit) {
      std::size_t base = pos & ~std::size_t{63};
      if (base != FMaskBase) MaskBlock(base);
      const std::uint64_t starts = FStartBits >> (pos - base);
      if (starts == 0) {
        pos = base + 64;
        continue;
      }
      const std::size_t start = pos + static_cast<std::size_t>(std::countr_zero(starts));
      if (start >= limit) {
        pos = start;
        break;
      }
      std::uint64_t insignificant = 0;
      std::size_t stop = start + 1;
      for (;;) {
        if (stop >= FEnd) break;
        base = stop & ~std::size_t{63};
        if (base != FMaskBase) MaskBlock(base);
        const std::uint64_t stops = FStopBits >> (stop - base);
        const std::uint64_t ins = FInsignificantBits >> (stop - base);
        if (stops != 0) {
          const int n = std::countr_zero(stops);
          insignificant |= ins & ((std::uint64_t{1} << n) - 1);
          stop += static_cast<std::size_t>(n);
          break;
        }
        insignificant |= ins;
        stop = base + 64;
      }
      if (stop >= limit) {
        pos = start;
        break;
      }
      pos = stop + 1;
      if (Accept(FBuffer.get() + start, static_cast<std::int64_t>(stop - start), insignificant != 0,
                 result)) {
        Visit(stop);
        return result;
      }
    }

    switch (ByteWord(pos, result)) {
      case Step::kWord:
        return result;
      case Step::kExhausted:
        Exhaust();
        result.resize(0);  // it may hold a word that was passed over
        return result;
      case Step::kPassedOver:
        break;
    }
  }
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
    const std::size_t end = FEnd;
    while (pos < end && (cls[buf[pos]] & kNormal) == 0) ++pos;
    if (pos == end) {
      if (!Refill(kNone)) return Step::kExhausted;
      pos = 0;
      return Step::kPassedOver;  // the block scan takes the new block
    }
    start = pos;
    startOffset = FShift + static_cast<std::int64_t>(pos);
    ++pos;
  }

  // Collect normal and insignificant bytes, and significant bytes that a
  // normal byte follows; the first other byte is the delimiter.
  std::size_t delimiter = kNone;
  for (;;) {
    if (!resuming) {
      const std::uint8_t* buf = FBuffer.get();
      const std::size_t end = FEnd;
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
      significantLast = pos < end;
    }
    resuming = false;
    // Every held byte is visited: carry the word over into the next block.
    // Should the read fail, the next call takes the word up again.
    FWordStart = start;
    FWordOffset = startOffset;
    FFollowerPending = significantLast;
    const bool more = Refill(start);
    FWordStart = kNone;
    FFollowerPending = false;
    if (!more) {
      if (!significantLast) return Step::kExhausted;  // the closing NUL went on with the word
      delimiter = pos;                                // nothing follows the significant byte
      break;
    }
    start = 0;
    pos = static_cast<std::size_t>(FCursor + 1);
    if (significantLast) {
      if ((cls[FBuffer[pos]] & kNormal) == 0) {
        delimiter = pos - 1;
        break;
      }
      ++pos;
    }
  }

  Visit(delimiter);
  pos = delimiter + 1;
  const std::int64_t rawLength = FShift + static_cast<std::int64_t>(delimiter) - startOffset;
  return Accept(FBuffer.get() + start, rawLength, true, result) ? Step::kWord : Step::kPassedOver;
}

int TLexmill::PercentDone() const {
  if (FEOF || FSize == 0) return 100;
  if (FSize < 0) return 0;
  if (FPosition >= FSize) return 100;
  __extension__ using Wide = unsigned __int128;  // FPosition * 100 may not fit 64 bits
  return static_cast<int>(Wide(FPosition) * 100 / Wide(FSize));
}

}  // namespace lexmill
