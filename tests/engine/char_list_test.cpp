// Character lists: the range syntax of both dash rules, and how the
// component compiles its three lists at AfterLoad and only then.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "lexmill/char_set.h"
#include "lexmill/lexmill.h"
#include "support.h"

namespace {

using lexmill::CharSet;
using lexmill::CompileCharList;
using lexmill::DashRule;
using lexmill::TLexmill;
using lexmill_test::Escaped;
using namespace std::literals;

// Builds the expected set one byte at a time, so nothing here leans on the list syntax under test.
// The cast matters where char is signed: '\xE9' must land on 233, not on a negative value.
CharSet SetOf(std::string_view bytes) {
  CharSet set;
  for (const char c : bytes) set.Insert(static_cast<std::uint8_t>(c));
  return set;
}

// Both ends are included, and a first above last gives an empty string. The counter is wider than
// a byte because a byte counter could never pass a last of 0xFF, and the loop would not end.
std::string Range(unsigned first, unsigned last) {
  std::string bytes;
  for (unsigned c = first; c <= last; ++c) bytes.push_back(static_cast<char>(c));
  return bytes;
}

// Lists the members in ascending byte order, so two sets compare equal as text whatever order or
// repeats they were built from, and a failure shows the bytes themselves.
std::string Members(const CharSet& set) {
  std::string bytes;
  for (unsigned c = 0; c < 256; ++c) {
    if (set.Contains(static_cast<std::uint8_t>(c))) bytes.push_back(static_cast<char>(c));
  }
  return Escaped(bytes);
}

struct ListCase {
  std::string_view list;
  std::string range;          // the bytes under DashRule::kRange, in any order
  std::string insignificant;  // the bytes under DashRule::kInsignificant, in any order
};

// A dash at either end of a list, or straight after a finished range, is a plain member, as in
// "a-c-e". A reversed range gives nothing, not even its ends. The rules part where a dash would
// itself end a range: under kRange "a--b" is the range from 'a' (0x61) down to '-' (0x2D), which
// is empty, then 'b'; under kInsignificant it is 'a', '-' and 'b'. The sv and s suffixes keep the
// NULs at which a plain literal would be cut.
const ListCase kListCases[] = {
    {"0-9A-Za-z", Range('0', '9') + Range('A', 'Z') + Range('a', 'z'),
     Range('0', '9') + Range('A', 'Z') + Range('a', 'z')},
    {"./", "./", "./"},
    {",", ",", ","},
    {"", "", ""},
    {"a-", "a-", "a-"},
    {"-a", "-a", "-a"},
    {"a-a", "a", "a"},
    {"z-a", "", ""},
    {"a-zz", Range('a', 'z'), Range('a', 'z')},
    {"x--", "", "x-"},
    {"--", "-", "-"},
    {"---", "-", "-"},
    {"a--b", "b", "a-b"},
    {"ab-", "ab-", "ab-"},
    {"a-c-e", "abc-e", "abc-e"},
    {"x-y--", "xy-", "xy-"},
    {"\x7F-\x81", "\x7F\x80\x81", "\x7F\x80\x81"},
    {"\xE0-\xFF", Range(0xE0, 0xFF), Range(0xE0, 0xFF)},
    {"a-\xE9", Range('a', 0xE9), Range('a', 0xE9)},
    {"\xE9-a", "", ""},
    {"\x00-\x02"sv, "\x00\x01\x02"s, "\x00\x01\x02"s},
};

TEST(CharListTest, CompilesBothDashRules) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE("list \"" + Escaped(c.list) + "\"");
    EXPECT_EQ(Members(CompileCharList(c.list, DashRule::kRange)), Members(SetOf(c.range)));
    EXPECT_EQ(Members(CompileCharList(c.list, DashRule::kInsignificant)),
              Members(SetOf(c.insignificant)));
  }
}

// Each list of the component goes through its own rule: the normal and
// significant lists through kRange, the insignificant list through
// kInsignificant.
TEST(CharListTest, AfterLoadCompilesEachListWithItsRule) {
  for (const ListCase& c : kListCases) {
    // AfterLoad puts the default in place of an empty normal list, so the table's empty result
    // would not hold here.
    if (c.list.empty()) continue;
    SCOPED_TRACE("list \"" + Escaped(c.list) + "\"");
    TLexmill parser;
    parser.NormalCharacters = c.list;
    parser.SignificantCharacters = c.list;
    parser.InsignificantChars = c.list;
    parser.AfterLoad();
    const CharSet range = SetOf(c.range);
    const CharSet insignificant = SetOf(c.insignificant);
    // Going through all 256 values also catches bytes that are in a set but should not be.
    for (unsigned b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      EXPECT_EQ(parser.InNormalSet(byte), range.Contains(byte)) << "byte " << b;
      EXPECT_EQ(parser.InSignificantSet(byte), range.Contains(byte)) << "byte " << b;
      EXPECT_EQ(parser.InInsignificantSet(byte), insignificant.Contains(byte)) << "byte " << b;
    }
  }
}

