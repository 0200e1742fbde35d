// --freq and -c --freq against the plain model of the word rules: random
// texts, configurations and sources, the block seam among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "char_list_argument.h"
#include "command.h"
#include "lexmill/char_set.h"
#include "support.h"

namespace {

using lexmill::DashRule;
using lexmill_command::Result;
using lexmill_command::RunWith;
using lexmill_command::Shown;
using lexmill_test::Config;
using lexmill_test::Escaped;
using lexmill_test::ModelTexts;
using FrequencyTest = lexmill_command::CommandTest;

// The bytes the lists and texts are drawn from: letters of both cases,
// digits, the default separators, a dash, white space and a few above 127.
constexpr std::string_view kAlphabet = "abcyzABZ019.,/-' \t\n\x80\xC3\xA9\xFF";

char Pick(std::mt19937& random, std::string_view from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

// A character list without a reversed range, which the command refuses.
std::string RandomList(std::mt19937& random, DashRule rule, std::size_t most) {
  for (;;) {
    std::string list;
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, most)(random);
    for (std::size_t i = 0; i < n; ++i) list += Pick(random, kAlphabet);
    if (!lexmill::CharListProblem(list, rule)) return list;
  }
}

// Words from a small vocabulary, so that they come again and again, and
// with their case changed, between random delimiters.
std::string RandomText(std::mt19937& random, std::size_t bytes) {
  std::vector<std::string> vocabulary(40);
  for (std::string& word : vocabulary) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 26)(random);
    for (std::size_t i = 0; i < n; ++i) word += Pick(random, kAlphabet);
  }
  std::string text;
  while (text.size() < bytes) {
    std::string word = vocabulary[std::uniform_int_distribution<std::size_t>(0, 39)(random)];
    if (random() % 3 == 0)
      std::transform(word.begin(), word.end(), word.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      });
    text += word;
    text += Pick(random, " \t\n.,;-");
  }
  return text;
}

// The lines --freq prints for the words `counts` counted.
std::string FrequencyLines(const std::map<std::string, std::uint64_t>& counts) {
  std::vector<std::pair<std::string, std::uint64_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string lines;
  for (const auto& [word, count] : sorted) lines += std::to_string(count) + '\t' + word + '\n';
  return lines;
}

TEST_F(FrequencyTest, AgreesWithTheModelOverRandomTextsAndConfigurations) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 60; ++round) {
    Config config = lexmill_test::WordListConfig();
    std::vector<std::string> args;
    if (round % 4 != 0) {  // every fourth round keeps the word list window's configuration
      config.normal = RandomList(random, DashRule::kRange, 12);
      config.significant = RandomList(random, DashRule::kRange, 4);
      config.insignificant = RandomList(random, DashRule::kInsignificant, 4);
      config.min = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, 4)(random));
      config.max = static_cast<std::int16_t>(std::uniform_int_distribution<int>(1, 30)(random));
      args = {"--normal=" + Escaped(config.normal), "--significant=" + Escaped(config.significant),
              "--insignificant=" + Escaped(config.insignificant),
              "--min=" + std::to_string(config.min), "--max=" + std::to_string(config.max)};
      if (random() % 2 == 0) {
        config.commonActive = false;
        args.emplace_back("--no-common-words");
      }
    }
    // Sources: a short string and files, one of them past the first block.
    const std::size_t big = round % 5 == 0 ? 150000 : 2000;
    std::vector<std::string> texts = {RandomText(random, 200), RandomText(random, big),
                                      RandomText(random, 300)};
    std::vector<std::string> words;
    texts[0].resize(std::min<std::size_t>(texts[0].size(), 255));
    for (const std::string& text : texts)
      for (std::string& w : ModelTexts(text, config)) words.push_back(std::move(w));
    args.insert(args.end(), {"-s", texts[0]});
    for (std::size_t i = 1; i < texts.size(); ++i)
      args.push_back(File("source" + std::to_string(i), texts[i]));

    std::map<std::string, std::uint64_t> counts;
    for (const std::string& w : words) ++counts[w];
    std::vector<std::string_view> freq(args.begin(), args.end());
    freq.emplace_back("--freq");
    const Result r = RunWith(freq);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + Shown(freq));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, FrequencyLines(counts));
    freq.emplace_back("-c");
    EXPECT_EQ(RunWith(freq).out, std::to_string(counts.size()) + "\n");
  }
}

// Words that hold any byte, the line end and the tab among them, are
// counted whole.
TEST_F(FrequencyTest, CountsWordsThatHoldAnyByte) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string normal, significant;
    std::string text;
    std::string out;
  } cases[] = {
      {"the NUL parts words that hold \\n and \\t", R"(\001-\377)", "",
       "x\ny\0x\ny\0X\nY\0x\nyz\0"s, "3\tx\ny\n1\tx\nyz\n"},
      {"no byte is left", R"(\001-\377)", R"(\000)", "ab\0\0a\nb\0\0Ab\0\0A\nB\0\0ab"s,
       "3\tab\n2\ta\nb\n"},
      {"a is no normal byte, but A is", R"(\001-\140\142-\377)", R"(\000)", "xA\0\0XA\0\0"s,
       "2\txa\n"},
  };
  for (const Case& c : cases) {
    const std::string source = File("bytes.txt", c.text);
    const std::string normal = "--normal=" + c.normal;
    const std::string significant = "--significant=" + c.significant;
    const Result r =
        RunWith({normal, significant, "--insignificant=", "--no-common-words", "--freq", source});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

}  // namespace
