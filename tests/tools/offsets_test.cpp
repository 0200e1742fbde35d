// --offsets against the model's spans and against the span rule: the
// bytes [START, END) of the source, taken as a text of their own, give
// WORD. Random texts, configurations and sources, words across the block
// seam among them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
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
using lexmill_test::ModelSpans;
using lexmill_test::ModelTexts;
using OffsetsTest = lexmill_command::CommandTest;

// The lists leave out the tab and the line end, so that the output's lines
// can be taken apart again; the texts keep them, as delimiters.
constexpr std::string_view kListBytes = "abcyzABZ019.,/-' \x80\xC3\xA9\xFF";
constexpr std::string_view kTextBytes = "abcyzABZ019.,/-' \t\n\x80\xC3\xA9\xFF";

char Pick(std::mt19937& random, std::string_view from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

std::string RandomList(std::mt19937& random, DashRule rule, std::size_t most) {
  for (;;) {
    std::string list;
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, most)(random);
    for (std::size_t i = 0; i < n; ++i) list += Pick(random, kListBytes);
    if (!lexmill::CharListProblem(list, rule)) return list;
  }
}

std::string RandomText(std::mt19937& random, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    const std::size_t run = std::uniform_int_distribution<std::size_t>(1, 30)(random);
    for (std::size_t i = 0; i < run; ++i) text += Pick(random, kTextBytes);
    text += Pick(random, " \n\t");
  }
  return text;
}

struct Span {
  std::string source;  // the name before the offsets, empty for none
  std::size_t start, end;
  std::string word;
};

// The lines of --offsets taken apart.
std::vector<Span> Spans(const std::string& out, bool named) {
  std::vector<Span> spans;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t eol = out.find('\n', at);
    std::string line = out.substr(at, eol - at);
    at = eol + 1;
    Span span{};
    if (named) {
      span.source = line.substr(0, line.find('\t'));
      line.erase(0, span.source.size() + 1);
    }
    const std::size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
    span.start = std::stoul(line.substr(0, tab));
    span.end = std::stoul(line.substr(tab + 1, second - tab - 1));
    span.word = line.substr(second + 1);
    spans.push_back(span);
  }
  return spans;
}

TEST_F(OffsetsTest, AgreeWithTheModelAndTheSpanRule) {
  std::mt19937 random(1222);
  for (int round = 0; round < 60; ++round) {
    Config config = lexmill_test::WordListConfig();
    std::vector<std::string> args = {"--offsets"};
    if (round % 4 != 0) {
      config.normal = RandomList(random, DashRule::kRange, 12);
      config.significant = RandomList(random, DashRule::kRange, 4);
      config.insignificant = RandomList(random, DashRule::kInsignificant, 4);
      config.min = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, 4)(random));
      config.max = static_cast<std::int16_t>(std::uniform_int_distribution<int>(1, 30)(random));
      args.insert(
          args.end(),
          {"--normal=" + Escaped(config.normal), "--significant=" + Escaped(config.significant),
           "--insignificant=" + Escaped(config.insignificant),
           "--min=" + std::to_string(config.min), "--max=" + std::to_string(config.max)});
    }
    if (round % 3 == 0) args.emplace_back("--line-buffered");
    // One file, or a short string and two files; past a block at times.
    const bool many = round % 2 == 1;
    const std::size_t big = round % 5 == 0 ? 150000 : 3000;
    std::vector<std::pair<std::string, std::string>> sources;  // name, text
    if (many) {
      std::string text = RandomText(random, 200);
      text.resize(std::min<std::size_t>(text.size(), 255));
      sources.emplace_back("(string)", text);
      args.insert(args.end(), {"-s", text});
    }
    for (int i = 0; i < (many ? 2 : 1); ++i) {
      const std::string text = RandomText(random, i == 0 ? big : 500);
      const std::string path = File("source" + std::to_string(i), text);
      sources.emplace_back(path, text);
      args.push_back(path);
    }

    std::string expected;
    for (const auto& [name, text] : sources)
      for (const lexmill_test::SpannedWord& w : ModelSpans(text, config))
        expected += (many ? name + '\t' : "") + std::to_string(w.span.start) + '\t' +
                    std::to_string(w.span.end) + '\t' + w.text + '\n';
    const std::vector<std::string_view> views(args.begin(), args.end());
    SCOPED_TRACE("round " + std::to_string(round) + ": " + Shown(views));
    const Result r = RunWith(views);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);

    std::size_t source = 0, previousEnd = 0;
    for (const Span& span : Spans(r.out, many)) {
      if (many && span.source != sources[source].first) {
        ++source;
        previousEnd = 0;
        ASSERT_LT(source, sources.size());
        ASSERT_EQ(span.source, sources[source].first);
      }
      const std::string& text = sources[source].second;
      ASSERT_LT(span.start, span.end);
      ASSERT_LE(span.end, text.size());
      EXPECT_LE(previousEnd, span.start) << "spans overlap";
      previousEnd = span.end;
      const std::vector<std::string> alone =
          ModelTexts(text.substr(span.start, span.end - span.start), config);
      EXPECT_EQ(alone, std::vector<std::string>{span.word})
          << "bytes " << span.start << " to " << span.end;
    }
  }
}

// Offsets of eight digits and more, around the 10^8 where they are written
// in two ways, in a sparse file whose zeros are no words.
TEST_F(OffsetsTest, ReachPastTheFirstHundredMegabytes) {
  const std::string path = (dir_ / "sparse.bin").string();
  const struct {
    std::int64_t at;
    const char* bytes;
  } pieces[] = {{0, "alpha "}, {9999999, " ten "}, {99999996, " omega "}, {123456788, " beyond"}};
  {
    std::ofstream file(path, std::ios::binary);
    for (const auto& p : pieces)
      file.seekp(p.at).write(p.bytes, static_cast<std::streamsize>(std::strlen(p.bytes)));
  }
  const Result r = RunWith({"--offsets", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "0\t5\talpha\n10000000\t10000003\tten\n99999997\t100000002\tomega\n"
            "123456789\t123456795\tbeyond\n");
}

}  // namespace
