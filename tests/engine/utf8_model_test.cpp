// The UTF-8 model on its own, so that the engine's tests can trust it:
// hand-checked words, the decoder against Unicode's table and against
// ICU's converter, the lists element by element, and the properties every
// word must have over random texts; on ASCII, the byte mode's model.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"
#include "utf8_model.h"
#include "utf8_samples.h"

namespace {

using lexmill_test::Escaped;
using lexmill_test::Utf8Config;
using lexmill_test::Utf8IllFormed;
using lexmill_test::Utf8ModelTexts;
using Words = std::vector<std::string>;
using namespace std::literals;

// The word list window's lists with the UTF-8 mode's default normal list.
Utf8Config Defaults() {
  Utf8Config c;
  // The normal list is left as Utf8Config sets it, so a case that needs other word characters has
  // to assign c.normal itself.
  c.min = 0;
  // Rows that leave max alone are cut at 20 code points: the Japanese row has 23 and keeps the
  // first 20.
  c.max = 20;
  // These stay only between word characters: 3.14 remains one word, while the stop after x is
  // dropped with the delimiter.
  c.significant = "./";
  // A comma is removed without ending the word, so 1,000 gives 1000.
  c.insignificant = ",";
  return c;
}

// Appends s whole each time, so the count is of copies, not bytes: 200 copies of é are 400 bytes.
// Zero copies give an empty string.
std::string Repeat(std::string_view s, std::size_t times) {
  std::string out;
  while (times-- > 0) out += s;
  return out;
}

// One row of the table below: a text, the change it needs to Defaults(), and the words expected
// from it.
struct WordCase {
  const char* what;
  // Edits a fresh copy of Defaults(). Rows written with {} hold an empty function, which throws if
  // called, so the test checks it first.
  std::function<void(Utf8Config&)> change;
  std::string text;
  // In the order of the text, already folded; an empty list means that the text must give no word
  // at all.
  Words words;
};

// The limits apply in a fixed order: the raw word is cut to max code points, then folded, then
// held to 255 bytes at a code point boundary. With max 5, Straßen is cut to Straß and folds to
// strass, six letters. 130 ß fold to 260 s and are cut to 255, while 200 é keep 127, since 127
// take 254 bytes and one more would make 256.
const WordCase kWordCases[] = {
    {"composed", {}, "café était", {"café", "était"}},
    {"a combining accent composes", {}, "cafe\u0301 CAFE\u0301", {"café", "café"}},
    {"sharp s folds to ss", {}, "Straßen STRASSEN", {"strassen", "strassen"}},
    {"capitals with diacritics", {}, "ÄRGER Über RÉFÉRENCES", {"ärger", "über", "références"}},
    {"Russian", {}, "Привет, МИР!", {"привет", "мир"}},
    {"Greek, final sigma folds to sigma", {}, "ΟΔΟΣ οδός", {"οδοσ", "οδόσ"}},
    {"Chinese, fullwidth punctuation", {}, "中文分词，很难。", {"中文分词", "很难"}},
    {"curly quotes and an ellipsis", {}, "“quoted” l’été…", {"quoted", "l", "été"}},
    {"no-break spaces and the euro sign", {}, "12\u00A0000\u00A0€", {"12", "000"}},
    {"guillemets, an em dash, hyphens", {}, "«Oui»—dit-il", {"oui", "dit", "il"}},
    {"scripts side by side", {}, "Wikipedia—Википедия", {"wikipedia", "википедия"}},
    {"titlecase, ligature, Kelvin sign", {}, "ǅ ﬁnd \u212A", {"ǆ", "find", "k"}},
    {"dotted capital I folds to i and a combining dot", {}, "İstanbul", {"i\u0307stanbul"}},
    {"conjoining jamo compose", {}, "\u1112\u1161\u11AB", {"한"}},
    {"Deseret capital, four bytes", {}, "\U00010400\U00010401", {"\U00010428\U00010429"}},
    {"digits of other scripts", {}, "٣٤ Ⅻ", {"٣٤", "ⅻ"}},
    {"MAX_WORD_LENGTH counts code points, in Japanese",
     {},
     "いろはにほへとちりぬるをわかよたれそつねならむ",
     {"いろはにほへとちりぬるをわかよたれそつね"}},
    {"a significant full stop inside a word and after it", {}, "3.14 π. x.", {"3.14", "π", "x"}},
    {"an insignificant comma", {}, "1,000 ж,ж", {"1000", "жж"}},
    {"a lone combining mark is a word", {}, "\u0301", {"\u0301"}},
    {"strip diacritics",
     [](Utf8Config& c) { c.stripDiacritics = true; },
     "café Ærø naïve İstanbul ΆΓΙΟΣ cafe\u0301",
     {"cafe", "ærø", "naive", "istanbul", "αγιοσ", "cafe"}},
    {"strip: a word of marks alone is empty and skipped",
     [](Utf8Config& c) { c.stripDiacritics = true; },
     "\u0301\u0308 x",
     {"x"}},
    {"MIN_WORD_LENGTH counts the raw word's code points",
     [](Utf8Config& c) { c.min = 4; },
     "été étés e\u0301te\u0301",
     {"étés", "été"}},
    {"the cut comes before the folding", [](Utf8Config& c) { c.max = 5; }, "Straßen", {"strass"}},
    {"the cut may drop a combining mark",
     [](Utf8Config& c) { c.max = 4; },
     "cafe\u0301s",
     {"cafe"}},
    {"one code point folds to two", [](Utf8Config& c) { c.max = 1; }, "ßa", {"ss"}},
    {"MAX_WORD_LENGTH 0 gives nothing", [](Utf8Config& c) { c.max = 0; }, "été", {}},
    {"at most 255 bytes, at a code point",
     [](Utf8Config& c) { c.max = 255; },
     Repeat("é", 200),
     {Repeat("é", 127)}},
    {"the 255 bytes are counted after the folding",
     [](Utf8Config& c) { c.max = 255; },
     Repeat("ß", 130),
     {std::string(255, 's')}},
    {"insignificant soft hyphens",
     [](Utf8Config& c) { c.insignificant = "\u00AD"; },
     "Sil\u00ADben\u00ADtren\u00ADnung",
     {"silbentrennung"}},
    {"an apostrophe kept between letters",
     [](Utf8Config& c) { c.significant = "\u2019"; },
     "l’été aujourd’hui’ ’x",
     {"l’été", "aujourd’hui", "x"}},
    {"a dash of any kind kept between letters",
     [](Utf8Config& c) { c.significant = "\\p{Pd}"; },
     "e-mail — x‐y",
     {"e-mail", "x‐y"}},
    {"capitals alone", [](Utf8Config& c) { c.normal = "\\p{Lu}"; }, "ABc DéF", {"ab", "d", "f"}},
    {"a range of Greek letters", [](Utf8Config& c) { c.normal = "α-ω"; }, "αβγ ΑΒΓ abc", {"αβγ"}},
    {"a reversed range holds nothing", [](Utf8Config& c) { c.normal = "ω-α"; }, "αω ab", {}},
    {"an escaped backslash, and one before p that is no category",
     [](Utf8Config& c) { c.normal = "\\\\p{L}"; },
     "p{L} \\x",
     {"p{l}", "\\"}},
    {"a backslash before another character is a backslash",
     [](Utf8Config& c) { c.normal = "\\q"; },
     "q\\ x",
     {"q\\"}},
    {"an unknown category adds nothing",
     [](Utf8Config& c) { c.normal = "\\p{Xy}a\\p{Lc}"; },
     "Xy a\\p",
     {"a"}},
    {"\\p{ without its brace ends the list",
     [](Utf8Config& c) { c.normal = "a\\p{Lb"; },
     "ab\\p{L",
     {"a"}},
    {"a category is no range's start",
     [](Utf8Config& c) { c.normal = "\\p{L}-z"; },
     "ab-c 9",
     {"ab-c"}},
    {"a category is no range's end",
     [](Utf8Config& c) { c.normal = "a-\\p{Nd}"; },
     "a-1 b",
     {"a-1"}},
    {"the insignificant list keeps a dash before a category",
     [](Utf8Config& c) {
       // Narrowed to one letter so that the digit and the dashes can vanish only through the
       // insignificant list: a-1-a gives aa, and the b standing alone gives no word.
       c.normal = "a";
       c.insignificant = "b-\\p{Nd}";
     },
     "a-1-a b",
     {"aa"}},
    {"a whole category group", [](Utf8Config& c) { c.normal = "\\p{S}"; }, "€$+😀 a", {"€$+😀"}},
    {"an ill-formed byte in a list adds nothing",
     [](Utf8Config& c) { c.normal = "a\x80"; },
     "a\x80"
     "a",
     {"a", "a"}},
    {"as if it were not there", [](Utf8Config& c) { c.normal = "a-\x80z"; }, "mz-", {"mz"}},
    {"common words match after folding",
     [](Utf8Config& c) {
       c.commonActive = true;
       // Both sides are folded before they are compared, so Été covers three spellings in the
       // text, straße covers strasse, and οδοσ covers the form with a final sigma. Only x is left.
       c.commonWords = {"Été", "THE", "straße", "οδοσ"};
     },
     "été ÉTÉ e\u0301te\u0301 The strasse STRASSE ΟΔΟΣ οδος x",
     {"x"}},
    {"common words without stripping",
     [](Utf8Config& c) {
       c.commonActive = true;
       // Without stripping, été keeps its accents and differs from this entry, so only the plain
       // ete is dropped.
       c.commonWords = {"ete"};
     },
     "été ete",
     {"été"}},
    {"common words with stripping",
     [](Utf8Config& c) {
       c.commonActive = true;
       c.commonWords = {"ete"};
       // Stripping turns été into ete before the lookup, so the same entry now drops both words.
       c.stripDiacritics = true;
     },
     "été ete",
     {}},
    {"an entry that is not UTF-8 never matches",
     [](Utf8Config& c) {
       // U+FFFD is in category So, which must be in the list for the text to be one word. If the
       // entry's bad byte were replaced by U+FFFD, the entry would equal that word and drop it.
       c.normal = "\\p{L}\\p{So}";
       c.commonActive = true;
       c.commonWords = {"caf\xE9"};
     },
     "caf\uFFFD",
     {"caf\uFFFD"}},
};

TEST(Utf8ModelTest, HandCheckedWords) {
  for (const WordCase& w : kWordCases) {
    // Built anew for each row, so that one row's change cannot reach the next.
    Utf8Config c = Defaults();
    if (w.change) w.change(c);
    EXPECT_EQ(Utf8ModelTexts(w.text, c), w.words) << w.what << ": \"" << Escaped(w.text) << '"';
  }
}

// The entry's folding decides, cut at nothing: 253 s and a sharp s fold to
// the 255 bytes a long run of s is cut to; 254 s and one fold to 256.
TEST(Utf8ModelTest, AnEntryLongerThanAWordNeverMatches) {
  Utf8Config c = Defaults();
  // Above 255, so that the run of 300 is stopped by the byte limit and not by the default 20 code
  // points.
  c.max = 300;
  c.commonActive = true;
  const std::string run(300, 's');
  // If the entry were cut to 255 bytes as a word is, it would equal the run's 255 s and the word
  // would be lost.
  c.commonWords = {std::string(254, 's') + "ß"};
  EXPECT_EQ(Utf8ModelTexts(run, c), Words{std::string(255, 's')});
  // 253 s and the two from ß make exactly the 255 bytes of the cut word, so this entry does match
  // and nothing is left.
  c.commonWords = {std::string(253, 's') + "ß"};
  EXPECT_EQ(Utf8ModelTexts(run, c), Words{});
}

// As the byte mode: the word is held to 255 code points before anything
// is removed, so a long word with insignificant characters in it gives
// the byte mode's word on ASCII whatever MAX_WORD_LENGTH says.
TEST(Utf8ModelTest, TheRawWordIsCutTo255CodePoints) {
  Utf8Config c = Defaults();
  c.max = 300;
  std::string text;
  // 300 code points in all. The first 255 hold 128 letters and 127 commas, so 128 letters remain;
  // cutting after the commas were removed would leave all 150.
  for (int i = 0; i < 150; ++i) text += "a,";
  EXPECT_EQ(Utf8ModelTexts(text, c), Words{std::string(128, 'a')});
  EXPECT_EQ(lexmill_test::ModelTexts(text, c), Words{std::string(128, 'a')});
}

// Spans are byte offsets into the raw text with the end exclusive, whatever length the folded word
// has.
TEST(Utf8ModelTest, Spans) {
  const Utf8Config c = Defaults();
  using lexmill_test::SpannedWord;
  // ß and É take two bytes each: Straße covers bytes 0 to 6, the space is byte 7, and ÉTÉ takes
  // five bytes from 8.
  EXPECT_EQ(lexmill_test::Utf8ModelSpans("Straße ÉTÉ", c),
            (std::vector<SpannedWord>{{"strasse", {0, 7}}, {"été", {8, 13}}}));
  // The cut-short sequence at bytes 2 and 3 lies in neither word's span. The last comma, byte 12,
  // is insignificant and still belongs to its word's span, which therefore ends at 13.
  EXPECT_EQ(lexmill_test::Utf8ModelSpans("ab\xE2\x82"
                                         "cd 1,000,",
                                         c),
            (std::vector<SpannedWord>{{"ab", {0, 2}}, {"cd", {4, 6}}, {"1000", {7, 13}}}));
}

// A text with ill-formed bytes, the words around them, and what the count must say of them.
struct IllFormedCase {
  const char* what;
  std::string_view text;
  Words words;
  // The number of ill-formed sequences and the byte offset where the first begins; {0, -1} when
  // there are none.
  Utf8IllFormed illFormed;
};

// Each maximal subpart is one sequence, and a delimiter.
const IllFormedCase kIllFormedCases[] = {
    {"a lone continuation byte",
     "ab\x80"
     "cd",
     {"ab", "cd"},
     {1, 2}},
    {"an overlong two-byte sequence",
     "ab\xC0\xAF"
     "cd",
     {"ab", "cd"},
     {2, 2}},
    {"an overlong three-byte sequence",
     "ab\xE0\x80\xAF"
     "cd",
     {"ab", "cd"},
     {3, 2}},
    {"a surrogate",
     "ab\xED\xA0\x80"
     "cd",
     {"ab", "cd"},
     {3, 2}},
    {"above U+10FFFF",
     "ab\xF4\x90\x80\x80"
     "cd",
     {"ab", "cd"},
     {4, 2}},
    {"a byte that begins nothing",
     "ab\xF5\x80"
     "cd",
     {"ab", "cd"},
     {2, 2}},
    {"cut short inside a word",
     "ab\xE2\x82"
     "cd",
     {"ab", "cd"},
     {1, 2}},
    {"cut short by the end", "ab\xE2\x82", {"ab"}, {1, 2}},
    {"four bytes cut short",
     "ab\xF0\x9F\x98"
     "cd",
     {"ab", "cd"},
     {1, 2}},
    {"at the start",
     "\xFF\xFE"
     "ab",
     {"ab"},
     {2, 0}},
    {"Unicode's example of maximal subparts",
     "a\xF1\x80\x80\xE1\x80\xC2"
     "b\x80"
     "c\x80\xBF"
     "d",
     {"a", "b", "c", "d"},
     {6, 1}},
    {"Latin-1", "caf\xE9 na\xEFve", {"caf", "na", "ve"}, {2, 3}},
    {"after a significant full stop", "3.\xC3", {"3"}, {1, 2}},
    {"after an insignificant comma",
     "ab,\x80"
     "cd",
     {"ab", "cd"},
     {1, 3}},
    {"well-formed, four bytes", "😀ab", {"ab"}, {0, -1}},
};

// Checks two separate results on the same bytes: the words, which depend on the lists, and the
// count, which is taken from the text alone. In the row of maximal subparts, F1 80 80, E1 80 and
// C2 are one sequence each and the three lone continuation bytes one each, six in all.
TEST(Utf8ModelTest, IllFormedSequencesAreDelimiters) {
  for (const IllFormedCase& k : kIllFormedCases) {
    EXPECT_EQ(Utf8ModelTexts(k.text, Defaults()), k.words) << k.what;
    EXPECT_EQ(lexmill_test::ModelIllFormed(k.text), k.illFormed) << k.what;
  }
}

TEST(Utf8ModelTest, IllFormedInARange) {
  // By offset: the lone 80 at 0, a and b at 1 and 2, the cut-short E2 82 at 3 and 4, c at 5, FF at
  // 6.
  const std::string_view text =
      "\x80"
      "ab\xE2\x82"
      "c\xFF";
  using lexmill_test::ModelIllFormed;
  // The range's end is exclusive, so the FF at 6 is not counted, and the offset returned is that
  // of the whole text, not of the range.
  EXPECT_EQ(ModelIllFormed(text, 1, 6), (Utf8IllFormed{1, 3}));
  // A subpart belongs to the range where its first byte lies.
  EXPECT_EQ(ModelIllFormed(text, 4, 7), (Utf8IllFormed{1, 6}));
  EXPECT_EQ(ModelIllFormed(text, 0, 1), (Utf8IllFormed{1, 0}));
  // Stops just before the E2 at 3, so nothing is found and the first offset is -1.
  EXPECT_EQ(ModelIllFormed(text, 1, 3), (Utf8IllFormed{0, -1}));
}

// Where each word is decided: the last byte that tells the delimiter.
TEST(Utf8ModelTest, WhereWordsAreDecided) {
  struct Case {
    std::string_view text;
    // The offset of the last byte that had to be read, or the text's size when only the end
    // settles it: ab gives 2.
    std::size_t decidedAt;
  };
  const Case cases[] = {
      {"ab\xE2\x82 ", 4},  // the byte that ends the subpart
      {"ab€", 4},          // the delimiter's last byte
      {"a\xC0", 1},        // a byte that begins nothing tells at once
      {"a. ", 2},          // the character after a significant one
      {"a.€", 4},          // all of it
      {"a.\xE2\x82", 4},   // the end
      {"ab", 2},
  };
  for (const Case& k : cases) {
    const auto words = lexmill_test::Utf8ModelWords(k.text, Defaults());
    // An assertion that ends the test, because words[0] is read next and would be out of bounds on
    // an empty result.
    ASSERT_EQ(words.size(), 1u) << Escaped(k.text);
    EXPECT_EQ(words[0].decidedAt, k.decidedAt) << Escaped(k.text);
  }
}

// One list and samples of what it must and must not hold; the samples do not describe the whole
// set.
struct ListCase {
  std::string_view list;
  // Whether the list is read by the insignificant list's rule. It matters for x--: read as a
  // normal list it is a reversed range and holds nothing, while by this rule it holds both x and
  // the dash.
  bool insignificantRule;
  // UTF-32, so that each element is one code point, even beyond the first plane.
  std::u32string in;
  std::u32string out;
};

// An ill-formed byte is skipped as if absent, so a, 80, dash, c still reads as the range a-c. A
// dash with no start before it stands for itself, and an escaped backslash may start a range.
const ListCase kListCases[] = {
    {"a-c", false, U"abc", U"d-"},
    {"α-ω", false, U"αβςω", U"ΑΩa"},
    {"ω-α", false, U"", U"αω-"},
    {"\\p{L}", false, U"aZéЖ中ǅ", U"1\u0301 -"},
    {"\\p{Lu}", false, U"AÉЖ", U"aǅ"},
    {"\\p{M}", false, U"\u0301\u0903\u20DD", U"a"},
    {"\\p{Mn}", false, U"\u0301", U"\u0903\u20DD"},
    {"\\p{N}", false, U"1٣Ⅻ²", U"a"},
    {"\\p{Z}", false, U" \u00A0\u2028\u2029", U"\t"},
    {"\\p{C}", false, U"\t\u00AD\uE000\U000E0001\U0010FFFF", U"a "},
    {"\\p{LC}\\p{Lc}", false, U"", U"\\pLCc{}aA"},
    {"\\p{Xy}", false, U"", U"\\pXy{}a"},
    {"a\\p{L", false, U"a", U"\\p{Lb"},
    {"\\\\", false, U"\\", U""},
    {"\\\\-a", false, U"\\]^_`a", U"b["},
    {"\\-a", false, U"\\]^_`a", U"b["},
    {"\\p{L}-z", false, U"a-z", U"1"},
    {"\\p{L}-z", true, U"a-z", U"1"},
    {"a-\\p{N}", false, U"a-1", U"b"},
    {"a-\\p{N}", true, U"a-1", U"b"},
    {"x--", false, U"", U"x-"},
    {"x--", true, U"x-", U"w"},
    {"--", true, U"-", U"x"},
    {"é-ż", false, U"éżĀ", U"ä"},
    {"a\x80-c", false, U"abc", U"-\u0080"},
    {"\xE2\x82-b", false, U"-b", U"a"},
};

TEST(Utf8ModelTest, CharacterLists) {
  for (const ListCase& k : kListCases) {
    const lexmill_test::CodePointSet set = lexmill_test::Utf8CharList(k.list, k.insignificantRule);
    for (const char32_t c : k.in)
      EXPECT_TRUE(set.Contains(c)) << Escaped(k.list) << " holds U+" << std::hex << unsigned(c);
    for (const char32_t c : k.out)
      EXPECT_FALSE(set.Contains(c)) << Escaped(k.list) << " lacks U+" << std::hex << unsigned(c);
  }
}

// ICU's converter puts one U+FFFD for each maximal subpart: the decoder
// must find the same code points and the same subparts.
TEST(Utf8ModelTest, DecoderAgreesWithIcu) {
  // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(31);
  static const char kBytes[] =
      "a\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xED\xEE\xEF"
      "\xF0\xF1\xF4\xF5\xFF";
  for (int round = 0; round < 20000; ++round) {
    // From 0 to 11 bytes, the empty text included; the spaces are only filler, overwritten next.
    std::string bytes(random() % 12, ' ');
    // The array's size counts the literal's terminating NUL; taking one off keeps that NUL from
    // being drawn.
    for (char& b : bytes) b = kBytes[random() % (sizeof kBytes - 1)];
    // UTF-16 needs no more units than UTF-8 has bytes: one for a lone byte, two for a four-byte
    // character, and one U+FFFD for a subpart of one byte or more. The extra unit leaves room for
    // the terminator.
    std::u16string utf16(bytes.size() + 1, u'\0');
    std::int32_t length = 0, substitutions = 0;
    // ICU functions return at once if the status passed in already holds a failure, so it has to
    // start as success.
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<std::int32_t>(utf16.size()), &length,
                         bytes.data(), static_cast<std::int32_t>(bytes.size()), 0xFFFD,
                         &substitutions, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    const icu::UnicodeString converted(utf16.data(), length);
    std::u32string icu;
    // Steps by code points, so that a surrogate pair becomes one element, as it does in the
    // decoder's output.
    for (std::int32_t i = 0; i < converted.length(); i = converted.moveIndex32(i, 1))
      icu.push_back(static_cast<char32_t>(converted.char32At(i)));
    // A piece without a code point is one ill-formed subpart; it is written as U+FFFD to match
    // ICU's substitution.
    std::u32string ours;
    for (const lexmill_test::Utf8Piece& p : lexmill_test::DecodeUtf8(bytes))
      ours.push_back(p.codePoint.value_or(0xFFFD));
    EXPECT_EQ(ours, icu) << Escaped(bytes);
    // Compared apart from the text, since a U+FFFD in the output does not itself tell a
    // substitution from an encoded character.
    EXPECT_EQ(lexmill_test::ModelIllFormed(bytes).count, substitutions) << Escaped(bytes);
  }
}

// Every assigned code point alone, folded as a word is: folded and NFC.
TEST(Utf8ModelTest, FoldingIsStableOverEveryCodePoint) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    // Surrogates have no UTF-8 form. Which code points count as assigned comes from the ICU
    // library's own data, so the set tested follows the library in use.
    if (type == U_UNASSIGNED || type == U_SURROGATE || type == U_PRIVATE_USE_CHAR) continue;
    for (const bool strip : {false, true}) {
      const std::string w = lexmill_test::ToUtf8(lexmill_test::Fold(std::u32string(1, c), strip));
      // Stops at the first failure, where a broken folding could otherwise report a great many
      // code points. Nonspacing marks are forbidden only in the stripped form.
      ASSERT_TRUE(lexmill_test::IsFolded(w) && lexmill_test::IsNfc(w) &&
                  !(strip && lexmill_test::HasNonspacingMarks(w)))
          << "U+" << std::hex << unsigned(c) << (strip ? " stripped" : "");
    }
  }
}

