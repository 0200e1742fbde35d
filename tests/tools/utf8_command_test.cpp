// lexmill -u against the UTF-8 mode's plain model: the words, the spans,
// the count and the frequencies of random texts of every script, ill-formed
// bytes included, and the one line a source that says how many ill-formed
// sequences it held; at -j 1 and at -j N with LEXMILL_RANGE_BYTES small,
// so that ranges begin inside characters; from files and standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command.h"
#include "lexmill/settings.h"
#include "utf8_model.h"
#include "utf8_samples.h"
#include "utf8_support.h"

namespace {

using lexmill_command::CommandTest;
using lexmill_command::Result;
using lexmill_command::RunBounded;
using lexmill_command::Shown;
using lexmill_test::ModelIllFormed;
using lexmill_test::Utf8Config;
using lexmill_test::Utf8ModelSpans;
using Args = std::vector<std::string>;

// A list in the engine's syntax as a SET argument that -u decodes back to
// it: `\\` and `\p` stay, any other backslash is the engine's backslash
// and is written `\\`, and NUL, which no argument can hold, is `\x00`.
std::string SetArgument(std::string_view list) {
  std::string argument;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '\0') {
      argument += "\\x00";
    } else if (c != '\\') {
      argument += c;
    } else if (i + 1 < list.size() && (list[i + 1] == '\\' || list[i + 1] == 'p')) {
      argument += list.substr(i, 2);
      ++i;
    } else {
      argument += "\\\\";
    }
  }
  return argument;
}

// The command's bounds on the lengths, which the configuration is brought
// within so that the model and the command read the same one.
void Bound(Utf8Config& c) {
  c.min = std::max<std::int16_t>(c.min, 0);
  c.max = std::clamp<std::int16_t>(c.max, 1, lexmill::Settings::kMaxWordLengthLimit);
}

// Whether the command refuses `c` as a usage error: what Settings::Check
// refuses.
bool Refused(const Utf8Config& c) {
  try {
    lexmill_test::Utf8SettingsOf(c).Check();
    return false;
  } catch (const std::invalid_argument&) {
    return true;
  }
}

enum class Mode { kWords, kOffsets, kCount, kFrequencies };
constexpr Mode kModes[] = {Mode::kWords, Mode::kOffsets, Mode::kCount, Mode::kFrequencies};

std::string_view Flag(Mode mode) {
  switch (mode) {
    case Mode::kOffsets:
      return "--offsets";
    case Mode::kCount:
      return "-c";
    case Mode::kFrequencies:
      return "--freq";
    case Mode::kWords:
      break;
  }
  return {};
}

struct Source {
  std::string name;  // as the command names it
  std::string bytes;
};

// What the command prints for `sources` in `mode`, from the model.
std::string ModelOutput(const std::vector<Source>& sources, const Utf8Config& c, Mode mode) {
  std::string out;
  std::size_t count = 0;
  std::map<std::string, std::size_t> counts;
  for (const Source& source : sources)
    for (const auto& w : Utf8ModelSpans(source.bytes, c)) {
      ++count;
      ++counts[w.text];
      if (mode == Mode::kWords) out += w.text + '\n';
      if (mode == Mode::kOffsets)
        out += (sources.size() > 1 ? source.name + '\t' : "") + std::to_string(w.span.start) +
               '\t' + std::to_string(w.span.end) + '\t' + w.text + '\n';
    }
  if (mode == Mode::kCount) out = std::to_string(count) + '\n';
  if (mode == Mode::kFrequencies) {
    // The most frequent first, equal counts in byte order: std::string
    // compares its bytes unsigned.
    std::vector<std::pair<std::size_t, std::string>> rows;
    for (const auto& [word, n] : counts) rows.emplace_back(n, word);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [n, word] : rows) out += std::to_string(n) + '\t' + word + '\n';
  }
  return out;
}

// The lines the command writes on standard error for the ill-formed
// sequences of `sources`.
std::string ModelMessages(const std::vector<Source>& sources) {
  std::string err;
  for (const Source& source : sources) {
    const lexmill_test::Utf8IllFormed ill = ModelIllFormed(source.bytes);
    if (ill.count == 0) continue;
    err += "lexmill: " + source.name + ": " + std::to_string(ill.count) +
           (ill.count == 1 ? " ill-formed UTF-8 sequence, at byte "
                           : " ill-formed UTF-8 sequences, the first at byte ") +
           std::to_string(ill.first) + '\n';
  }
  return err;
}

