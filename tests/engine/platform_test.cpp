// The small platform layer under the component: the string list that
// holds the common words and the ownership tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexmill/component.h"
#include "lexmill/lexmill.h"
#include "lexmill/string_list.h"
#include "support.h"

namespace {

using lexmill::TComponent;
using lexmill::TStringList;
using lexmill_test::Escaped;
using namespace std::literals;

struct LookupCase {
  std::string_view query;
  int index;
};

TEST(StringListTest, IndexOfFindsTheFirstAsciiCaselessMatch) {
  const TStringList list{"Alpha", "beta", "ALPHA", "gamma", "\xC9t\xC9",
                         "",      "ab",   "[x]",   "@",     "alpha"};
  const LookupCase cases[] = {
      {"alpha", 0},
      {"ALPHA", 0},
      {"aLpHa", 0},
      {"BETA", 1},
      {"Gamma", 3},
      {"\xC9T\xC9", 4},
      {"\xE9t\xE9", -1},
      {"", 5},
      {"AB", 6},
      // A prefix is not a match, either way round.
      {"a", -1},
      {"abc", -1},
      {"gamm", -1},
      {"alphas", -1},
      // Bytes that differ by the case bit but are no letters stay apart.
      {"{X}", -1},
      {"{x]", -1},
      {"[X]", 7},
      {"`", -1},
      {"@", 8},
      {"delta", -1},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(list.IndexOf(c.query), c.index) << "query \"" << Escaped(c.query) << "\"";
  }
}

// Many entries with duplicates under folding: the answer is always what a
// first-to-last search would give.
TEST(StringListTest, IndexOfAgreesWithALinearSearchOverManyEntries) {
  TStringList list;
  std::vector<std::string> added;
  for (int i = 0; i < 2000; ++i) {
    std::string s = "w" + std::to_string(i % 700);
    if (i % 3 == 0) s[0] = 'W';
    EXPECT_EQ(list.Add(s), i);
    added.push_back(s);
  }
  ASSERT_EQ(list.Count(), 2000);
  for (int q = 0; q < 800; ++q) {
    const std::string query = "W" + std::to_string(q);
    int first = -1;
    for (std::size_t i = 0; i < added.size() && first < 0; ++i) {
      if (added[i].substr(1) == query.substr(1)) first = static_cast<int>(i);
    }
    EXPECT_EQ(list.IndexOf(query), first) << query;
  }
}

// An entry is kept whole: cut to 255 bytes, a longer one would equal a
// word it is not.
TEST(StringListTest, AddKeepsTheWholeString) {
  TStringList list;
  const std::string longText = std::string(255, 'k') + "overflow";
  EXPECT_EQ(list.Add(longText), 0);
  EXPECT_EQ(list[0], longText);
  EXPECT_EQ(list.IndexOf(std::string(255, 'K')), -1);
  EXPECT_EQ(list.IndexOf(std::string(255, 'K') + "OVERFLOW"), 0);
  const TStringList braced{longText};
  EXPECT_EQ(braced[0], longText);
}

// Copies share their strings until one changes, and a change to one is
// never seen by the other.
TEST(StringListTest, CopiesChangeApart) {
  TStringList first{"Red", "green"};
  TStringList second = first;
  const std::uint64_t before = second.ChangeCount();
  second.Add("blue");
  EXPECT_EQ(first.Count(), 2);
  EXPECT_EQ(second.Count(), 3);
  EXPECT_GT(second.ChangeCount(), before);
  first.Clear();
  EXPECT_EQ(second[0], "Red");
  EXPECT_EQ(second[2], "blue");
  TStringList moved = std::move(second);
  EXPECT_EQ(second.Count(), 0);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(second.IndexOf("red"), -1);
  second.Add("again");
  EXPECT_EQ(second[0], "again");
  EXPECT_EQ(moved.Count(), 3);
}

TEST(StringListTest, ClearForgetsEverything) {
  TStringList list{"one", "two"};
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IndexOf("one"), -1);
  EXPECT_EQ(list.Add("two"), 0);
  EXPECT_EQ(list.IndexOf("TWO"), 0);
  EXPECT_EQ(list.IndexOf("one"), -1);
}

TEST(StringListTest, AssignCopiesAndReplaces) {
  TStringList source{"Red", "green", "RED"};
  TStringList copy{"stale", "entries", "here", "too"};
  copy.Assign(source);
  EXPECT_EQ(copy, source);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.IndexOf("red"), 0);
  EXPECT_EQ(copy.IndexOf("stale"), -1);

  source.Clear();
  source.Add("blue");
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy[1], "green");
  EXPECT_EQ(copy.IndexOf("blue"), -1);

  copy.Assign(copy);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.IndexOf("GREEN"), 1);
}

// The component keeps its own list: the one it was given can change.
TEST(StringListTest, SetCommonWordsCopies) {
  TStringList words{"Foo"};
  lexmill::TLexmill parser;
  parser.CmnWrdsActive = true;
  parser.SetCommonWords(words);
  parser.AfterLoad();
  words.Clear();
  words.Add("bar");
  EXPECT_EQ(parser.CommonWords().Count(), 1);
  parser.LoadString("foo bar");
  EXPECT_EQ(lexmill_test::Drain(parser, 2), std::vector<std::string>{"bar"});
}