// Over random texts and lists: every word is valid UTF-8 of at most 255
// bytes, folded and in NFC, and the raw bytes of its span make that word
// alone.
TEST(Utf8ModelTest, PropertiesOfEveryWord) {
  std::mt19937 random(2024);
  for (int round = 0; round < 1500; ++round) {
    // Configuration and text come from one generator, so adding or moving a draw changes all the
    // rounds after it.
    const Utf8Config c = lexmill_test::RandomUtf8Config(random);
    // Up to 59 pieces, not bytes; a piece may be a run of 100 to 299 copies, which takes words
    // past the limits.
    const std::string text = lexmill_test::RandomUtf8Text(random, random() % 60);
    for (const lexmill_test::ModelWord& w : lexmill_test::Utf8ModelWords(text, c)) {
      // Escaped, because the text may hold ill-formed bytes and control characters that would
      // garble the message.
      const std::string context = "word \"" + Escaped(w.text) + "\" of \"" + Escaped(text) + '"';
      ASSERT_TRUE(lexmill_test::IsValidUtf8(w.text)) << context;
      ASSERT_LE(w.text.size(), 255u) << context;
      ASSERT_TRUE(lexmill_test::IsNfc(w.text)) << context;
      ASSERT_TRUE(lexmill_test::IsFolded(w.text)) << context;
      ASSERT_FALSE(c.stripDiacritics && lexmill_test::HasNonspacingMarks(w.text)) << context;
      // A word cannot be settled before its own last byte has been read, so the deciding offset is
      // never below the span's end.
      ASSERT_LE(w.end, w.decidedAt) << context;
      const std::string_view raw = std::string_view(text).substr(w.start, w.end - w.start);
      // The span must hold all that made the word and nothing that makes another: read alone under
      // the same configuration, it gives exactly one word, cut and folded alike.
      ASSERT_EQ(Utf8ModelTexts(raw, c), Words{w.text})
          << context << ", raw \"" << Escaped(raw) << "\", " << c;
    }
  }
}

// On ASCII texts with ASCII lists the two modes' models agree, spans and
// all.
TEST(Utf8ModelTest, AsciiGivesTheByteModesWords) {
  std::mt19937 random(1251);
  for (int round = 0; round < 3000; ++round) {
    // Diacritics stripping is drawn at random too. ASCII has no marks to strip, so the models have
    // to agree either way.
    const Utf8Config c = lexmill_test::RandomAsciiConfig(random);
    // Up to 399 bytes; some of those over 300 get a long run of letters, or of letters and commas,
    // that reaches the 255 limit.
    const std::string text = lexmill_test::RandomAsciiText(random, random() % 400);
    EXPECT_EQ(lexmill_test::Utf8ModelSpans(text, c), lexmill_test::ModelSpans(text, c))
        << c << ", \"" << Escaped(text) << '"';
  }
}

}  // namespace
