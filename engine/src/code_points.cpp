#include "code_points.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "lexmill/short_string.h"

namespace lexmill::detail {
namespace {

constexpr char32_t kCodePoints = 0x110000;
constexpr std::size_t kBlock = 128;
constexpr std::size_t kBlocks = kCodePoints / kBlock;

// A table of every code point built 128 code points at a time, in the
// order of their blocks, each distinct block kept once. Most blocks are
// the one before again (the unassigned planes, private use), so that one
// is compared first; the others are found by a hash of their entries.
template <typename T>
class BlockTableBuilder {
 public:
  BlockTableBuilder() { index_.reserve(kBlocks); }

  void Add(const T (&entries)[kBlock]) {
    if (!index_.empty() && std::equal(entries, entries + kBlock, Last())) {
      index_.push_back(index_.back());
      return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(entries), sizeof entries);
    const std::size_t hash = std::hash<std::string_view>{}(bytes);
    const auto [first, last] = seen_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (std::equal(entries, entries + kBlock,
                     blocks_.data() + std::size_t{it->second} * kBlock)) {
        index_.push_back(it->second);
        return;
      }
    }
    const auto id = static_cast<std::uint16_t>(blocks_.size() / kBlock);
    blocks_.insert(blocks_.end(), entries, entries + kBlock);
    seen_.emplace(hash, id);
    index_.push_back(id);
  }

  // The block of each 128 code points, and the distinct blocks.
  void Finish(std::vector<std::uint16_t>& index, std::vector<T>& blocks) {
    index = std::move(index_);
    blocks = std::move(blocks_);
  }

 private:
  const T* Last() const { return blocks_.data() + std::size_t{index_.back()} * kBlock; }

  std::vector<std::uint16_t> index_;
  std::vector<T> blocks_;
  std::unordered_multimap<std::size_t, std::uint16_t> seen_;
};

// Walks a set's ranges along the blocks of code points, in their order.
class RangeCursor {
 public:
  explicit RangeCursor(const icu::UnicodeSet& set) : set_(set), count_(set.getRangeCount()) {}

  // Calls `visit` with each code point the set holds in the block from
  // `first`.
  template <typename Visit>
  void ForEach(char32_t first, Visit visit) {
    const auto end = static_cast<UChar32>(first + kBlock);
    for (; range_ < count_; ++range_) {
      const UChar32 low = set_.getRangeStart(range_), high = set_.getRangeEnd(range_);
      if (low >= end) return;
      const UChar32 top = std::min(high, end - 1);
      for (UChar32 c = std::max(low, static_cast<UChar32>(first)); c <= top; ++c)
        visit(static_cast<char32_t>(c));
      if (high >= end) return;  // it goes on into the next block
    }
  }

  // ORs `bits` into the entries, of the block of 128 code points from
  // `first`, of those the set holds.
  template <typename T>
  void Mark(char32_t first, T (&entries)[kBlock], T bits) {
    ForEach(first, [&](char32_t c) { entries[c - first] |= bits; });
  }

 private:
  const icu::UnicodeSet& set_;
  const std::int32_t count_;
  std::int32_t range_ = 0;
};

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
  // The traits of the 128 code points from `first` (a multiple of 128).
  void CopyTraits(char32_t first, std::uint8_t* to) const {
    std::memcpy(to, traitBlocks_.data() + std::size_t{traitIndex_[first >> 7]} * kBlock, kBlock);
  }
  const FoldingTable& Folds() const { return folds_; }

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
    // Those that decompose canonically are those NFD_Quick_Check says No
    // of: the set of Decomposition_Type=Canonical, from the data the set
    // above has ICU load, in half the time.
    const icu::UnicodeSet diacritics = SetOf("[[:Mn:][:NFD_Quick_Check=No:]]");
    {
      RangeCursor folding(folds), normalizing(normalizes), marked(diacritics);
      BlockTableBuilder<std::uint8_t> table;
      for (char32_t first = 0; first < kCodePoints; first += kBlock) {
        std::uint8_t entries[kBlock] = {};
        folding.Mark(first, entries, std::uint8_t{kFolds});
        normalizing.Mark(first, entries, std::uint8_t{kNormalizes});
        marked.Mark(first, entries, std::uint8_t{kHasDiacritics});
        table.Add(entries);
      }
      table.Finish(traitIndex_, traitBlocks_);
    }

