#include "scanner.h"

#include "lexmill/char_set.h"

namespace lexmill::detail {
namespace {

// The wide build where the processor has what it needs and the vector
// classifier is the one in use.
const ScanKind* KindFor(Classifier classifier) {
#ifdef LEXMILL_WIDE_SCAN
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("bmi2");
  if (supported && classifier == VectorClassifier()) return &kWideScan;
#else
  (void)classifier;
#endif
  return &kGenericScan;
}

}  // namespace

Scanner::Scanner(const TLexmill& owner)
    : owner_(owner), classify_(DefaultClassifier()), kind_(KindFor(classify_)) {
  tables_.Derive();
}

void Scanner::BuildCharSets(const ShortString& normalList, const ShortString& significantList,
                            const ShortString& insignificantList) {
  const CharSet normal = CompileCharList(normalList, DashRule::kRange);
  const CharSet significant = CompileCharList(significantList, DashRule::kRange);
  const CharSet insignificant = CompileCharList(insignificantList, DashRule::kInsignificant);
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<std::uint8_t>(c);
    tables_.classes[c] = static_cast<std::uint8_t>(
        (normal.Contains(byte) ? kNormal : 0) | (significant.Contains(byte) ? kSignificant : 0) |
        (insignificant.Contains(byte) ? kInsignificant : 0));
  }
  tables_.Derive();
  DropLookAhead();
}

void Scanner::RefreshCommonSet() {
  const TStringList& list = owner_.CommonWords();
  if (owner_.CmnWrdsActive && list.ChangeCount() != commonSetChange_) {
    commonSet_ = CommonWordSet::Of(list);
    commonSetChange_ = list.ChangeCount();
  }
}

std::size_t Scanner::ReadWords(char* out, std::size_t size, char separator) {
  return kind_->readWords(*this, out, size, separator);
}

std::int64_t Scanner::SkipWords(std::int64_t count) {
  return kind_->skipWords(*this, count);
}

std::size_t Scanner::ReadSpans(WordRecord* records, std::size_t count, char* text,
                               std::size_t size) {
  const std::size_t taken = kind_->readSpans(*this, records, count, text, size);
  if (taken != 0) lastSpan_ = records[taken - 1].span;
  return taken;
}

std::size_t Scanner::ReadPackedWords(std::uint8_t* lengths, std::size_t count, char* text,
                                     std::size_t size) {
  return kind_->readPackedWords(*this, lengths, count, text, size);
}

}  // namespace lexmill::detail
