/*
 * Computes the words expected from a UTF-8 source. Utf8ModelWords drives the work: it compiles the
 * three lists with Utf8CharList, folds the common words with FoldedEntry, splits the source with
 * DecodeUtf8, then scans the pieces and puts each word through Fold, CutToBytes and the
 * common-word test. Utf8ModelTexts and Utf8ModelSpans reshape its result, while ModelIllFormed
 * reads the decoded pieces directly. The functions keep no state of their own between calls, so
 * they can be called in any order. A failing ICU status surfaces as std::runtime_error through
 * Require.
 */
#include "utf8_model.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <stdexcept>

namespace lexmill_test {

namespace {

unsigned char Byte(char c) {
  return static_cast<unsigned char>(c);
}

// U_FAILURE is false for ICU's warning codes, so only real errors throw.
void Require(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

icu::UnicodeString ToIcu(std::u32string_view text) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                       static_cast<std::int32_t>(text.size()));
}

std::u32string FromIcu(const icu::UnicodeString& text) {
  std::u32string out;
  // Steps by code point, so a surrogate pair in the UTF-16 text comes out as one char32_t.
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    out.push_back(static_cast<char32_t>(text.char32At(i)));
  return out;
}

icu::UnicodeString FoldCase(const icu::UnicodeString& text) {
  // Full folding makes at most three UTF-16 units of one, as for U+0390, which becomes U+03B9
  // U+0308 U+0301. The extra unit leaves room for the terminator and keeps the buffer non-empty
  // for empty text.
  std::u16string out(static_cast<std::size_t>(text.length()) * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n =
      u_strFoldCase(out.data(), static_cast<std::int32_t>(out.size()), text.getBuffer(),
                    text.length(), U_FOLD_CASE_DEFAULT, &status);
  Require(status, "u_strFoldCase");
  return icu::UnicodeString(out.data(), n);
}

const icu::Normalizer2& Nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  Require(status, "NFC");
  // ICU owns this shared instance; callers must not delete it.
  return *n;
}

const icu::Normalizer2& Nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  Require(status, "NFD");
  return *n;
}

icu::UnicodeString Normalized(const icu::Normalizer2& form, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = form.normalize(text, status);
  Require(status, "normalize");
  return out;
}

// The first `limit` bytes of `text`, or fewer, ending at a code point.
std::string CutToBytes(std::u32string_view text, std::size_t limit) {
  std::string out;
  for (const char32_t c : text) {
    const std::string one = ToUtf8(std::u32string_view(&c, 1));
    // Stops at the first code point that does not fit, even if a shorter one follows: with 254
    // bytes taken and a limit of 255, a two-byte é ends the text at 254.
    if (out.size() + one.size() > limit) break;
    out += one;
  }
  return out;
}

// One element of a character list.
struct ListElement {
  enum Kind { kCodePoint, kCategories } kind;
  char32_t codePoint = 0;
  std::uint32_t categories = 0;
  // Only a literal dash can act as a range's dash; a category that contains the dash does not
  // count.
  bool Is(char32_t c) const { return kind == kCodePoint && codePoint == c; }
};

// Bytes that are not UTF-8 are left out, as if absent; so is a \p{..}
// that names no category, up to its closing brace (the end of the list
// for none).
std::vector<ListElement> ListElements(std::string_view list) {
  std::vector<ListElement> elements;
  std::size_t i = 0;
  while (i < list.size()) {
    // Tested before the category form, so that two backslashes followed by p{L} read as a
    // backslash and the four characters p{L}.
    if (list.substr(i, 2) == "\\\\") {
      elements.push_back({ListElement::kCodePoint, U'\\'});
      i += 2;
    } else if (list.substr(i, 3) == "\\p{") {
      const std::size_t close = list.find('}', i + 3);
      if (close == std::string_view::npos) break;
      if (const auto mask = CategoryMask(list.substr(i + 3, close - i - 3)))
        elements.push_back({ListElement::kCategories, 0, *mask});
      i = close + 1;
    } else {
      const Utf8Piece piece = DecodeUtf8(list.substr(i)).front();
      if (piece.codePoint) elements.push_back({ListElement::kCodePoint, *piece.codePoint});
      // The piece was decoded from a suffix that starts at i, so its end is relative to i.
      i += piece.end;
    }
  }
  return elements;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Utf8Config& c) {
  // The cast selects Config's own operator; without it this overload would call itself forever.
  return os << static_cast<const Config&>(c) << (c.stripDiacritics ? " stripping diacritics" : "");
}

