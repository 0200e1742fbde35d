#include "code_points.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "lexmill/short_string.h"

namespace lexmill::detail {
namespace {

constexpr char32_t kCodePoints = 0x110000;
constexpr std::size_t kBlock = 128;
constexpr std::size_t kBlocks = kCodePoints / kBlock;

// Compresses one flat table of every code point into distinct blocks.
template <typename T>
void Compress(const std::vector<T>& flat, std::vector<std::uint16_t>& index,
              std::vector<T>& blocks) {
  index.assign(kBlocks, 0);
  blocks.clear();
  std::unordered_map<std::string_view, std::uint16_t> seen;
  std::vector<std::size_t> firsts;  // where each distinct block lies in `flat`
  for (std::size_t b = 0; b < kBlocks; ++b) {
    const std::string_view bytes(reinterpret_cast<const char*>(flat.data() + b * kBlock),
                                 kBlock * sizeof(T));
    const auto [it, added] = seen.emplace(bytes, static_cast<std::uint16_t>(seen.size()));
    if (added) firsts.push_back(b);
    index[b] = it->second;
  }
  blocks.resize(firsts.size() * kBlock);
  for (std::size_t d = 0; d < firsts.size(); ++d)
    std::copy_n(flat.begin() + static_cast<std::ptrdiff_t>(firsts[d] * kBlock), kBlock,
                blocks.begin() + static_cast<std::ptrdiff_t>(d * kBlock));
}

// The UTF-8 of a code point into `to`; returns its length.
std::size_t EncodeUtf8(char32_t cp, char* to) {
  auto* out = reinterpret_cast<unsigned char*>(to);
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
    out[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
  out[1] = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

// The code points of well-formed UTF-8, one at a time.
template <typename Visit>
void ForEachCodePoint(std::string_view text, Visit visit) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = DecodeUtf8(p + at, text.size() - at, false);
    visit(d.codePoint, text.substr(at, d.length));
    at += d.length;
  }
}

void Check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

icu::UnicodeSet SetOf(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(pattern, -1, US_INV), status);
  Check(status, pattern);
  set.freeze();
  return set;
}

// What Unicode says of each code point, once for the process: the traits
// of CodePointTrait and the full case folding of those that fold.
class UnicodeData {
 public:
  static const UnicodeData& Get() {
    static const UnicodeData data;
    return data;
  }

  std::uint8_t TraitsOf(char32_t cp) const {
    return traitBlocks_[std::size_t{traitIndex_[cp >> 7]} * kBlock + (cp & 127)];
  }
  // The folding of a code point that folds: its UTF-8 and the traits of
  // what it folds to.
  struct Folding {
    std::uint8_t length;
    std::uint8_t traits;
    char bytes[14];
  };
  const Folding& FoldingOf(char32_t cp) const {
    return foldings_[foldBlocks_[std::size_t{foldIndex_[cp >> 7]} * kBlock + (cp & 127)]];
  }

  const icu::Normalizer2& nfc() const { return *nfc_; }
  const icu::Normalizer2& nfd() const { return *nfd_; }