// However the component's list is changed, the next word follows it, the
// words already found ahead of NextWord included. The replacement lists
// are made with as many changes as the first, so that a change counter
// copied along with the strings would look like no change at all.
struct ListChange {
  const char* how;
  void (*change)(TStringList& list);
};

const ListChange kListChanges[] = {
    {"copy assignment",
     [](TStringList& list) {
       const TStringList other{"bar"};
       list = other;
     }},
    {"move assignment", [](TStringList& list) { list = TStringList{"bar"}; }},
    {"Assign", [](TStringList& list) { list.Assign(TStringList{"bar"}); }},
    {"Clear and Add",
     [](TStringList& list) {
       list.Clear();
       list.Add("bar");
     }},
};

TEST(StringListTest, EveryChangeReachesTheNextWord) {
  for (const ListChange& c : kListChanges) {
    lexmill::TLexmill parser;
    parser.CmnWrdsActive = true;
    parser.SetCommonWords(TStringList{"foo"});
    parser.AfterLoad();
    parser.LoadString("foo bar foo bar baz");
    EXPECT_EQ(parser.NextWord(), "bar"sv) << c.how;
    c.change(parser.CommonWords());
    EXPECT_EQ(lexmill_test::Drain(parser, 4), (std::vector<std::string>{"foo", "baz"})) << c.how;
  }
}

// A list moved out of is left empty, and the component sees that as a
// change like any other.
TEST(StringListTest, MovingTheListOutLeavesNoCommonWords) {
  lexmill::TLexmill parser;
  parser.CmnWrdsActive = true;
  parser.SetCommonWords(TStringList{"foo"});
  parser.AfterLoad();
  parser.LoadString("foo bar foo baz");
  EXPECT_EQ(parser.NextWord(), "bar"sv);
  const TStringList taken = std::move(parser.CommonWords());
  EXPECT_EQ(taken, TStringList{"foo"});
  EXPECT_EQ(lexmill_test::Drain(parser, 3), (std::vector<std::string>{"foo", "baz"}));
}

class Counted : public TComponent {
 public:
  Counted(TComponent* owner, std::vector<std::string>* destroyed, std::string name)
      : TComponent(owner), destroyed_(destroyed) {
    SetName(std::move(name));
  }
  ~Counted() override { destroyed_->push_back(Name()); }

 private:
  std::vector<std::string>* destroyed_;
};

TEST(ComponentTest, OwnerDestroysWhatItOwns) {
  std::vector<std::string> destroyed;
  {
    Counted form(nullptr, &destroyed, "form");
    auto* panel = new Counted(&form, &destroyed, "panel");
    new Counted(panel, &destroyed, "button");
    new Counted(&form, &destroyed, "label");
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.Components(0), panel);
    EXPECT_EQ(panel->Owner(), &form);
    EXPECT_EQ(panel->ComponentCount(), 1);
    EXPECT_TRUE(destroyed.empty());
  }
  std::sort(destroyed.begin(), destroyed.end());
  EXPECT_EQ(destroyed, (std::vector<std::string>{"button", "form", "label", "panel"}));
}

TEST(ComponentTest, DeletingAChildFirstLeavesTheOwnerConsistent) {
  std::vector<std::string> destroyed;
  {
    Counted form(nullptr, &destroyed, "form");
    auto* first = new Counted(&form, &destroyed, "first");
    auto* second = new Counted(&form, &destroyed, "second");
    delete first;
    EXPECT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.Components(0), second);
    EXPECT_EQ(destroyed, std::vector<std::string>{"first"});
  }
  std::sort(destroyed.begin(), destroyed.end());
  EXPECT_EQ(destroyed, (std::vector<std::string>{"first", "form", "second"}));
}

TEST(ComponentTest, DesignModeIsInheritedAndPassedDown) {
  TComponent form;
  auto* before = new TComponent(&form);
  form.SetDesigning(true);
  auto* after = new TComponent(&form);
  auto* grandchild = new TComponent(after);
  EXPECT_TRUE(before->Designing());
  EXPECT_TRUE(after->Designing());
  EXPECT_TRUE(grandchild->Designing());
  form.SetDesigning(false);
  EXPECT_FALSE(before->Designing());
  EXPECT_FALSE(grandchild->Designing());
}

// A parser owned by a window goes with it, taking its stream along.
TEST(ComponentTest, OwnedParserReleasesItsStream) {
  lexmill_test::StreamLog log;
  {
    TComponent form;
    auto* parser = new lexmill::TLexmill(&form);
    parser->LoadStream(std::make_unique<lexmill_test::FakeStream>(
        "text", lexmill_test::FakeStream::Options{}, &log));
    EXPECT_EQ(form.ComponentCount(), 1);
  }
  EXPECT_TRUE(log.destroyed);
}

}  // namespace
