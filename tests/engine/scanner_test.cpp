// The word scanner over string sources: the main window's configuration,
// then one setting changed at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lexmill/lexmill.h"
#include "lexmill/wordlist_config.h"
#include "support.h"

namespace {

using lexmill::TLexmill;
using lexmill_test::Drain;
using lexmill_test::Escaped;
using Words = std::vector<std::string>;
using namespace std::literals;

const std::string k45Letters = "ThequickbrownfoxjumpsoverthelazydogANDTHENSOM";
const std::string k300Bytes = std::string(150, 'Q') + std::string(150, 'r');

struct ScanCase {
  std::string_view input;
  Words words;
};

const ScanCase kWordListCases[] = {
    {"The quick brown fox.", {"quick", "brown", "fox"}},
    {"3.14 and 1,000 dogs.", {"3.14", "1000", "dogs"}},
    {"e.g. mr.smith and co", {"e.g", "mr.smith", "co"}},
    {".5 and 5.", {"5", "5"}},
    {"ab-cd x", {"ab", "cd", "x"}},
    {",abc .net 12/31/99", {"abc", "net", "12/31/99"}},
    {"a./b", {"b"}},
    {"1,2,3,4", {"1234"}},
    {"a,b,,c", {"abc"}},
    {k45Letters, {"thequickbrownfoxjump"}},
    {"abcdefghijklmnopqrst,uv", {"abcdefghijklmnopqrst"}},
    // The comma lies within the first 20 characters, so it is removed
    // after the cut and the word comes out one character short.
    {"abcdefghijklmnopqrs,tuv", {"abcdefghijklmnopqrs"}},
    {"A I the", {}},
    {"ALSO also Also", {}},
    {"", {}},
    {"caf\xE9", {"caf"}},
    {"\xC9t\xC9 CAF\xC9", {"t", "caf"}},
    {",,, ... //", {}},
    {"x, y,,", {"x", "y"}},
    {"5..5 3./4", {"5", "5", "3", "4"}},
    {"1,.5", {"1.5"}},
    {"a.b.c. x./.y", {"a.b.c", "x", "y"}},
    // Common words are looked up after the removal.
    {"T,HE Th,e, the.end I.", {"the.end"}},
    {"Ab,Cd", {"abcd"}},
    // A NUL inside a string source is an ordinary delimiter.
    {"ab\0cd"sv, {"ab", "cd"}},
    {"\0\0zoo\0"sv, {"zoo"}},
    {"quick\tbrown\r\nfox\x7F"
     "dog",
     {"quick", "brown", "fox", "dog"}},
};

TEST(ScannerTest, WordListConfiguration) {
  for (const ScanCase& c : kWordListCases) {
    TLexmill parser;
    lexmill::ApplyWordListConfig(parser);
    parser.AfterLoad();
    parser.LoadString(c.input);
    EXPECT_EQ(Drain(parser, c.input.size()), c.words) << "input \"" << Escaped(c.input) << "\"";
  }
}

struct SettingCase {
  const char* setting;
  void (*configure)(TLexmill&);
  std::string input;
  Words words;
};

const SettingCase kSettingCases[] = {
    {"common words off", [](TLexmill& p) { p.CmnWrdsActive = false; }, "THE Cat", {"the", "cat"}},
    {"MIN 3", [](TLexmill& p) { p.MIN_WORD_LENGTH = 3; }, "go to the zoo", {"zoo"}},
    // The raw length counts the bytes that are removed or kept as
    // significant.
    {"MIN 3", [](TLexmill& p) { p.MIN_WORD_LENGTH = 3; }, "1,2 3.4 56", {"12", "3.4"}},
    {"MIN 4", [](TLexmill& p) { p.MIN_WORD_LENGTH = 4; }, "1,2 3.4 5,,6", {"56"}},
    {"MIN -5, common words off",
     [](TLexmill& p) {
       p.MIN_WORD_LENGTH = -5;
       p.CmnWrdsActive = false;
     },
     "a b",
     {"a", "b"}},
    {"MAX 3", [](TLexmill& p) { p.MAX_WORD_LENGTH = 3; }, "hello world", {"hel", "wor"}},
    {"MAX 0", [](TLexmill& p) { p.MAX_WORD_LENGTH = 0; }, "hello world", {}},
    {"MAX -1", [](TLexmill& p) { p.MAX_WORD_LENGTH = -1; }, "hello world", {}},
    {"MAX 1", [](TLexmill& p) { p.MAX_WORD_LENGTH = 1; }, "Hello World", {"h", "w"}},
    {"MAX 2", [](TLexmill& p) { p.MAX_WORD_LENGTH = 2; }, "b,c bc,d", {"b", "bc"}},
    {"MAX 255",
     [](TLexmill& p) { p.MAX_WORD_LENGTH = 255; },
     k300Bytes,
     {std::string(150, 'q') + std::string(105, 'r')}},
    {"MAX 255",
     [](TLexmill& p) { p.MAX_WORD_LENGTH = 255; },
     std::string(255, 'Z'),
     {std::string(255, 'z')}},
    {"MAX 1000",
     [](TLexmill& p) { p.MAX_WORD_LENGTH = 1000; },
     k300Bytes,
     {std::string(150, 'q') + std::string(105, 'r')}},
    {"MIN 300",
     [](TLexmill& p) { p.MIN_WORD_LENGTH = 300; },
     k300Bytes + " short",
     {std::string(20, 'q')}},
    {"MIN 301", [](TLexmill& p) { p.MIN_WORD_LENGTH = 301; }, k300Bytes, {}},
    {"insignificant a", [](TLexmill& p) { p.InsignificantChars = "a"; }, "Banana", {"bnn"}},
    {"insignificant a", [](TLexmill& p) { p.InsignificantChars = "a"; }, "BANANA", {"banana"}},
    {"insignificant x", [](TLexmill& p) { p.InsignificantChars = "x"; }, "Xax", {"xa"}},
    {"insignificant x",
     [](TLexmill& p) { p.InsignificantChars = "x"; },
     "xax Xxx axa",
     {"xa", "x", "aa"}},
    // Removal is positional, so an upper-case insignificant byte goes
    // although the lowered result no longer holds it.
    {"insignificant X", [](TLexmill& p) { p.InsignificantChars = "X"; }, "aXb", {"ab"}},
    // Only the recorded bytes inside the cut go; the a's after the cut
    // must not take an earlier a with them.
    {"insignificant a, MAX 3",
     [](TLexmill& p) {
       p.InsignificantChars = "a";
       p.MAX_WORD_LENGTH = 3;
     },
     "abaa",
     {"ab"}},
    // The insignificant test comes before the significant one.
    {"insignificant .,",
     [](TLexmill& p) { p.InsignificantChars = ".,"; },
     "3.14 end.",
     {"314", "end"}},
    {"normal a-c, common words off",
     [](TLexmill& p) {
       p.NormalCharacters = "a-c";
       p.CmnWrdsActive = false;
     },
     "abcdabc ABC",
     {"abc", "abc"}},
    {"significant at the very end", [](TLexmill& p) { p.CmnWrdsActive = false; }, "ab.", {"ab"}},
    {"significant at the very end", [](TLexmill& p) { p.CmnWrdsActive = false; }, "ab/", {"ab"}},
    {"own common words",
     [](TLexmill& p) {
       p.SetCommonWords(lexmill::TStringList{"Foo", "b.r"});
     },
     "foo FOO fOo food b.R bar",
     {"food", "bar"}},
    // A word has 255 bytes at most: an entry of more is no word, but one
    // of 255 is the cut of a longer word.
    {"an entry of 256 bytes",
     [](TLexmill& p) {
       p.MAX_WORD_LENGTH = 255;
       p.SetCommonWords(lexmill::TStringList{std::string(255, 'K') + "k"});
     },
     std::string(300, 'k'),
     {std::string(255, 'k')}},
    {"an entry of 255 bytes",
     [](TLexmill& p) {
       p.MAX_WORD_LENGTH = 255;
       p.SetCommonWords(lexmill::TStringList{std::string(255, 'K')});
     },
     std::string(300, 'k') + " " + std::string(255, 'k') + " kk",
     {"kk"}},
    // Only A..Z fold: 0xC9 stays upper case and does not meet 0xE9.
    {"high bytes normal",
     [](TLexmill& p) {
       p.NormalCharacters = "A-Za-z\xC0-\xFF";
       p.SetCommonWords(lexmill::TStringList{"\xE9T\xE9"});
     },
     "\xC9T\xC9 \xE9t\xE9",
     {"\xC9t\xC9"}},
};

TEST(ScannerTest, OtherSettings) {
  for (const SettingCase& c : kSettingCases) {
    TLexmill parser;
    lexmill::ApplyWordListConfig(parser);
    c.configure(parser);
    parser.AfterLoad();
    parser.LoadPChar(c.input.c_str());
    EXPECT_EQ(Drain(parser, c.input.size()), c.words)
        << c.setting << ", text \"" << Escaped(c.input) << "\"";
    if (c.input.size() <= lexmill::ShortString::kCapacity) {
      parser.LoadString(std::string_view(c.input));
      EXPECT_EQ(Drain(parser, c.input.size()), c.words)
          << c.setting << ", string \"" << Escaped(c.input) << "\"";
    }
  }
}

// A NUL in a character list is an ordinary byte of that set, and the end
// of a source still ends the word: none of them takes in the byte after
// the last one, whether the source is a string or a stream read in
// blocks of any size.
struct NulCase {
  std::string_view normal, significant, insignificant;
  std::string_view input;
  Words words;
};

const NulCase kNulCases[] = {
    {"a-z\0"sv, "", "", "hello world", {"hello", "world"}},
    {"a-z\0"sv, "", "", "ab\0cd"sv, {"ab\0cd"s}},
    {"a-z\0"sv, "", "", "abc\0def\0ghi"sv, {"abc\0def\0ghi"s}},
    {"a-z\0"sv, "", "", "\0"sv, {"\0"s}},
    {"a-z\0"sv, "", "", "x\0\0 \0"sv, {"x\0\0"s, "\0"s}},
    {"a-z", "\0"sv, "", "ab\0cd ef\0"sv, {"ab\0cd"s, "ef"}},
    {"a-z", "\0"sv, "", "ab\0"sv, {"ab"}},
    {"a-z", "", "\0"sv, "ab\0cd\0"sv, {"abcd"}},
    {"a-z", "", "\0"sv, "\0ab\0\0"sv, {"ab"}},
};

TEST(ScannerTest, NulInACharacterList) {
  for (const NulCase& c : kNulCases) {
    lexmill_test::Config config;
    config.min = 0;
    config.normal = c.normal;
    config.significant = c.significant;
    config.insignificant = c.insignificant;
    const std::string context = "normal \"" + Escaped(c.normal) + "\", significant \"" +
                                Escaped(c.significant) + "\", insignificant \"" +
                                Escaped(c.insignificant) + "\", text \"" + Escaped(c.input) + "\"";
    EXPECT_EQ(lexmill_test::ModelTexts(c.input, config), c.words) << "the model, " << context;

    // The log outlives the parser, which destroys each stream it owned
    // when it loads the next and the last when it goes.
    lexmill_test::StreamLog log;
    TLexmill parser;
    lexmill_test::Configure(parser, config);
    parser.LoadString(c.input);
    EXPECT_EQ(Drain(parser, c.input.size()), c.words) << "string, " << context;
    for (std::size_t block = 1; block <= c.input.size() + 1; ++block) {
      parser.SetBlockSize(block);
      parser.LoadStream(std::make_unique<lexmill_test::FakeStream>(
          std::string(c.input), lexmill_test::FakeStream::Options{}, &log));
      EXPECT_EQ(Drain(parser, c.input.size()), c.words)
          << "stream, block " << block << ", " << context;
    }
  }
}

// LoadString takes what callers hold, std::string or std::string_view,
// and its first 255 bytes; LoadStream refuses no stream and leaves the
// parser as it was.
TEST(ScannerTest, SourcesFromWhatCallersHold) {
  TLexmill parser;
  parser.AfterLoad();
  const std::string text = std::string(253, ' ') + "abc de";
  parser.LoadString(text);
  EXPECT_EQ(Drain(parser, 2), Words{"ab"});
  parser.LoadString(std::string_view(text).substr(250));
  EXPECT_EQ(Drain(parser, 2), (Words{"abc", "de"}));

  parser.LoadString("kept");
  EXPECT_THROW(parser.LoadStream(nullptr), std::invalid_argument);
  EXPECT_EQ(Drain(parser, 1), Words{"kept"});
}

TEST(ScannerTest, ApplyWordListConfigSetsTheWindowsConfiguration) {
  const char* const kExpected[] = {
      "A",           "ABOUT",   "AFTER", "ALL",     "ALSO",  "AN",       "AND",       "ANOTHER",
      "ANY",         "ARE",     "AS",    "AT",      "BE",    "BECAUSE",  "BEEN",      "BEFORE",
      "BEING",       "BETWEEN", "BOTH",  "BUT",     "BY",    "CAME",     "CAN",       "COME",
      "COULD",       "DID",     "DO",    "EACH",    "EVEN",  "FOR",      "FROM",      "FURTHER",
      "FURTHERMORE", "GET",     "GOT",   "HA",      "HAS",   "HAVE",     "HE",        "HER",
      "HERE",        "HI",      "HIM",   "HIMSELF", "HOW",   "HOWEVER",  "I",         "IF",
      "IN",          "INDEED",  "INTO",  "IS",      "IT",    "ITS",      "JUST",      "LIKE",
      "MADE",        "MANY",    "ME",    "MIGHT",   "MORE",  "MOREOVER", "MOST",      "MUCH",
      "MUST",        "MY",      "NEVER", "NOT",     "NOW",   "OF",       "ON",        "ONLY",
      "OR",          "OTHER",   "OUR",   "OUT",     "OVER",  "SAID",     "SAME",      "SEE",
      "SHE",         "SHOULD",  "SINCE", "SOME",    "STILL", "SUCH",     "TAKE",      "THAN",
      "THAT",        "THE",     "THEIR", "THEM",    "THEN",  "THERE",    "THEREFORE", "THESE",
      "THEY",        "THIS",    "THOSE", "THROUGH", "THUS",  "TO",       "TOO",       "UNDER",
      "UP",          "VERY",    "WAS",   "WAY",     "WE",    "WELL",     "WERE",      "WHAT",
      "WHEN",        "WHERE",   "WHICH", "WHILE",   "WHO",   "WILL",     "WITH",      "WOULD",
      "YOU",
  };
  static_assert(std::size(kExpected) == 121);

  TLexmill parser;
  parser.MAX_WORD_LENGTH = 7;
  parser.CommonWords().Add("STALE");
  lexmill::ApplyWordListConfig(parser);
  EXPECT_EQ(parser.MIN_WORD_LENGTH, 0);
  EXPECT_EQ(parser.MAX_WORD_LENGTH, 7);
  EXPECT_EQ(parser.NormalCharacters, "0-9A-Za-z"sv);
  EXPECT_EQ(parser.SignificantCharacters, "./"sv);
  EXPECT_EQ(parser.InsignificantChars, ","sv);
  EXPECT_TRUE(parser.CmnWrdsActive);
  ASSERT_EQ(parser.CommonWords().Count(), 121);
  for (int i = 0; i < 121; ++i) {
    EXPECT_EQ(parser.CommonWords()[i], kExpected[i]) << "entry " << i;
    EXPECT_EQ(lexmill::kWordListCommonWords[static_cast<std::size_t>(i)], kExpected[i])
        << "entry " << i;
  }
}

}  // namespace