TEST(CharListTest, EmptyNormalListBecomesTheDefaultAtLoad) {
  TLexmill parser;
  EXPECT_TRUE(parser.NormalCharacters.empty());
  parser.AfterLoad();
  // The default is written back to the property itself, not just compiled into the set.
  EXPECT_EQ(parser.NormalCharacters, "0-9A-Za-z"sv);
  const CharSet alnum = SetOf(Range('0', '9') + Range('A', 'Z') + Range('a', 'z'));
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(parser.InNormalSet(byte), alnum.Contains(byte)) << "byte " << b;
    EXPECT_FALSE(parser.InSignificantSet(byte)) << "byte " << b;
    EXPECT_FALSE(parser.InInsignificantSet(byte)) << "byte " << b;
  }
}

TEST(CharListTest, ListsChangedAfterLoadLeaveTheSetsAlone) {
  TLexmill parser;
  parser.NormalCharacters = "a-z";
  parser.SignificantCharacters = ".";
  parser.InsignificantChars = ",";
  parser.AfterLoad();
  parser.NormalCharacters = "0-9";
  parser.SignificantCharacters = "/";
  parser.InsignificantChars = "-";

  EXPECT_TRUE(parser.InNormalSet('q'));
  EXPECT_FALSE(parser.InNormalSet('7'));
  parser.LoadString("ab.cd 12/34 x-y,z");
  // The old lists still decide: '.' joins "ab.cd", "12/34" has no normal byte, '-' splits off "x",
  // and ',' drops out of "y,z" to leave "yz".
  EXPECT_EQ(lexmill_test::Drain(parser, 10), (std::vector<std::string>{"ab.cd", "x", "yz"}));
}

// A second load recompiles from scratch rather than adding to the old sets.
TEST(CharListTest, RecompilingReplacesTheSets) {
  TLexmill parser;
  parser.NormalCharacters = "a-z";
  parser.SignificantCharacters = ".";
  parser.InsignificantChars = ",";
  parser.AfterLoad();
  parser.NormalCharacters = "0-9";
  parser.SignificantCharacters = "/";
  parser.InsignificantChars = "-";
  parser.AfterLoad();

  EXPECT_FALSE(parser.InNormalSet('q'));
  EXPECT_TRUE(parser.InNormalSet('7'));
  EXPECT_FALSE(parser.InSignificantSet('.'));
  EXPECT_TRUE(parser.InSignificantSet('/'));
  EXPECT_FALSE(parser.InInsignificantSet(','));
  EXPECT_TRUE(parser.InInsignificantSet('-'));
}

TEST(CharListTest, WithoutAfterLoadNothingIsAWord) {
  TLexmill parser;
  parser.NormalCharacters = "0-9A-Za-z";
  for (unsigned b = 0; b < 256; ++b) {
    EXPECT_FALSE(parser.InNormalSet(static_cast<std::uint8_t>(b))) << "byte " << b;
  }
  parser.LoadString("hello world");
  EXPECT_TRUE(parser.NextWord().empty());
}

TEST(CharListTest, ConstructionOutsideDesignModeStartsEmpty) {
  TLexmill parser;
  EXPECT_FALSE(parser.Designing());
  EXPECT_EQ(parser.MIN_WORD_LENGTH, 1);
  EXPECT_EQ(parser.MAX_WORD_LENGTH, 20);
  EXPECT_TRUE(parser.NormalCharacters.empty());
  EXPECT_TRUE(parser.SignificantCharacters.empty());
  EXPECT_TRUE(parser.InsignificantChars.empty());
  EXPECT_FALSE(parser.CmnWrdsActive);
  EXPECT_EQ(parser.CommonWords().Count(), 0);
}

TEST(CharListTest, DesignModeGivesTheDefaultListsAndCompilesNothing) {
  lexmill::TComponent form;
  // This must come before the parser is built, because the constructor fills in the default lists
  // only under a designing owner.
  form.SetDesigning(true);
  auto* parser = new TLexmill(&form);
  EXPECT_TRUE(parser->Designing());
  EXPECT_EQ(parser->NormalCharacters, "0-9A-Za-z"sv);
  EXPECT_EQ(parser->SignificantCharacters, "./"sv);
  EXPECT_EQ(parser->InsignificantChars, ","sv);
  EXPECT_EQ(parser->MIN_WORD_LENGTH, 1);
  EXPECT_EQ(parser->MAX_WORD_LENGTH, 20);
  EXPECT_FALSE(parser->CmnWrdsActive);

  // Outside design mode AfterLoad would replace this with the default. Here it stays empty, and
  // the two lists that still hold text are not compiled either.
  parser->NormalCharacters = "";
  parser->AfterLoad();
  EXPECT_TRUE(parser->NormalCharacters.empty());
  EXPECT_FALSE(parser->InNormalSet('a'));
  EXPECT_FALSE(parser->InSignificantSet('.'));
  EXPECT_FALSE(parser->InInsignificantSet(','));
}

}  // namespace