// The pieces are in order and leave no gaps: each starts where the one before it ends, so every
// byte belongs to exactly one.
std::vector<Utf8Piece> DecodeUtf8(std::string_view bytes) {
  std::vector<Utf8Piece> pieces;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = Byte(bytes[i]);
    if (lead < 0x80) {
      pieces.push_back({i, i + 1, lead, i});
      ++i;
      continue;
    }
    // Table 3-7: the length of the sequence a lead byte begins, and the
    // range its second byte must lie in; every later byte is 80..BF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      // A lower second byte would encode a value below U+0800, which has a shorter form.
      length = 3, low = 0xA0;
    } else if (lead == 0xED) {
      // A higher second byte would encode a surrogate, U+D800 to U+DFFF.
      length = 3, high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      length = 3;
    } else if (lead == 0xF0) {
      length = 4, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    } else if (lead == 0xF4) {
      // A higher second byte would encode a value above U+10FFFF.
      length = 4, high = 0x8F;
    }
    // Continuation bytes 80..BF, C0, C1 and F5..FF begin no sequence; each becomes a piece of its
    // own.
    if (length == 0) {
      pieces.push_back({i, i + 1, std::nullopt, i});
      ++i;
      continue;
    }
    // Keeps the lead's payload bits: the mask is 1F, 0F or 07 for lengths 2, 3 and 4. E2 82 AC
    // starts as 2, becomes 82 and ends as 20AC.
    char32_t c = lead & (0xFF >> (length + 1));
    std::size_t k = 1;
    for (; k < length && i + k < n; ++k) {
      const unsigned char b = Byte(bytes[i + k]);
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) break;
      c = c << 6 | (b & 0x3F);
    }
    if (k == length) {
      pieces.push_back({i, i + k, c, i + k - 1});
    } else {
      pieces.push_back({i, i + k, std::nullopt, i + k});
    }
    // The byte that broke the sequence is not consumed, but read again as a lead: E2 82 41 gives
    // the subpart [0, 2), decided at 2, and then the letter A. Since k is at least 1, the loop
    // always advances.
    i += k;
  }
  return pieces;
}

bool IsValidUtf8(std::string_view bytes) {
  return CodePoints(bytes).has_value();
}

std::optional<std::u32string> CodePoints(std::string_view text) {
  std::u32string out;
  for (const Utf8Piece& p : DecodeUtf8(text)) {
    if (!p.codePoint) return std::nullopt;
    out.push_back(*p.codePoint);
  }
  return out;
}

// Expects Unicode scalar values and does not check them; a surrogate would come out as three bytes
// that DecodeUtf8 rejects.
std::string ToUtf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool CodePointSet::Contains(char32_t c) const {
  if ((U_MASK(u_charType(static_cast<UChar32>(c))) & categories_) != 0) return true;
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [c](const auto& r) { return r.first <= c && c <= r.second; });
}

std::optional<std::uint32_t> CategoryMask(std::string_view name) {
  // An empty name has to be refused here, because as a prefix it would match every category.
  if (name.empty() || name.size() > 2) return std::nullopt;
  // Every category's short name is two letters ("Lu"); a group is the
  // categories whose name begins with its letter.
  std::uint32_t mask = 0;
  for (int category = 0; category < U_CHAR_CATEGORY_COUNT; ++category) {
    const char* shortName =
        u_getPropertyValueName(UCHAR_GENERAL_CATEGORY, category, U_SHORT_PROPERTY_NAME);
    if (shortName != nullptr && std::string_view(shortName).substr(0, name.size()) == name)
      mask |= U_MASK(category);
  }
  if (mask == 0) return std::nullopt;
  return mask;
}