class Utf8CommandTest : public CommandTest {
 protected:
  // The options that give the command `c`.
  Args Options(const Utf8Config& c) {
    Args args = {"-u",
                 "--min",
                 std::to_string(c.min),
                 "--max",
                 std::to_string(c.max),
                 "--normal",
                 SetArgument(c.normal),
                 "--significant",
                 SetArgument(c.significant),
                 "--insignificant",
                 SetArgument(c.insignificant)};
    if (c.stripDiacritics) args.emplace_back("--strip-diacritics");
    if (!c.commonActive) {
      args.emplace_back("--no-common-words");
    } else {
      std::string list;
      for (const std::string& entry : c.commonWords) list += entry + '\n';
      args.insert(args.end(), {"--common-words", File("common.txt", list)});
    }
    return args;
  }
};

TEST_F(Utf8CommandTest, AgreesWithTheModelAtOneJobAndManyFromFilesAndStandardInput) {
  std::mt19937 random(24);
  int compared = 0;
  int refused = 0;
  for (int round = 0; round < 160 && !HasFailure(); ++round) {
    Utf8Config c = lexmill_test::RandomUtf8Config(random);
    Bound(c);
    std::vector<Source> sources(2);
    sources[0].bytes =
        lexmill_test::RandomUtf8Text(random, random() % 1500, lexmill_test::Prose::kBetween);
    sources[0].name = File("text.txt", sources[0].bytes);
    sources[1] = {"(standard input)", lexmill_test::RandomUtf8Text(random, random() % 600,
                                                                   lexmill_test::Prose::kBetween)};
    const Mode mode = kModes[random() % std::size(kModes)];
    Args options = Options(c);
    if (!Flag(mode).empty()) options.emplace_back(Flag(mode));
    options.insert(options.end(), {sources[0].name, "-"});

    const long rangeBytes = 1 + static_cast<long>(random() % 300);
    for (const char* jobs : {"1", "4"}) {
      Args args = {"-j", jobs};
      args.insert(args.end(), options.begin(), options.end());
      const Result r = RunBounded(args, sources[1].bytes, rangeBytes);
      const std::string shown = Shown({args.begin(), args.end()}) + "with " +
                                testing::PrintToString(c) +
                                " and LEXMILL_RANGE_BYTES=" + std::to_string(rangeBytes);
      if (Refused(c)) {
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("lexmill: ", 0), 0u) << shown << r.err;
        ++refused;
        continue;
      }
      EXPECT_EQ(r.status, 0) << shown << r.err;
      EXPECT_EQ(r.out, ModelOutput(sources, c, mode)) << shown;
      EXPECT_EQ(r.err, ModelMessages(sources)) << shown;
      ++compared;
    }
  }
  EXPECT_GT(compared, 120) << "too few configurations the command accepts";
  EXPECT_GT(refused, 10) << "too few configurations the command refuses";
}

// On ASCII text the UTF-8 mode gives the byte mode's output, with lists
// that both modes read alike.
TEST_F(Utf8CommandTest, AsciiTextGivesTheByteModesOutput) {
  std::mt19937 random(24);
  int compared = 0;
  for (int round = 0; round < 80 && !HasFailure(); ++round) {
    Utf8Config c = lexmill_test::RandomAsciiConfig(random);
    Bound(c);
    c.stripDiacritics = false;  // the byte mode has none to strip
    const std::string text = lexmill_test::RandomAsciiText(random, random() % 3000);
    const std::string file = File("ascii.txt", text);
    const Mode mode = kModes[random() % std::size(kModes)];
    Args bytes = Options(c);
    bytes.erase(bytes.begin());  // -u
    if (!Flag(mode).empty()) bytes.emplace_back(Flag(mode));
    bytes.insert(bytes.end(), {file, "-"});
    Args utf8 = bytes;
    utf8.insert(utf8.begin(), "-u");
    const Result expected = RunBounded(bytes, text, 1 << 20);
    const Result got = RunBounded(utf8, text, 1 + static_cast<long>(random() % 200));
    const std::string shown = Shown({utf8.begin(), utf8.end()});
    EXPECT_EQ(got.status, expected.status) << shown << got.err;
    EXPECT_EQ(got.out, expected.out) << shown;
    EXPECT_EQ(got.err, expected.err) << shown;
    if (expected.status == 0) ++compared;
  }
  EXPECT_GT(compared, 40);
}

}  // namespace