 private:
  UnicodeData() {
    UErrorCode status = U_ZERO_ERROR;
    nfc_ = icu::Normalizer2::getNFCInstance(status);
    nfd_ = icu::Normalizer2::getNFDInstance(status);
    Check(status, "the normalizers");
    const icu::UnicodeSet folds = SetOf("[:Changes_When_Casefolded:]");
    const icu::UnicodeSet normalizes =
        SetOf("[[:NFC_Quick_Check=No:][:NFC_Quick_Check=Maybe:][:^Canonical_Combining_Class=0:]]");
    const icu::UnicodeSet diacritics = SetOf("[[:Mn:][:Decomposition_Type=Canonical:]]");
    std::vector<std::uint8_t> traits(kCodePoints, 0);
    const auto mark = [&traits](const icu::UnicodeSet& set, std::uint8_t trait) {
      for (std::int32_t r = 0; r < set.getRangeCount(); ++r)
        for (UChar32 c = set.getRangeStart(r); c <= set.getRangeEnd(r); ++c)
          traits[static_cast<std::size_t>(c)] |= trait;
    };
    mark(folds, kFolds);
    mark(normalizes, kNormalizes);
    mark(diacritics, kHasDiacritics);
    Compress(traits, traitIndex_, traitBlocks_);

    std::vector<std::uint16_t> index(kCodePoints, 0);
    foldings_.push_back({});  // index 0: none
    for (std::int32_t r = 0; r < folds.getRangeCount(); ++r) {
      for (UChar32 c = folds.getRangeStart(r); c <= folds.getRangeEnd(r); ++c) {
        char from[4];
        const auto n = static_cast<std::int32_t>(EncodeUtf8(static_cast<char32_t>(c), from));
        std::string to;
        icu::StringByteSink<std::string> sink(&to);
        status = U_ZERO_ERROR;
        icu::CaseMap::utf8Fold(0, icu::StringPiece(from, n), sink, nullptr, status);
        Check(status, "case folding");
        Folding f{};
        if (to.size() > sizeof f.bytes) throw std::length_error("a case folding too long");
        f.length = static_cast<std::uint8_t>(to.size());
        std::memcpy(f.bytes, to.data(), to.size());
        ForEachCodePoint(to,
                         [&](char32_t folded, std::string_view) { f.traits |= traits[folded]; });
        index[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(foldings_.size());
        foldings_.push_back(f);
      }
    }
    Compress(index, foldIndex_, foldBlocks_);
  }

  std::vector<std::uint16_t> traitIndex_;
  std::vector<std::uint8_t> traitBlocks_;
  std::vector<std::uint16_t> foldIndex_;
  std::vector<std::uint16_t> foldBlocks_;
  std::vector<Folding> foldings_;
  const icu::Normalizer2* nfc_ = nullptr;
  const icu::Normalizer2* nfd_ = nullptr;
};

// A list's items: code points, and \p{..} categories as their masks.
struct ListItem {
  char32_t codePoint;  // or kCategory
  std::uint32_t categories;
  static constexpr char32_t kCategory = 0xFFFFFFFF;
  bool IsDash() const { return codePoint == '-'; }
  bool IsCodePoint() const { return codePoint != kCategory; }
};

// The items of a list in the UTF-8 mode; the problem with it, if any, in
// `problem` when it is given.
std::vector<ListItem> ListItems(std::string_view list, std::string* problem) {
  std::vector<ListItem> items;
  const auto* p = reinterpret_cast<const std::uint8_t*>(list.data());
  for (std::size_t at = 0; at < list.size();) {
    const Decoded d = DecodeUtf8(p + at, list.size() - at, false);
    if (d.codePoint == Decoded::kIllFormed) {
      if (problem != nullptr && problem->empty())
        *problem = "not UTF-8 at byte " + std::to_string(at);
      at += d.length;
      continue;
    }
    at += d.length;
    if (d.codePoint != '\\' || at == list.size()) {
      items.push_back({d.codePoint, 0});
      continue;
    }
    if (list[at] == '\\') {
      items.push_back({'\\', 0});
      ++at;
      continue;
    }
    if (list[at] != 'p' || at + 1 == list.size() || list[at + 1] != '{') {
      items.push_back({'\\', 0});  // a backslash before anything else stands for itself
      continue;
    }
    const std::size_t close = list.find('}', at + 2);
    const std::string name(
        list.substr(at + 2, close == std::string_view::npos ? 0 : close - at - 2));
    std::int32_t mask = 0;
    if (close != std::string_view::npos && !name.empty() && name.size() <= 2)
      mask = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str());
    if (mask <= 0 || std::isupper(static_cast<unsigned char>(name[0])) == 0 ||
        (name.size() == 2 && std::islower(static_cast<unsigned char>(name[1])) == 0)) {
      if (problem != nullptr && problem->empty())
        *problem = close == std::string_view::npos ? "'\\p{' without '}'"
                                                   : "unknown category '\\p{" + name + "}'";
      at = close == std::string_view::npos ? list.size() : close + 1;
      continue;
    }
    items.push_back({ListItem::kCategory, static_cast<std::uint32_t>(mask)});
    at = close + 1;
  }
  return items;
}

// What Unicode's data says is the string of a code point, for messages.
std::string Shown(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7f) return std::string(1, static_cast<char>(cp));
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

// The code points of a list of the UTF-8 mode.
icu::UnicodeSet CompileCodePointList(std::string_view list, DashRule rule) {
  const std::vector<ListItem> items = ListItems(list, nullptr);
  icu::UnicodeSet set;
  for (std::size_t i = 0; i < items.size();) {
    const bool dashFollows = i + 2 < items.size() && items[i + 1].IsDash();
    const bool isRange = dashFollows && items[i].IsCodePoint() && items[i + 2].IsCodePoint() &&
                         (rule == DashRule::kRange || !items[i + 2].IsDash());
    if (isRange) {
      if (items[i].codePoint <= items[i + 2].codePoint)
        set.add(static_cast<UChar32>(items[i].codePoint),
                static_cast<UChar32>(items[i + 2].codePoint));
      i += 3;
      continue;
    }
    if (items[i].IsCodePoint()) {
      set.add(static_cast<UChar32>(items[i].codePoint));
    } else {
      UErrorCode status = U_ZERO_ERROR;
      icu::UnicodeSet category;
      category.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK,
                                     static_cast<std::int32_t>(items[i].categories), status);
      Check(status, "a category");
      set.addAll(category);
    }
    // In the insignificant list "x--" stands for x and the dash, so the
    // first dash is read as part of x.
    if (dashFollows && rule == DashRule::kInsignificant && items[i + 2].IsDash()) ++i;
    ++i;
  }
  return set;
}

}  // namespace