CodePointSet Utf8CharList(std::string_view list, bool insignificantRule) {
  const std::vector<ListElement> e = ListElements(list);
  CodePointSet set;
  std::size_t i = 0;
  while (i < e.size()) {
    // A dash at the end of the list has nothing after it, so it falls through and stands for
    // itself.
    const bool dashNext = i + 2 < e.size() && e[i + 1].Is(U'-');
    const bool range = dashNext && e[i].kind == ListElement::kCodePoint &&
                       e[i + 2].kind == ListElement::kCodePoint &&
                       !(insignificantRule && e[i + 2].Is(U'-'));
    if (range) {
      // A reversed range such as z-a adds nothing, yet its three elements are consumed.
      if (e[i].codePoint <= e[i + 2].codePoint) set.AddRange(e[i].codePoint, e[i + 2].codePoint);
      i += 3;
      continue;
    }
    if (e[i].kind == ListElement::kCodePoint) set.AddRange(e[i].codePoint, e[i].codePoint);
    if (e[i].kind == ListElement::kCategories) set.AddCategories(e[i].categories);
    // In the insignificant list "x--" is x and a dash: the first dash is
    // passed over, the second stands for itself.
    if (insignificantRule && dashNext && e[i + 2].Is(U'-')) ++i;
    // With the dash passed over, "x--z" resumes at the second dash and yields x, the dash and z.
    // Resuming at the first would read "--z" as the range from the dash to z.
    ++i;
  }
  return set;
}

std::u32string Fold(std::u32string_view text, bool strip) {
  icu::UnicodeString s = Normalized(Nfc(), FoldCase(ToIcu(text)));
  if (strip) {
    // A composed é is a letter, not a mark; only after NFD does its accent stand apart as U+0301
    // and get dropped.
    const icu::UnicodeString decomposed = Normalized(Nfd(), s);
    icu::UnicodeString kept;
    for (std::int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
      const UChar32 c = decomposed.char32At(i);
      if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    }
    s = Normalized(Nfc(), kept);
  }
  return FromIcu(s);
}

std::optional<std::string> FoldedEntry(std::string_view entry, bool strip) {
  const std::optional<std::u32string> code = CodePoints(entry);
  if (!code) return std::nullopt;
  std::string folded = ToUtf8(Fold(*code, strip));
  // Refused rather than cut: a shortened entry could equal a word that was itself cut to this
  // length.
  if (folded.size() > lexmill::ShortString::kCapacity) return std::nullopt;
  return folded;
}

bool IsNfc(std::string_view word) {
  const std::optional<std::u32string> code = CodePoints(word);
  if (!code) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool nfc = Nfc().isNormalized(ToIcu(*code), status);
  Require(status, "isNormalized");
  return nfc;
}

bool IsFolded(std::string_view word) {
  const std::optional<std::u32string> code = CodePoints(word);
  // A word that is not in NFC fails as well, since the left side is normalized and the right side
  // is not.
  return code && FromIcu(Normalized(Nfc(), FoldCase(ToIcu(*code)))) == *code;
}

// Ill-formed bytes give false, the same answer as a word without marks.
bool HasNonspacingMarks(std::string_view word) {
  const std::optional<std::u32string> code = CodePoints(word);
  if (!code) return false;
  const icu::UnicodeString decomposed = Normalized(Nfd(), ToIcu(*code));
  for (std::int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1))
    if (u_charType(decomposed.char32At(i)) == U_NON_SPACING_MARK) return true;
  return false;
}

