// The SET arguments: tr's escapes, and what the engine would take wrongly.
#include "char_list_argument.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using lexmill::CharListProblem;
using lexmill::DashRule;
using lexmill::cli::DecodeEscapes;
using namespace std::string_literals;

TEST(DecodeEscapesTest, DecodesAsTrDoes) {
  struct Case {
    std::string argument;
    std::string bytes;
  } cases[] = {
      {"a-z", "a-z"},       {R"(\\)", "\\"},     {R"(\a\b\f\n\r\t\v)", "\a\b\f\n\r\t\v"},
      {R"(\0)", "\0"s},     {R"(\7x)", "\7x"},   {R"(\12)", "\n"},
      {R"(\101)", "A"},     {R"(\377)", "\xff"}, {R"(\1012)", "A2"},  // three digits at most
      {R"(\400)", " 0"},  // \40 and 0: the third digit would leave the byte
      {R"(\8)", "8"},     // not an octal digit
      {R"(\x41)", "A"},     {R"(\xfF)", "\xff"}, {R"(\x4g)", "\4g"},  // one hex digit
      {R"(\x414)", "A4"},                                             // two at most
      {R"(\xg)", "xg"},                                               // \x without a digit is x
      {R"(\q\-\ )", "q- "}, {"a\\", "a\\"},  // a final backslash stands for itself
      {"\\", "\\"},         {R"(\\n)", "\\n"},   {R"(0-9\x80-\xff)", "0-9\x80-\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeEscapes(c.argument), c.bytes) << c.argument;
}

// With -u the list is one of code points: every value one, in UTF-8, and
// a backslash as the engine reads one.
TEST(DecodeEscapesTest, NamesCodePointsInTheUtf8Mode) {
  struct Case {
    std::string argument;
    std::string list;
  } cases[] = {
      {"a-zé", "a-zé"},
      {R"(\xe9)", "é"},  // U+00E9, not the byte
      {R"(\351)", "é"},
      {R"(\x80-\xff)", "\u0080-\u00FF"},
      {R"(\u00e9\u20AC)", "é€"},
      {R"(\U0001F600)", "😀"},
      {R"(\U0010FFFF)", "\U0010FFFF"},
      {R"(\x00)", "\0"s},
      {R"(\p{L}\p{Pd})", R"(\p{L}\p{Pd})"},
      {R"(\\)", R"(\\)"},
      {R"(\x5c)", R"(\\)"},  // a backslash, whatever names it
      {R"(\q)", "q"},
      {"a\\", R"(a\\)"},
      {R"(\t\n)", "\t\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeEscapes(c.argument, lexmill::TEncoding::kUtf8), c.list) << c.argument;
}

TEST(DecodeEscapesTest, RefusesWhatNamesNoCharacter) {
  struct Case {
    std::string argument;
    std::string reason;
  } cases[] = {
      {R"(\u00e)", "\\u takes four hex digits"},
      {R"(\u)", "\\u takes four hex digits"},
      {R"(\U0001F60)", "\\U takes eight hex digits"},
      {R"(a\uD800)", "U+D800 is a surrogate, not a character"},
      {R"(\uDFFF)", "U+DFFF is a surrogate, not a character"},
      {R"(\U00110000)", "U+110000 is beyond U+10FFFF"},
  };
  for (const Case& c : cases) {
    try {
      DecodeEscapes(c.argument, lexmill::TEncoding::kUtf8);
      ADD_FAILURE() << c.argument << " decoded";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.reason) << c.argument;
    }
  }
  // The byte mode knows neither: \u is a u.
  EXPECT_EQ(DecodeEscapes(R"(\u00e9)"), "u00e9");
}

TEST(CharListProblemTest, NamesTheReversedRangeByTheListsOwnDashRule) {
  struct Case {
    std::string list;
    DashRule rule;
    std::string problem;  // empty for none
  } cases[] = {
      {"a-z", DashRule::kRange, ""},
      {"z-a", DashRule::kRange, "reversed range 'z-a'"},
      {"z-a", DashRule::kInsignificant, "reversed range 'z-a'"},
      {"a-a", DashRule::kRange, ""},
      {"a-zz-a", DashRule::kRange, "reversed range 'z-a'"},
      {"a-zz", DashRule::kRange, ""},
      {"az-", DashRule::kRange, ""},  // a dash at the end stands for itself
      {"-a", DashRule::kRange, ""},
      {"--", DashRule::kRange, ""},
      {"---", DashRule::kRange, ""},  // the range from - to -
      // "x--" is the range x..- in the normal and significant lists, but x
      // and a dash in the insignificant one.
      {"x--", DashRule::kRange, "reversed range 'x--'"},
      {"x--", DashRule::kInsignificant, ""},
      {"ab-a", DashRule::kInsignificant, "reversed range 'b-a'"},
      {"\xff-\x01", DashRule::kRange, "reversed range '\\377-\\001'"},
      {std::string(255, 'a'), DashRule::kRange, ""},
      {std::string(256, 'a'), DashRule::kRange, "256 bytes, more than 255"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> problem = CharListProblem(c.list, c.rule);
    EXPECT_EQ(problem.value_or(""), c.problem) << c.list;
  }
}

}  // namespace
