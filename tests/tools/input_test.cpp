// Names as the command shows them, and common-word lists as it reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"
#include "lexmill/string_list.h"
#include "quote.h"

namespace {

// As `ls --quoting-style=shell-escape` shows them (coreutils 9.1).
TEST(QuotedTest, QuotesANameWithAControlCharacterAsCoreutilsDoes) {
  // Traced on "a\n'b": 'a' is quoted, the newline goes into $'\n', the quote is written \' outside
  // any quotes, and 'b' is quoted again. A shown name that would start with $'...' or \' gets an
  // empty '' first, and neighbouring control characters share one $'...'.
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"a b", "a b"},  // quoted only for control characters
      {"it's", "it's"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"no\nsuch", "'no'$'\\n''such'"},
      {"\nstart", "''$'\\n''start'"},
      {"tail\n", "'tail'$'\\n'"},
      {"\n", "''$'\\n'"},
      {"a\001\177b", "'a'$'\\001\\177''b'"},
      {"a\033b", "'a'$'\\033''b'"},
      {"x\a\b\f\r\v", R"('x'$'\a\b\f\r\v')"},
      {"it's\tx", "'it'\\''s'$'\\t''x'"},
      {"\n'", "''$'\\n'\\'''"},
      {"'\n", "''\\'''$'\\n'"},
      {"a\n'b", "'a'$'\\n'\\''b'"},
  };
  for (const Case& c : cases) EXPECT_EQ(lexmill::cli::Quoted(c.name), c.shown) << c.shown;
}

// Gives its bytes `step` at a time.
class Trickle final : public lexmill::TStream {
 public:
  Trickle(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  std::int64_t Size() const override { return -1; }
  std::size_t Read(void* buffer, std::size_t count) override {
    // Once `at_` reaches the end this is 0, which ends the stream; a `step_` of 0 would end it at
    // once.
    const std::size_t n = std::min({count, step_, bytes_.size() - at_});
    bytes_.copy(static_cast<char*>(buffer), n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

std::vector<std::string> Words(const lexmill::TStringList& list) {
  std::vector<std::string> words;
  for (int i = 0; i < list.Count(); ++i) words.emplace_back(list[i]);
  return words;
}

TEST(AppendWordListTest, ReadsLinesAcrossReadsAndPassesOverThoseNoWordMatches) {
  // Of the three lines built from this, the one with an extra "w" has 256 bytes and is left out;
  // the one before CR LF is 255 again without its CR and stays.
  const std::string longest(255, 'w');
  struct Case {
    std::string bytes;
    std::vector<std::string> words;
  } cases[] = {
      {"\xEF\xBB\xBFquick\r\n\nfox", {"quick", "fox"}},
      {"\xEF\xBBx\nb", {"\xEF\xBBx", "b"}},  // a mark begun and not ended is a word's
      {"\xEF\xBB", {"\xEF\xBB"}},
      {"a\n\n\r\n\nb\n", {"a", "b"}},  // empty lines can match no word
      {longest + "\n" + longest + "w\n" + longest + "\r\nx", {longest, longest, "x"}},
      {std::string(100000, 'q') + "\nlast", {"last"}},  // longer than any word
      {"cr alone\r", {"cr alone"}},
      {"", {}},
  };
  // Reads of one byte put a boundary between any two bytes, so also inside the byte order mark and
  // between CR and LF; 1 << 20 is more than any case holds.
  for (const Case& c : cases)
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1} << 20}) {
      // Stream and list are new for each step, since a pass uses up the one and appends to the
      // other.
      Trickle stream(c.bytes, step);
      lexmill::TStringList list;
      lexmill::cli::AppendWordList(stream, list);
      EXPECT_EQ(Words(list), c.words) << "reads of " << step << ": " << c.bytes.substr(0, 40);
    }
}

}  // namespace
