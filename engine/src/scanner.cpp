/*
 * Turns character lists into byte classes, loads sources and passes each read to one build of the
 * scan, picked when the scanner is constructed. A load settles the source first, then clears what
 * an earlier scan left behind, then steps over a word that began before the range. Words queued
 * ahead, interrupted words and a kept error outlive a call, so whatever changes the classes or
 * moves the cursor by other means has to drop what no longer holds. The character mode should be
 * set before LoadStream, which sizes its buffer and treats the range's start by that mode.
 */
#include "scanner.h"

#include <cstring>
#include <utility>

#include "common_word_set.h"
#include "lexmill/char_set.h"
#include "lexmill/string_list.h"

namespace lexmill::detail {
namespace {

// Bytes of a word that reach the filter; the rest only count. In the
// UTF-8 mode a word's first 255 code points, of up to 4 bytes each.
constexpr std::size_t kWordBytes = ShortString::kCapacity;
constexpr std::size_t kWordBytesUtf8 = 4 * ShortString::kCapacity;

// The wide build where the processor has what it needs and the vector
// classifier is the one in use.
const ScanKind* KindFor(Classifier classifier) {
#ifdef LEXMILL_WIDE_SCAN
  // The processor is asked once, on the first call; later scanners reuse the answer.
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("bmi2");
  // Both conditions matter: the wide build has the vector classifier compiled in, so it can't
  // serve a scanner that uses another one.
  if (supported && classifier == VectorClassifier()) return &kWideScan;
#else
  (void)classifier;
#endif
  return &kGenericScan;
}

}  // namespace

// classify_ is declared before kind_ in the class, so it is already set when KindFor reads it;
// swapping the two members would break this.
Scanner::Scanner() : classify_(DefaultClassifier()), kind_(KindFor(classify_)) {
  tables_.Derive();
}

void Scanner::BuildCharSets(const ShortString& normalList, const ShortString& significantList,
                            const ShortString& insignificantList) {
  const CharSet normal = CompileCharList(normalList, DashRule::kRange);
  const CharSet significant = CompileCharList(significantList, DashRule::kRange);
  const CharSet insignificant = CompileCharList(insignificantList, DashRule::kInsignificant);
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<std::uint8_t>(c);
    // A byte named in several lists gets several bits; one in no list gets 0.
    tables_.classes[c] = static_cast<std::uint8_t>(
        (normal.Contains(byte) ? kNormal : 0) | (significant.Contains(byte) ? kSignificant : 0) |
        (insignificant.Contains(byte) ? kInsignificant : 0));
  }
  tables_.Derive();
  // Without code point classes Utf8() turns false, which is what switches to the byte mode.
  codePoints_.reset();
  strip_ = false;
  // No real change count is expected to equal this value, so the next Filter call with a list
  // compiles it again even if the list itself is unchanged.
  commonSetChange_ = ~std::uint64_t{0};  // the common words fold as the mode folds them
  DropLookAhead();
}

void Scanner::BuildCodePointClasses(const ShortString& normal, const ShortString& significant,
                                    const ShortString& insignificant, bool stripDiacritics) {
  codePoints_ = CodePointClasses::For(normal.view(), significant.view(), insignificant.view());
  strip_ = stripDiacritics;
  // ASCII goes on through the byte tables; a byte beyond it is in no set,
  // as it stands for no character of its own.
  for (unsigned c = 0; c < 256; ++c)
    tables_.classes[c] = c < 0x80
                             ? static_cast<std::uint8_t>(codePoints_->Of(c) &
                                                         (kNormal | kSignificant | kInsignificant))
                             : std::uint8_t{0};
  tables_.Derive();
  commonSetChange_ = ~std::uint64_t{0};
  DropLookAhead();
}

void Scanner::CompileCommonWords(const TStringList& list) {
  // The folding depends on the mode at this moment, which is why both Build methods invalidate the
  // compiled set.
  commonSet_ = CommonWordSet::Of(list, !Utf8()  ? WordFolding::kAscii
                                       : strip_ ? WordFolding::kUnicodeWithoutDiacritics
                                                : WordFolding::kUnicode);
  // Noted only after the build: if that throws, the old count stays and the next call tries again.
  commonSetChange_ = list.ChangeCount();
}

