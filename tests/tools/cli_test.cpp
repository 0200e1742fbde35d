#include "cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lexmill::cli::Run;

// A run of the command with captured streams.
struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) != 0;) text.append(block, n);
  return text;
}

Result RunWith(std::vector<std::string_view> args, std::string_view input = {}) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!input.empty()) std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  Result r{Run(args, in, out, err), Slurp(out), Slurp(err)};
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return r;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("cli_test_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name, std::string_view bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path dir_;
};

TEST_F(CliTest, PrintsTheWordsOfEachSourceInOrder) {
  const std::string a = File("a.txt", "The quick brown fox.");
  const std::string b = File("b.txt", "3.14 and 1,000 dogs");  // no line end after the last word
  struct Case {
    std::vector<std::string_view> args;
    std::string input;
    std::string out;
  } cases[] = {
      {{a, b}, "", "quick\nbrown\nfox\n3.14\n1000\ndogs\n"},
      {{}, "e.g. mr.smith and co", "e.g\nmr.smith\nco\n"},
      {{"-"}, ".5 and 5.", "5\n5\n"},
      {{a, "-", a}, "x", "quick\nbrown\nfox\nx\nquick\nbrown\nfox\n"},
      // Texts come before files, in the order given; stdin is not read when a text is given.
      {{a, "-t", "one", "-s", "two"}, "", "one\ntwo\nquick\nbrown\nfox\n"},
      {{"-s", "A I the"}, "", ""},
      {{"--", "-s"}, "", ""},  // after --, "-s" is a file name (and missing)
      {{"-c", a, b}, "", "6\n"},
      {{"--count"}, "", "0\n"},
      {{"-sCaf\xe9 ALSO Bar"}, "", "caf\nbar\n"},
  };
  for (const Case& c : cases) {
    const Result r = RunWith(c.args, c.input);
    std::string shown;
    for (std::string_view arg : c.args) shown += std::string(arg) + ' ';
    EXPECT_EQ(r.out, c.out) << "args: " << shown;
  }
}

TEST_F(CliTest, OptionsConfigureTheParser) {
  const std::string common = File("common.txt", "zoo\r\nCAT\nlast");
  struct Case {
    std::vector<std::string_view> args;
    std::string out;
  } cases[] = {
      {{"--no-common-words", "-s", "THE Cat"}, "the\ncat\n"},
      {{"--min", "3", "-s", "go to the zoo"}, "zoo\n"},
      {{"--min=-5", "-s", "a b"}, "b\n"},  // "a" is common
      {{"--max", "3", "-s", "hello world"}, "hel\nwor\n"},
      {{"--max", "0", "-s", "hello world"}, ""},
      {{"--max=+300", "-s", std::string_view("abcdefghijklmnopqrstuvwxyz")},
       "abcdefghijklmnopqrstuvwxyz\n"},
      {{"--insignificant", "a", "-s", "Banana"}, "bnn\n"},
      {{"--insignificant=", "-s", "1,000"}, "1\n000\n"},
      {{"--normal", "a-z", "-s", "Hello WORLD x9y"}, "ello\nx\ny\n"},
      {{"--normal=", "-s", "Hello"}, "hello\n"},  // empty falls back to the default set
      {{"--significant", "", "-s", "3.14"}, "3\n14\n"},
      {{"--significant", "-", "-s", "ab-cd"}, "ab-cd\n"},
      {{"--common-words", common, "-s", "the zoo cat Last lasting"}, "the\nlasting\n"},
      {{"--common-words", common, "--no-common-words", "-s", "zoo"}, "zoo\n"},
      {{"-t", "-dash value", "--string=-x"}, "dash\nvalue\nx\n"},
  };
  for (const Case& c : cases) {
    const Result r = RunWith(c.args);
    std::string shown;
    for (std::string_view arg : c.args) shown += std::string(arg) + ' ';
    EXPECT_EQ(r.status, 0) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << "args: " << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
}

TEST_F(CliTest, UsageErrorsExitTwoWithAHint) {
  struct Case {
    std::vector<std::string_view> args;
    std::string firstLine;
  } cases[] = {
      {{"--bogus"}, "lexmill: unrecognized option '--bogus'"},
      {{"-x"}, "lexmill: invalid option -- 'x'"},
      {{"-cx"}, "lexmill: invalid option '-cx'"},
      {{"--min"}, "lexmill: option '--min' requires an argument"},
      {{"-s"}, "lexmill: option '-s' requires an argument"},
      {{"--count=yes"}, "lexmill: option '--count' doesn't allow an argument"},
      {{"--max", "32768"},
       "lexmill: invalid value '32768' for --max: expected an integer from -32768 to 32767"},
      {{"--min", "-32769"},
       "lexmill: invalid value '-32769' for --min: expected an integer from -32768 to 32767"},
      {{"--min", "3x"},
       "lexmill: invalid value '3x' for --min: expected an integer from -32768 to 32767"},
      {{"--min="}, "lexmill: invalid value '' for --min: expected an integer from -32768 to 32767"},
  };
  for (const Case& c : cases) {
    const Result r = RunWith(c.args);
    EXPECT_EQ(r.status, 2) << c.firstLine;
    EXPECT_EQ(r.out, "") << c.firstLine;
    EXPECT_EQ(r.err, c.firstLine + "\nTry 'lexmill --help' for more information.\n");
  }
  EXPECT_EQ(RunWith({"--min", "-32768", "--max", "32767", "-s", "x"}).status, 0);
}

TEST_F(CliTest, AFailedSourceIsReportedAndTheOthersStillRun) {
  const std::string a = File("a.txt", "alpha beta");
  const std::string missing = (dir_ / "missing.txt").string();
  Result r = RunWith({missing, a, dir_.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "alpha\nbeta\n");
  EXPECT_EQ(r.err, "lexmill: Cannot open file " + missing + "\nlexmill: Cannot read file " +
                       dir_.string() + "\n");

  r = RunWith({"-c", a, missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "2\n");

  r = RunWith({"--common-words", missing, a});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lexmill: Cannot open file " + missing + "\n");
}

TEST_F(CliTest, HelpListsEveryOptionWithItsDefault) {
  const Result r = RunWith({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* text :
       {"--string TEXT", "--text TEXT", "--normal SET", "\"0-9A-Za-z\"", "--significant SET",
        "\"./\"", "--insignificant SET", "\",\"", "--min N", "(default 0)", "--max N",
        "(default 20)", "--common-words FILE", "--no-common-words", "--count", "--version"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  EXPECT_EQ(RunWith({"-h", "--bogus-after-help"}).status, 2);
  const Result v = RunWith({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("lexmill ", 0), 0u) << v.out;
}

TEST_F(CliTest, WritesEveryWordOfALargeInput) {
  // Larger than the output block, so words cross a flush.
  std::string text, expected;
  for (int i = 0; i < 60000; ++i) {
    const std::string word = "w" + std::to_string(i);
    text += word + ' ';
    expected += word + '\n';
  }
  const Result r = RunWith({File("big.txt", text)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

}  // namespace
