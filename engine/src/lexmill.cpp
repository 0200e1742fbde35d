#include "lexmill/lexmill.h"

#include <algorithm>
#include <cstring>

namespace lexmill {
namespace {

// Bytes of a word that reach the transform; the rest only count.
constexpr std::size_t kWordBytes = ShortString::kCapacity;

constexpr std::uint8_t Lower(std::uint8_t c) {
  return static_cast<std::uint8_t>(c - 'A') < 26 ? static_cast<std::uint8_t>(c + 32) : c;
}

}  // namespace

TLexmill::TLexmill(TComponent* owner) : TComponent(owner) {
  if (Designing()) {
    NormalCharacters = "0-9A-Za-z";
    SignificantCharacters = "./";
    InsignificantChars = ",";
  }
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
    FClass[c] = static_cast<std::uint8_t>((normal.Contains(byte) ? kNormal : 0) |
                                          (significant.Contains(byte) ? kSignificant : 0) |
                                          (insignificant.Contains(byte) ? kInsignificant : 0));
  }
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

void TLexmill::LoadString(const ShortString& text) { LoadBytes(text.data(), text.size()); }

void TLexmill::LoadPChar(const char* text) { LoadBytes(text, std::strlen(text)); }

void TLexmill::LoadBytes(const char* text, std::size_t size) {
  FReading = false;
  FSize = static_cast<std::int64_t>(size);
  Allocate(size + 1);
  std::memcpy(FBuffer.get(), text, size);
  FBuffer[size] = 0;
  FEnd = size + 1;
  ResetCursor();
}

void TLexmill::Visit(std::size_t index) {
  FCursor = static_cast<std::int64_t>(index);
  FPosition = FShift + FCursor + 2;
}

void TLexmill::ResetCursor() {
  FCursor = -1;
  FPosition = 1;
  FShift = 0;
  FEOF = false;
}

void TLexmill::Allocate(std::size_t bytes) {
  if (FBuffer && FBufSize == bytes) return;
  ReleaseBuffer();
  FBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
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
  std::uint8_t* buf = FBuffer.get();
  std::size_t keep = 0;
  if (keepFrom != kNone) {
    keep = std::min(FEnd - keepFrom, kWordBytes);
    std::memmove(buf, buf + keepFrom, keep);
  }
  FShift += static_cast<std::int64_t>(FEnd - keep);
  FEnd = keep;
  Visit(keep - 1);
  const std::size_t n = FStream ? FStream->Read(buf + keep, std::min(FBlockSize, FBufSize - 1 - keep)) : 0;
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
  if (!FEOF && FCursor + 1 >= static_cast<std::int64_t>(FEnd) &&
      (FCursor + 1 > static_cast<std::int64_t>(FEnd) || !Refill(kNone)))
    FEOF = true;
  ++FCursor;
  ++FPosition;
  return !FEOF;
}

ShortString TLexmill::Exhausted() {
  NextChar();
  FEOF = true;
  ReleaseBuffer();
  FEnd = 0;
  return {};
}

ShortString TLexmill::NextWord() {
  ShortString result;
  if (FEOF || !FBuffer) {
    NextChar();
    return result;
  }
  const std::uint8_t* cls = FClass;
  std::size_t pos = static_cast<std::size_t>(FCursor + 1);
  for (;;) {
    // Skip to a normal byte: only a normal byte starts a word.
    for (;;) {
      const std::uint8_t* buf = FBuffer.get();
      const std::size_t end = FEnd;
      while (pos < end && (cls[buf[pos]] & kNormal) == 0) ++pos;
      if (pos < end) break;
      if (!Refill(kNone)) return Exhausted();
      pos = 0;
    }
    std::size_t start = pos;
    const std::int64_t startOffset = FShift + static_cast<std::int64_t>(pos);
    ++pos;

    // Collect normal and insignificant bytes, and significant bytes that a
    // normal byte follows; the first other byte is the delimiter.
    std::size_t delimiter = kNone;
    for (;;) {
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
      // Every held byte is visited: carry the word over into the next block.
      const bool significantLast = pos < end;
      if (!Refill(start)) {
        if (!significantLast) return Exhausted();  // the closing NUL went on with the word
        delimiter = pos;                           // nothing follows the significant byte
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
    if (Accept(FBuffer.get() + start, rawLength, result)) return result;
  }
}

// Filters and transforms a word of `rawLength` bytes whose first bytes
// start at `word`.
bool TLexmill::Accept(const std::uint8_t* word, std::int64_t rawLength, ShortString& result) const {
  if (MIN_WORD_LENGTH > rawLength) return false;
  const auto cut = static_cast<std::size_t>(
      std::clamp<std::int64_t>(std::min<std::int64_t>(rawLength, MAX_WORD_LENGTH), 0, kWordBytes));
  auto* out = reinterpret_cast<std::uint8_t*>(result.data());
  std::size_t length = 0;
  if (cut != 0) out[length++] = Lower(word[0]);
  // Insignificant bytes are dropped where they stand; the first byte is
  // normal and never counts as one.
  for (std::size_t i = 1; i < cut; ++i) {
    const std::uint8_t c = word[i];
    if ((FClass[c] & kInsignificant) == 0) out[length++] = Lower(c);
  }
  result.resize(length);
  if (length == 0) return false;
  return !(CmnWrdsActive && FCommonWords.IndexOf(result.view()) >= 0);
}

int TLexmill::PercentDone() const {
  if (FEOF || FSize == 0) return 100;
  if (FSize < 0) return 0;
  if (FPosition >= FSize) return 100;
  __extension__ using Wide = unsigned __int128;  // FPosition * 100 may not fit 64 bits
  return static_cast<int>(Wide(FPosition) * 100 / Wide(FSize));
}

}  // namespace lexmill
