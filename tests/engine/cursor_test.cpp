// The cursor over single-buffer sources: one step per byte, one for the
// closing NUL, then the end; and the progress it reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lexmill/lexmill.h"
#include "lexmill/wordlist_config.h"
#include "support.h"

namespace {

using lexmill::TLexmill;
using lexmill_test::Escaped;
using namespace std::literals;

enum class Load { kString, kPChar };

struct StepCase {
  std::string source;
  Load load;
};

// The source with a NUL in its middle is loaded only as a string, since a C string would end at
// that NUL. The 70,000-byte source goes the other way, through LoadPChar.
const StepCase kStepCases[] = {
    {"hello world", Load::kString},
    {"hello world", Load::kPChar},
    {"", Load::kString},
    {"", Load::kPChar},
    {"x", Load::kString},
    {"a\0b\xFF"s, Load::kString},
    {std::string(255, 'z'), Load::kString},
    {std::string(70000, 'p'), Load::kPChar},
};

void LoadInto(TLexmill& parser, const StepCase& c) {
  if (c.load == Load::kString) {
    parser.LoadString(std::string_view(c.source));
  } else {
    parser.LoadPChar(c.source.c_str());
  }
}

TEST(CursorTest, StepsOverEveryByteThenTheNulThenStops) {
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE((c.load == Load::kString ? "string \"" : "text \"") +
                 Escaped(c.source.substr(0, 40)) + "\" of " + std::to_string(c.source.size()) +
                 " bytes");
    TLexmill parser;
    LoadInto(parser, c);
    EXPECT_EQ(parser.Position(), 1);
    // The closing NUL counts as a step of its own. For "x" two advances succeed, giving 'x' at
    // position 2 and NUL at position 3.
    const std::string expected = c.source + '\0';
    std::int64_t advances = 0;
    for (const char byte : expected) {
      ASSERT_TRUE(parser.NextChar()) << "advance " << advances + 1;
      ++advances;
      ASSERT_EQ(parser.CurrentChar(), static_cast<std::uint8_t>(byte)) << "advance " << advances;
      ASSERT_EQ(parser.Position(), advances + 1);
    }
    EXPECT_FALSE(parser.NextChar());
    // The first failing call still moves the position once more: for "x" it ends at 4, after two
    // successful advances.
    EXPECT_EQ(parser.Position(), advances + 2);
    EXPECT_FALSE(parser.NextChar());
    EXPECT_FALSE(parser.NextChar());
    EXPECT_EQ(parser.PercentDone(), 100);
  }
}

TEST(CursorTest, ProgressOfHelloWorld) {
  TLexmill parser;
  lexmill::ApplyWordListConfig(parser);
  parser.AfterLoad();
  parser.LoadString("hello world");
  // Position 1 of 11 bytes before any step; 7 once "hello " is consumed.
  EXPECT_EQ(parser.PercentDone(), 9);
  EXPECT_EQ(parser.NextWord(), "hello"sv);
  EXPECT_EQ(parser.PercentDone(), 63);
  EXPECT_EQ(parser.NextWord(), "world"sv);
  // The position is past the 11 bytes by now, but the figure stops at 100.
  EXPECT_EQ(parser.PercentDone(), 100);
  EXPECT_TRUE(parser.NextWord().empty());
  EXPECT_EQ(parser.PercentDone(), 100);
  EXPECT_TRUE(parser.NextWord().empty());
  EXPECT_FALSE(parser.NextChar());
}

TEST(CursorTest, EmptySourcesAreDone) {
  for (const Load load : {Load::kString, Load::kPChar}) {
    SCOPED_TRACE(load == Load::kString ? "string" : "text");
    TLexmill parser;
    lexmill::ApplyWordListConfig(parser);
    parser.AfterLoad();
    LoadInto(parser, {"", load});
    // With no bytes there is nothing to divide by, so an empty source has to count as done before
    // the first step.
    EXPECT_EQ(parser.PercentDone(), 100);
    EXPECT_TRUE(parser.NextWord().empty());
    EXPECT_EQ(parser.PercentDone(), 100);
  }
}

// Words that come out empty are passed over, so with MAX_WORD_LENGTH 0 the
// first empty result is the end of the source, not its first word.
TEST(CursorTest, NoWordsStillConsumesTheWholeSource) {
  TLexmill parser;
  lexmill::ApplyWordListConfig(parser);
  parser.MAX_WORD_LENGTH = 0;
  parser.AfterLoad();
  parser.LoadString("hello world and more");
  EXPECT_TRUE(parser.NextWord().empty());
  EXPECT_EQ(parser.PercentDone(), 100);
  EXPECT_FALSE(parser.NextChar());
}

// A text longer than 65,534 bytes is taken whole, and progress climbs
// word by word without ever going down.
TEST(CursorTest, LongTextIsNotTruncated) {
  std::string text;
  // Numbered words are all different, so one that is lost, repeated or out of order shows up in
  // the comparison.
  for (int i = 0; text.size() < 70000; ++i) text += "w" + std::to_string(i) + ' ';
  text += "last";
  lexmill_test::Config config = lexmill_test::WordListConfig();
  TLexmill parser;
  lexmill_test::Configure(parser, config);
  parser.LoadPChar(text.c_str());

  const std::vector<std::string> expected = lexmill_test::ModelTexts(text, config);
  // Checks the model first: if it stopped early, a parser that stopped at the same place would
  // pass.
  ASSERT_EQ(expected.back(), "last");
  std::vector<std::string> words;
  int percent = parser.PercentDone();
  // An empty word can serve as the end mark because NextWord passes over words that come out
  // empty.
  for (lexmill::ShortString w = parser.NextWord(); !w.empty(); w = parser.NextWord()) {
    words.push_back(w.str());
    const int now = parser.PercentDone();
    ASSERT_GE(now, percent) << "after word " << words.size();
    ASSERT_LE(now, 100);
    percent = now;
  }
  EXPECT_EQ(words, expected);
  EXPECT_EQ(parser.PercentDone(), 100);
}

// Each load rewinds, whatever the previous source was doing.
TEST(CursorTest, ANewLoadStartsOver) {
  TLexmill parser;
  lexmill::ApplyWordListConfig(parser);
  parser.AfterLoad();
  parser.LoadString("alpha beta");
  EXPECT_EQ(parser.NextWord(), "alpha"sv);
  // This load comes while "beta" is still unread, so the next word shows whether anything of the
  // old source is left over.
  parser.LoadPChar("gamma delta");
  EXPECT_EQ(parser.Position(), 1);
  EXPECT_EQ(parser.NextWord(), "gamma"sv);
  EXPECT_EQ(parser.NextWord(), "delta"sv);
  EXPECT_TRUE(parser.NextWord().empty());
  // The previous source has run out here, so this load must also clear the end state, not just the
  // position.
  parser.LoadString("epsilon");
  EXPECT_EQ(parser.NextWord(), "epsilon"sv);
  EXPECT_TRUE(parser.NextWord().empty());
}

}  // namespace