    // The foldings, with the traits of what they fold to.
    foldings_.push_back({});  // index 0: none
    RangeCursor folding(folds);
    BlockTableBuilder<std::uint16_t> table;
    for (char32_t first = 0; first < kCodePoints; first += kBlock) {
      std::uint16_t entries[kBlock] = {};
      folding.ForEach(first, [&](char32_t c) {
        char from[4];
        const auto n = static_cast<std::int32_t>(EncodeUtf8(c, from));
        std::string to;
        icu::StringByteSink<std::string> sink(&to);
        status = U_ZERO_ERROR;
        icu::CaseMap::utf8Fold(0, icu::StringPiece(from, n), sink, nullptr, status);
        Check(status, "case folding");
        Folding f{};
        if (to.size() > sizeof f.bytes) throw std::length_error("a case folding too long");
        f.length = static_cast<std::uint8_t>(to.size());
        std::memcpy(f.bytes, to.data(), to.size());
        ForEachCodePoint(to, [&](char32_t folded, std::string_view) {
          f.traits = static_cast<std::uint8_t>(f.traits | TraitsOf(folded) |
                                               (folded < 0x80 ? 0 : kBeyondAscii));
        });
        entries[c - first] = static_cast<std::uint16_t>(foldings_.size());
        foldings_.push_back(f);
      });
      table.Add(entries);
    }
    table.Finish(foldIndex_, foldBlocks_);
    folds_ = {foldIndex_.data(), foldBlocks_.data(), foldings_.data()};
  }

  std::vector<std::uint16_t> traitIndex_;
  std::vector<std::uint8_t> traitBlocks_;
  std::vector<std::uint16_t> foldIndex_;
  std::vector<std::uint16_t> foldBlocks_;
  std::vector<Folding> foldings_;
  FoldingTable folds_{};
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
    // Unicode's short names alone: a major class of one letter, or one of
    // its categories of two, which ICU would also take loosely ("lu", "LC").
    static constexpr std::string_view kNames[] = {
        "L",  "Lu", "Ll", "Lt", "Lm", "Lo", "M",  "Mn", "Mc", "Me", "N",  "Nd", "Nl",
        "No", "P",  "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "S",  "Sm", "Sc", "Sk",
        "So", "Z",  "Zs", "Zl", "Zp", "C",  "Cc", "Cf", "Cs", "Co", "Cn"};
    std::int32_t mask = 0;
    if (close != std::string_view::npos &&
        std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames))
      mask = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str());
    if (mask <= 0) {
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

const FoldingTable& Foldings() {
  return UnicodeData::Get().Folds();
}

CodePointClasses::CodePointClasses()
    : index_(kBlocks, 0),
      blocks_(kBlock, 0),
      blockOf_(index_.data()),
      blockBytes_(blocks_.data()),
      folds_(&Foldings()) {}

std::shared_ptr<const CodePointClasses> CodePointClasses::For(std::string_view normal,
                                                              std::string_view significant,
                                                              std::string_view insignificant) {
  // Kept while some parser holds them: the lists of a run's jobs, of a
  // module's threads, are mostly the same.
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<const CodePointClasses>, std::less<>> built;
  std::string key;
  for (const std::string_view list : {normal, significant, insignificant}) {
    key += std::to_string(list.size());
    key += ':';
    key += list;
  }
  const std::lock_guard<std::mutex> hold(lock);
  std::erase_if(built, [](const auto& entry) { return entry.second.expired(); });
  if (const auto it = built.find(key); it != built.end())
    if (std::shared_ptr<const CodePointClasses> classes = it->second.lock()) return classes;
  auto classes = std::make_shared<CodePointClasses>();
  classes->Build(normal, significant, insignificant);
  built[key] = classes;
  return classes;
}

void CodePointClasses::Build(std::string_view normal, std::string_view significant,
                             std::string_view insignificant) {
  const UnicodeData& unicode = UnicodeData::Get();
  const icu::UnicodeSet normals = CompileCodePointList(normal, DashRule::kRange);
  const icu::UnicodeSet significants = CompileCodePointList(significant, DashRule::kRange);
  const icu::UnicodeSet insignificants =
      CompileCodePointList(insignificant, DashRule::kInsignificant);
  RangeCursor normalCursor(normals), significantCursor(significants),
      insignificantCursor(insignificants);
  BlockTableBuilder<std::uint8_t> table;
  for (char32_t first = 0; first < kCodePoints; first += kBlock) {
    std::uint8_t entries[kBlock];
    unicode.CopyTraits(first, entries);
    normalCursor.Mark(first, entries, std::uint8_t{kNormal});
    significantCursor.Mark(first, entries, std::uint8_t{kSignificant});
    insignificantCursor.Mark(first, entries, std::uint8_t{kInsignificant});
    if (first < kDirect) std::copy_n(entries, kBlock, direct_ + first);
    table.Add(entries);
  }
  table.Finish(index_, blocks_);
  blockOf_ = index_.data();
  blockBytes_ = blocks_.data();
}

namespace {

bool NeedsNormalizing(std::uint8_t traits, bool strip) {
  return (traits & kNormalizes) != 0 || (strip && (traits & kHasDiacritics) != 0);
}

}  // namespace

std::string_view FoldedWord::Normalized(bool strip, std::string& scratch) const {
  const std::string_view folded(bytes_, size_);
  if (!NeedsNormalizing(traits_, strip)) return folded;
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
  if (!strip) {
    scratch = normalize(unicode.nfc(), folded);
    return scratch;
  }
  const std::string decomposed = normalize(unicode.nfd(), folded);
  std::string marksDropped;
  ForEachCodePoint(decomposed, [&](char32_t c, std::string_view bytes) {
    if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) marksDropped += bytes;
  });
  scratch = normalize(unicode.nfc(), marksDropped);
  return scratch;
}

std::size_t FoldedWord::FinishNormalized(bool strip, char* out) const {
  std::string scratch;
  const std::string_view result = Normalized(strip, scratch);
  const std::size_t cut = CutAt255(result.data(), result.size());
  std::memcpy(out, result.data(), cut);
  return cut;
}

std::string FoldUtf8(std::string_view text, bool strip) {
  // Folding takes a code point of 3 bytes to 1 at the most: a longer text
  // is no word.
  if (text.size() > static_cast<std::size_t>(FoldedWord::kMostCodePoints) || !IsUtf8(text))
    return {};
  const UnicodeData& unicode = UnicodeData::Get();
  auto folded = std::make_unique<FoldedWord>();
  folded->Start(FoldedWord::kMostCodePoints);
  std::int64_t n = 0;
  // Add reads 4 bytes from a character's first whatever its length.
  std::string padded(text);
  padded.append(4, '\0');
  ForEachCodePoint(
      std::string_view(padded).substr(0, text.size()), [&](char32_t cp, std::string_view bytes) {
        folded->Add(n++, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    static_cast<unsigned>(bytes.size()), cp, unicode.TraitsOf(cp), unicode.Folds());
      });
  std::string scratch;
  return std::string(folded->Normalized(strip, scratch));
}

}  // namespace lexmill::detail