std::optional<std::string> CodePointListProblem(std::string_view list, DashRule rule) {
  if (list.size() > ShortString::kCapacity)
    return std::to_string(list.size()) + " bytes, more than " +
           std::to_string(ShortString::kCapacity);
  std::string problem;
  const std::vector<ListItem> items = ListItems(list, &problem);
  if (!problem.empty()) return problem;
  for (std::size_t i = 0; i < items.size();) {
    const bool dashFollows = i + 2 < items.size() && items[i + 1].IsDash();
    const bool isRange = dashFollows && items[i].IsCodePoint() && items[i + 2].IsCodePoint() &&
                         (rule == DashRule::kRange || !items[i + 2].IsDash());
    if (isRange) {
      if (items[i].codePoint > items[i + 2].codePoint)
        return "reversed range '" + Shown(items[i].codePoint) + "-" +
               Shown(items[i + 2].codePoint) + "'";
      i += 3;
    } else {
      i += dashFollows && rule == DashRule::kInsignificant && items[i + 2].IsDash() ? 2u : 1u;
    }
  }
  return std::nullopt;
}

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = DecodeUtf8(p + at, text.size() - at, false);
    if (d.codePoint == Decoded::kIllFormed) return false;
    at += d.length;
  }
  return true;
}

CodePointClasses::CodePointClasses() : index_(kBlocks, 0), blocks_(kBlock, 0) {}

void CodePointClasses::Build(std::string_view normal, std::string_view significant,
                             std::string_view insignificant) {
  const UnicodeData& unicode = UnicodeData::Get();
  std::vector<std::uint8_t> flat(kCodePoints);
  for (char32_t c = 0; c < kCodePoints; ++c) flat[c] = unicode.TraitsOf(c);
  const auto add = [&flat](std::string_view list, DashRule rule, std::uint8_t byteClass) {
    const icu::UnicodeSet set = CompileCodePointList(list, rule);
    for (std::int32_t r = 0; r < set.getRangeCount(); ++r)
      for (UChar32 c = set.getRangeStart(r); c <= set.getRangeEnd(r); ++c)
        flat[static_cast<std::size_t>(c)] |= byteClass;
  };
  add(normal, DashRule::kRange, kNormal);
  add(significant, DashRule::kRange, kSignificant);
  add(insignificant, DashRule::kInsignificant, kInsignificant);
  Compress(flat, index_, blocks_);
}

