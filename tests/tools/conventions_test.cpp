// The habits the command shares with tr, grep and wc, one row each: the
// command line as getopt_long reads it, escapes in SETs, reasons after
// messages, and the common-word lists. The rows that need a terminal, a
// pipe or a full device have tests of their own (streams_test.cpp,
// progress_test.cpp, and cli_test.cpp for write errors).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"

namespace {

using lexmill_command::Result;
using lexmill_command::RunWith;
using lexmill_command::Shown;
using ConventionsTest = lexmill_command::CommandTest;

// Closes the expected stderr of the rows with status 2, where the command line itself is refused.
// Rows with status 1, such as a file that cannot be opened, expect their message without it.
constexpr const char* kHint = "Try 'lexmill --help' for more information.\n";

struct Row {
  const char* convention;
  // A mark is resolved only when it is the whole argument: "--common-words=@list" would reach the
  // command as it stands, so a file has to be given as an argument of its own.
  std::vector<std::string> args;  // "@NAME" is the file NAME written by the test
  std::string input;
  int status;
  // Marks are replaced here too, anywhere in the text: the --offsets row expects "@quotedtab" at
  // the start of a line.
  std::string out;
  std::string err;  // "@NAME" stands for that file's path
};

// Puts `path` in place of every `mark` in `text`. The search starts from the beginning again after
// each replacement, so the loop ends only if `mark` is not empty and `path` does not contain it.
std::string Replaced(std::string text, const std::string& mark, const std::string& path) {
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
    text.replace(at, mark.size(), path);
  return text;
}

// Writes the files once, then runs each row as a command of its own over them. The checks are
// EXPECTs, so a failing row does not keep the later ones from running.
TEST_F(ConventionsTest, EachConventionHasARow) {
  // Expected text is searched for marks as substrings, one mark after another, so no mark may be
  // the beginning of another: next to "@nl", a mark "@nlx" would be replaced in part. "@quotednl"
  // and "@quotedtab" are not files but the quoted spellings of the paths of "@nl" and "@tab"; the
  // quotes open before the directory, since the whole path is quoted.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"@fox", File("fox.txt", "The quick brown fox.")},
      {"@list", File("list.txt", "quick\r\nbrown")},
      {"@cr", File("cr.txt", "quick\r")},  // a last line that ends in CR alone
      {"@bom", File("bom.txt", "\xEF\xBB\xBFquick\nfox\n")},
      {"@missing", (dir_ / "missing.txt").string()},
      {"@dir", dir_.string()},
      {"@nl", (dir_ / "no\nsuch").string()},  // missing, a newline in its name
      {"@quotednl", "'" + dir_.string() + "/no'$'\\n''such'"},
      {"@tab", File("a\tb.txt", "cat")},
      {"@quotedtab", "'" + dir_.string() + "/a'$'\\t''b.txt'"},
      {"@long", File("long.txt", std::string(300, 'a') + "\n")},
  };
  // This is 1020 characters on the command line but 255 bytes once decoded, so the rows that use
  // it show that the limit applies to decoded bytes. Repeats count as well: one more "a" makes 256
  // and is refused, though the set would still hold a single letter.
  std::string a255;  // "a" 255 times, written as escapes
  for (int i = 0; i < 255; ++i) a255 += "\\x61";
  // What the "@fox" rows print depends on the common words in force. Without --common-words "the"
  // is dropped, which leaves quick, brown and fox, and -c prints 3. A list that is given replaces
  // the default one, so "the" comes back: with quick and fox on standard input, the and brown are
  // left. Lists given together are joined: brown from "@list" is still dropped after "@cr", which
  // holds quick alone.
  const Row rows[] = {
      // The command line, read by getopt_long.
      {"short options bundle", {"-cs", "a b c"}, "", 0, "2\n", ""},
      {"a bundled option takes the rest as its value", {"-csThe fox"}, "", 0, "1\n", ""},
      {"an unambiguous prefix is the option", {"--coun", "--strin=fox dog"}, "", 0, "2\n", ""},
      {"a prefix that is a whole name is that option",
       {"--normal=a-z", "-s", "Ab9c"},
       "",
       0,
       "b\nc\n",
       ""},
      {"an ambiguous prefix is an error",
       {"--co", "-s", "x"},
       "",
       2,
       "",
       std::string("lexmill: option '--co' is ambiguous; possibilities: '--common-words' "
                   "'--count'\n") +
           kHint},
      {"options may follow the files", {"@fox", "-c"}, "", 0, "3\n", ""},
      {"-- ends the options",
       {"--", "-c"},
       "",
       1,
       "",
       "lexmill: Cannot open file -c: No such file or directory\n"},
      {"- is standard input among the files",
       {"@fox", "-"},
       "dog",
       0,
       "quick\nbrown\nfox\ndog\n",
       ""},
      {"an option's value may start with a dash", {"--string", "-ab"}, "", 0, "ab\n", ""},
      {"a missing value",
       {"-c", "-s"},
       "",
       2,
       "",
       std::string("lexmill: option requires an argument -- 's'\n") + kHint},

      // SETs take escapes as tr does, decoded before ranges are read.
      {"an escaped dash makes a range",
       {"--normal", "a\\x2dc", "-s", "abcd-x"},
       "",
       0,
       "abc\n",
       ""},
      {"octal escapes", {"--normal", "\\141-\\143", "-s", "abcd"}, "", 0, "abc\n", ""},
      {"an escaped byte above 127",
       {"--normal", "a-z\\x80-\\xff", "-s", "caf\xC3\xA9 na\xC3\xAFve"},
       "",
       0,
       "caf\xC3\xA9\nna\xC3\xAFve\n",
       ""},
      {"an escaped significant byte",
       {"--significant", "\\x2d", "-s", "ab-cd end-"},
       "",
       0,
       "ab-cd\nend\n",
       ""},
      {"\\t and \\n in a SET",
       {"--normal", "a-z\\t", "--insignificant", "\\n", "-s", "ab\tc\nd e"},
       "",
       0,
       "ab\tcd\ne\n",
       ""},
      {"a reversed range is an error",
       {"--normal", "z-a", "-s", "x"},
       "",
       2,
       "",
       std::string("lexmill: invalid value 'z-a' for --normal: reversed range 'z-a'\n") + kHint},
      {"a reversed range decoded from escapes",
       {"--significant", "\\x7a-a"},
       "",
       2,
       "",
       std::string("lexmill: invalid value '\\x7a-a' for --significant: reversed range 'z-a'\n") +
           kHint},
      {"x-- is a byte and a dash in the insignificant list",
       {"--insignificant", "x--", "-s", "a-x-b"},
       "",
       0,
       "ab\n",
       ""},
      {"255 bytes after decoding are a SET", {"--normal", a255, "-s", "aab"}, "", 0, "aa\n", ""},
      {"256 are too many",
       {"--normal", a255 + "a", "-s", "ab"},
       "",
       2,
       "",
       "lexmill: invalid value '" + a255 + "a' for --normal: 256 bytes, more than 255\n" + kHint},

      // Messages give the system's reason after the engine's message.
      {"a missing file",
       {"@missing", "@fox"},
       "",
       1,
       "quick\nbrown\nfox\n",
       "lexmill: Cannot open file @missing: No such file or directory\n"},
      {"a directory", {"@dir"}, "", 1, "", "lexmill: Cannot read file @dir: Is a directory\n"},
      // Names that hold a control character, quoted as coreutils quotes
      // them: a newline would break the line, an escape reach the terminal.
      {"a name with a newline is quoted in a message",
       {"@nl", "@fox"},
       "",
       1,
       "quick\nbrown\nfox\n",
       "lexmill: Cannot open file @quotednl: No such file or directory\n"},
      {"and in --offsets lines",
       {"--offsets", "@tab", "-s", "dog"},
       "",
       0,
       "(string)\t0\t3\tdog\n@quotedtab\t0\t3\tcat\n",
       ""},
      {"a missing common-word list",
       {"--common-words", "@missing", "@fox"},
       "",
       1,
       "",
       "lexmill: Cannot open file @missing: No such file or directory\n"},

      // Common-word lists.
      {"a list from standard input",
       {"--common-words", "-", "@fox"},
       "quick\nfox\n",
       0,
       "the\nbrown\n",
       ""},
      {"lists add up",
       {"--common-words", "@list", "--common-words", "@cr", "@fox"},
       "",
       0,
       "the\nfox\n",
       ""},
      {"a last line in CR alone loses it",
       {"--common-words", "@cr", "@fox"},
       "",
       0,
       "the\nbrown\nfox\n",
       ""},
      {"a byte order mark is skipped",
       {"--common-words", "@bom", "@fox"},
       "",
       0,
       "the\nbrown\n",
       ""},
      {"an entry longer than any word matches none, not even its first 255 bytes",
       {"--max", "255", "--common-words", "@long", "-s", std::string(255, 'a')},
       "",
       0,
       std::string(255, 'a') + "\n",
       ""},
      {"standard input read as the list is not read again as a source",
       {"--common-words", "-", "-"},
       "quick",
       0,
       "",
       ""},

      // Frequencies.
      {"-c --freq counts the distinct words",
       {"-c", "--freq", "-s", "b a b c b"},
       "",
       0,
       "2\n",
       ""},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args;
    for (const std::string& arg : row.args) {
      std::string resolved = arg;
      // The comparison is with `arg`, not `resolved`, so a path just put in is never taken for a
      // mark itself.
      for (const auto& [mark, path] : files)
        if (arg == mark) resolved = path;
      args.push_back(resolved);
    }
    // The views point into `args`, so they are made once it is complete; a later push_back could
    // move the strings and leave the views dangling.
    const std::vector<std::string_view> views(args.begin(), args.end());
    const Result r = RunWith(views, row.input);
    std::string err = row.err;
    // The directory is known only at run time, so the marks are filled in here, on a copy because
    // the rows are const.
    for (const auto& [mark, path] : files) err = Replaced(err, mark, path);
    EXPECT_EQ(r.status, row.status) << row.convention << ": " << Shown(views) << r.err;
    std::string out = row.out;
    for (const auto& [mark, path] : files) out = Replaced(out, mark, path);
    EXPECT_EQ(r.out, out) << row.convention << ": " << Shown(views);
    EXPECT_EQ(r.err, err) << row.convention << ": " << Shown(views);
  }
}

}  // namespace