void Scanner::Rewound() {
  pendingError_ = nullptr;
  loops_.Forget();
  // Restart also zeroes the count of ill-formed sequences, which Forget leaves alone.
  codePointLoops_.Restart();
  DropLookAhead();
}

void Scanner::LoadStream(std::unique_ptr<TStream> stream, std::int64_t start, std::int64_t stop,
                         std::size_t blockSize) {
  source_.LoadStream(std::move(stream), start, stop, blockSize,
                     Utf8() ? kWordBytesUtf8 : kWordBytes);
  blocks_.Reserve(source_.Capacity());
  Rewound();
  if (Utf8()) {
    std::uint8_t carried[4];
    std::size_t carriedCount = 0;
    const Edge edge = start == 0 ? Edge::kOutside : EdgeBeforeUtf8(start, carried, carriedCount);
    source_.Begin(carried, carriedCount);
    // A start outside any word can still cut a character, so carried bytes alone are reason enough
    // to go in.
    if (edge != Edge::kOutside || carriedCount != 0) PassOverWordAtStartUtf8(edge, carriedCount);
    return;
  }
  const Edge edge = start == 0 ? Edge::kOutside : EdgeBefore(start);
  source_.Begin(nullptr, 0);
  if (edge != Edge::kOutside) PassOverWordAtStart(edge);
}

void Scanner::LoadBytes(const char* text, std::size_t size) {
  source_.LoadBytes(text, size);
  blocks_.Reserve(source_.Capacity());
  Rewound();
}

void Scanner::Unload() {
  source_.Unload();
  blocks_.Release();
  Rewound();
}

void Scanner::Exhaust() {
  loops_.Forget();
  // Forget rather than Restart, so IllFormed() still answers once the source is used up.
  codePointLoops_.Forget();
  DropLookAhead();
  source_.Exhaust();
  blocks_.Release();
}

void Scanner::KeepError(std::exception_ptr error) {
  pendingError_ = std::move(error);
}

void Scanner::RethrowPendingError() {
  // The member is emptied before the throw, so an error is raised once. It must not be null here,
  // which RaisePendingError checks.
  std::rethrow_exception(std::exchange(pendingError_, nullptr));
}

bool Scanner::NextChar() {
  // Comes first, so when a kept error is thrown the cursor and the interrupted word are still
  // untouched.
  RaisePendingError();
  loops_.Forget();  // stepping on leaves a word a failed read interrupted
  codePointLoops_.Forget();
  DropLookAhead();
  return source_.NextByte();
}

ShortString Scanner::NextWordScanned(const FilterSettings& filter) {
  // Queued words were filtered under the settings of their time.
  if (!ahead_.Empty()) DropLookAhead();
  // With nothing queued, one word is scanned alone; an empty result then means the source has
  // ended.
  if (!kind_->fillQueue(*this, filter)) {
    ShortString result;
    if (!kind_->nextWord(*this, filter, result)) result.resize(0);  // it may hold one passed over
    return result;
  }
  return TakeQueued();
}

std::size_t Scanner::ReadWords(const FilterSettings& filter, char* out, std::size_t size,
                               char separator) {
  return kind_->readWords(*this, filter, out, size, separator);
}

std::int64_t Scanner::SkipWords(const FilterSettings& filter, std::int64_t count) {
  return kind_->skipWords(*this, filter, count);
}

std::size_t Scanner::ReadSpans(const FilterSettings& filter, WordRecord* records, std::size_t count,
                               char* text, std::size_t size) {
  const std::size_t taken = kind_->readSpans(*this, filter, records, count, text, size);
  // With 3 records taken the last span is that of records[2]; with none, the earlier span stays
  // and the index can't wrap below zero.
  if (taken != 0) lastSpan_ = records[taken - 1].span;
  return taken;
}

std::size_t Scanner::ReadPackedWords(const FilterSettings& filter, std::uint8_t* lengths,
                                     std::size_t count, char* text, std::size_t size) {
  return kind_->readPackedWords(*this, filter, lengths, count, text, size);
}

}  // namespace lexmill::detail