std::vector<ModelWord> Utf8ModelWords(std::string_view source, const Utf8Config& c) {
  // Only an empty list gets the default; a non-empty one that adds nothing leaves the set empty,
  // and then no word can begin.
  const CodePointSet normal = Utf8CharList(c.normal.empty() ? kUtf8DefaultNormal : c.normal, false);
  const CodePointSet significant = Utf8CharList(c.significant, false);
  const CodePointSet insignificant = Utf8CharList(c.insignificant, true);
  std::vector<std::string> common;
  if (c.commonActive) {
    for (const std::string& entry : c.commonWords)
      if (auto folded = FoldedEntry(entry, c.stripDiacritics)) common.push_back(std::move(*folded));
  }
  // An ill-formed piece is in no set, so it always ends a word and never begins one.
  const auto in = [](const CodePointSet& set, const Utf8Piece& p) {
    return p.codePoint && set.Contains(*p.codePoint);
  };

  const std::vector<Utf8Piece> pieces = DecodeUtf8(source);
  const std::size_t n = pieces.size();
  std::vector<ModelWord> words;
  std::size_t i = 0;
  for (;;) {
    while (i < n && !in(normal, pieces[i])) ++i;
    if (i >= n) break;
    const std::size_t first = i++;
    // Holds for a word that runs to the end of the source, where only the end settles it.
    std::size_t decidedAt = source.size();
    for (; i < n; ++i) {
      const Utf8Piece& p = pieces[i];
      if (in(insignificant, p) || in(normal, p)) continue;
      if (in(significant, p)) {
        // A significant code point stays in the word only directly before a normal one: with a
        // significant dot, "a.b" is one word and "a..b" is two.
        if (i + 1 < n && in(normal, pieces[i + 1])) continue;
        // The next piece had to be seen to reject this one, so in "a. b" the word is decided at
        // byte 2, not at the dot.
        decidedAt = i + 1 < n ? pieces[i + 1].decidedAt : source.size();
      } else {
        decidedAt = p.decidedAt;
      }
      break;
    }
    const std::size_t start = pieces[first].start;
    const std::size_t end = i < n ? pieces[i].start : source.size();
    const std::size_t rawLength = i - first;
    ++i;  // the delimiter is consumed with the word
    // The length counts code points before any cut, insignificant ones included: with an
    // insignificant comma, "a,b" meets a minimum of 3 though its text is "ab".
    if (c.min > static_cast<std::int64_t>(rawLength)) continue;

    // Cut as the byte mode cuts, over code points: to its first 255,
    // then to MAX_WORD_LENGTH.
    const std::size_t keep = std::min({rawLength, lexmill::ShortString::kCapacity,
                                       static_cast<std::size_t>(std::max<int>(c.max, 0))});
    std::u32string raw;
    for (std::size_t k = 0; k < keep; ++k) {
      const char32_t cp = *pieces[first + k].codePoint;
      // The first code point began the word as a normal one and is kept even if it is also
      // insignificant. Dropped ones have already used up room in keep: "a,bc" with a maximum of 3
      // gives "ab".
      if (k > 0 && insignificant.Contains(cp)) continue;
      raw.push_back(cp);
    }
    // A second cut, in bytes this time, because 255 code points can take far more than 255 bytes.
    std::string text = CutToBytes(Fold(raw, c.stripDiacritics), lexmill::ShortString::kCapacity);
    // Happens when the maximum is zero or less, or when stripping removes everything, as from a
    // lone combining accent.
    if (text.empty()) continue;
    if (std::find(common.begin(), common.end(), text) != common.end()) continue;
    // The span covers the word as it stands in the source, whatever was cut or dropped from its
    // text.
    words.push_back({std::move(text), decidedAt, start, end});
  }
  return words;
}

std::vector<std::string> Utf8ModelTexts(std::string_view source, const Utf8Config& c) {
  std::vector<std::string> texts;
  for (ModelWord& w : Utf8ModelWords(source, c)) texts.push_back(std::move(w.text));
  return texts;
}

std::vector<SpannedWord> Utf8ModelSpans(std::string_view source, const Utf8Config& c,
                                        std::int64_t offset) {
  std::vector<SpannedWord> words;
  for (ModelWord& w : Utf8ModelWords(source, c)) {
    words.push_back(
        {std::move(w.text),
         {offset + static_cast<std::int64_t>(w.start), offset + static_cast<std::int64_t>(w.end)}});
  }
  return words;
}

Utf8IllFormed ModelIllFormed(std::string_view source, std::int64_t start, std::int64_t stop) {
  Utf8IllFormed found;
  // Decodes the whole source, not just the window, so that piece boundaries do not depend on
  // start. For E2 82 41 with start 1 nothing is counted, as the subpart begins at 0.
  for (const Utf8Piece& p : DecodeUtf8(source)) {
    const auto at = static_cast<std::int64_t>(p.start);
    if (p.codePoint || at < start || at >= stop) continue;
    if (found.count++ == 0) found.first = at;
  }
  return found;
}

}  // namespace lexmill_test