namespace {

// Folds the first `maxLength` code points of `word` (well-formed UTF-8) a
// code point at a time into `out`, dropping the insignificant ones but the
// first when there are `classes`; returns the bytes written, and in
// `traits` those of what was written. `out` holds kFoldRoom bytes, enough
// for 255 code points or 765 bytes, folded.
constexpr std::size_t kFoldRoom = 4096;
std::size_t FoldCodePoints(const std::uint8_t* word, std::size_t length, int maxLength,
                           const CodePointClasses* classes, char* out, std::uint8_t& traits) {
  const UnicodeData& unicode = UnicodeData::Get();
  std::size_t size = 0;
  traits = 0;
  int kept = 0;
  for (std::size_t at = 0; at < length && kept < maxLength; ++kept) {
    const Decoded d = DecodeUtf8(word + at, length - at, false);
    const std::uint8_t k =
        classes != nullptr ? classes->Of(d.codePoint) : unicode.TraitsOf(d.codePoint);
    if (at == 0 || (k & kInsignificant) == 0) {
      if (d.codePoint < 0x80) {
        out[size++] = static_cast<char>(LowerAscii(static_cast<std::uint8_t>(d.codePoint)));
      } else if ((k & kFolds) != 0) {
        const UnicodeData::Folding& f = unicode.FoldingOf(d.codePoint);
        std::memcpy(out + size, f.bytes, f.length);
        size += f.length;
        traits |= f.traits;
      } else {
        std::memcpy(out + size, word + at, d.length);
        size += d.length;
        traits |= k;
      }
    }
    at += d.length;
  }
  return size;
}

// NFC of the folded text, or with `strip` its nonspacing marks dropped
// between NFD and NFC.
std::string Normalized(std::string_view folded, bool strip) {
  const UnicodeData& unicode = UnicodeData::Get();
  const auto normalize = [](const icu::Normalizer2& form, std::string_view text) {
    std::string result;
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    form.normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                       sink, nullptr, status);
    Check(status, "normalization");
    return result;
  };
  if (!strip) return normalize(unicode.nfc(), folded);
  const std::string decomposed = normalize(unicode.nfd(), folded);
  std::string marksDropped;
  ForEachCodePoint(decomposed, [&](char32_t c, std::string_view bytes) {
    if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) marksDropped += bytes;
  });
  return normalize(unicode.nfc(), marksDropped);
}

bool NeedsNormalizing(std::uint8_t traits, bool strip) {
  return (traits & kNormalizes) != 0 || (strip && (traits & kHasDiacritics) != 0);
}

}  // namespace

std::size_t FoldUtf8Word(const std::uint8_t* word, std::size_t length, int maxLength,
                         const CodePointClasses& classes, bool strip, char* out) {
  std::array<char, kFoldRoom> folded;
  std::uint8_t traits;
  const std::size_t size = FoldCodePoints(word, length, maxLength, &classes, folded.data(), traits);
  std::string normalized;
  std::string_view result(folded.data(), size);
  if (NeedsNormalizing(traits, strip)) result = normalized = Normalized(result, strip);
  // At most 255 bytes, cut where a code point begins.
  std::size_t cut = std::min(result.size(), ShortString::kCapacity);
  if (cut < result.size())
    while (cut > 0 && (static_cast<std::uint8_t>(result[cut]) & 0xC0) == 0x80) --cut;
  std::memcpy(out, result.data(), cut);
  return cut;
}

std::string FoldUtf8(std::string_view text, bool strip) {
  // Folding takes a code point of 3 bytes to 1 at the most: a longer text
  // is no word.
  constexpr std::size_t kLongest = 3 * ShortString::kCapacity;
  if (text.size() > kLongest || !IsUtf8(text)) return {};
  std::array<char, kFoldRoom> folded;
  std::uint8_t traits;
  const std::size_t size =
      FoldCodePoints(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                     static_cast<int>(kLongest), nullptr, folded.data(), traits);
  const std::string_view result(folded.data(), size);
  return NeedsNormalizing(traits, strip) ? Normalized(result, strip) : std::string(result);
}

}  // namespace lexmill::detail
