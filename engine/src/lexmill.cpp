/*
 * Puts a component's face on the scanner: arguments are checked here, and the scanning itself is
 * left to FScanner, which the loaders, word readers and position queries share. AfterLoad turns
 * the character strings into the scanner's classes, so it comes before reading words. The word
 * lengths and the common-word switch travel with each read instead, and may change between reads.
 * A load gives the scanner its bytes; NextWord and the bulk readers then move through that one
 * source, so mixed calls go on from each other.
 */
#include "lexmill/lexmill.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "scanner.h"

namespace lexmill {
namespace {

// An empty range passes: 5 to 5 is accepted, 5 to 4 throws. Once start is known to be
// non-negative, the second test catches a negative stop too.
void CheckRange(std::int64_t start, std::int64_t stop) {
  if (start < 0 || stop < start)
    throw std::invalid_argument("a byte range needs 0 <= start <= stop");
}

void CheckBulkRoom(std::size_t size, const char* call) {
  // Ties the constant to the 256 spelled out in the message below, so that changing one alone does
  // not build.
  static_assert(TLexmill::kMinReadSize == 256);
  if (size < TLexmill::kMinReadSize)
    throw std::invalid_argument(std::string(call) + " needs room for 256 bytes");
}

}  // namespace

TLexmill::TLexmill(TComponent* owner)
    : TComponent(owner), FScanner(std::make_unique<detail::Scanner>()) {
  if (Designing()) {
    NormalCharacters = "0-9A-Za-z";
    SignificantCharacters = "./";
    InsignificantChars = ",";
  }
}

// The scanner, with the stream and the buffer, goes before the list of
// common words it reads.
TLexmill::~TLexmill() = default;

void TLexmill::AfterLoad() {
  TComponent::AfterLoad();
  // No classes are built at design time. At run time only an empty normal set gets a default;
  // empty significant and insignificant sets stay empty.
  if (Designing()) return;
  if (Encoding == TEncoding::kUtf8) {
    if (NormalCharacters.empty()) NormalCharacters = R"(\p{L}\p{M}\p{N})";
    FScanner->BuildCodePointClasses(NormalCharacters, SignificantCharacters, InsignificantChars,
                                    StripDiacritics);
    return;
  }
  if (NormalCharacters.empty()) NormalCharacters = "0-9A-Za-z";
  FScanner->BuildCharSets(NormalCharacters, SignificantCharacters, InsignificantChars);
}

bool TLexmill::InNormalSet(std::uint8_t c) const {
  return (FScanner->ClassOf(c) & detail::kNormal) != 0;
}
bool TLexmill::InSignificantSet(std::uint8_t c) const {
  return (FScanner->ClassOf(c) & detail::kSignificant) != 0;
}
bool TLexmill::InInsignificantSet(std::uint8_t c) const {
  return (FScanner->ClassOf(c) & detail::kInsignificant) != 0;
}

// A bad range throws before anything changes. A failed open comes after the unload, so the former
// file is no longer loaded by then.
void TLexmill::SetFileToParse(const std::string& name, std::int64_t start, std::int64_t stop) {
  CheckRange(start, stop);
  FFileToParse = name;
  FScanner->Unload();  // the old file closes before the new one opens
  FScanner->LoadStream(std::make_unique<TFileStream>(name), start, stop, FBlockSize);
}

void TLexmill::LoadStream(std::unique_ptr<TStream> stream, std::int64_t start, std::int64_t stop) {
  if (!stream) throw std::invalid_argument("LoadStream needs a stream");
  CheckRange(start, stop);
  FScanner->LoadStream(std::move(stream), start, stop, FBlockSize);
}

// Text beyond ShortString::kCapacity bytes is dropped without an error; LoadPChar has no such cut.
void TLexmill::LoadString(std::string_view text) {
  FScanner->LoadBytes(text.data(), std::min(text.size(), ShortString::kCapacity));
}

// The text must be non-null and end in a zero byte, which is where its length is measured to.
void TLexmill::LoadPChar(const char* text) {
  FScanner->LoadBytes(text, std::char_traits<char>::length(text));
}

void TLexmill::SetBlockSize(std::size_t bytes) {
  // Zero becomes 1. The size is handed over by the stream loaders, so set it before loading.
  FBlockSize = std::clamp<std::size_t>(bytes, 1, kMaxBlockSize);
}

// The settings are handed to every call, as they stand at the time of it.
inline detail::FilterSettings TLexmill::Filter() {
  return FScanner->Filter(MIN_WORD_LENGTH, MAX_WORD_LENGTH,
                          CmnWrdsActive ? &FCommonWords : nullptr);
}

ShortString TLexmill::NextWord() {
  return FScanner->NextWord(MIN_WORD_LENGTH, MAX_WORD_LENGTH,
                            CmnWrdsActive ? &FCommonWords : nullptr);
}

WordSpan TLexmill::LastSpan() const {
  return FScanner->LastSpan();
}

IllFormedUtf8 TLexmill::IllFormed() const {
  return FScanner->IllFormed();
}

std::size_t TLexmill::ReadWords(char* out, std::size_t size, char separator) {
  CheckBulkRoom(size, "ReadWords");
  return FScanner->ReadWords(Filter(), out, size, separator);
}

std::int64_t TLexmill::SkipWords(std::int64_t count) {
  // Returns before the scanner is reached, so the cursor stays put.
  if (count <= 0) return 0;
  return FScanner->SkipWords(Filter(), count);
}

// Returns the number of records filled, not bytes of text.
std::size_t TLexmill::ReadSpans(WordRecord* records, std::size_t count, char* text,
                                std::size_t size) {
  if (count == 0) throw std::invalid_argument("ReadSpans needs room for a record");
  CheckBulkRoom(size, "ReadSpans");
  // Offsets are 32 bits.
  return FScanner->ReadSpans(Filter(), records, count, text,
                             std::min<std::size_t>(size, UINT32_MAX));
}

std::size_t TLexmill::ReadPackedWords(std::uint8_t* lengths, std::size_t count, char* text,
                                      std::size_t size) {
  if (count == 0) throw std::invalid_argument("ReadPackedWords needs room for a length");
  CheckBulkRoom(size, "ReadPackedWords");
  return FScanner->ReadPackedWords(Filter(), lengths, count, text, size);
}

bool TLexmill::NextChar() {
  return FScanner->NextChar();
}

std::uint8_t TLexmill::CurrentChar() const {
  return FScanner->CurrentChar();
}

int TLexmill::PercentDone() const {
  return FScanner->PercentDone();
}

std::int64_t TLexmill::Position() const {
  return FScanner->Position();
}

}  // namespace lexmill
