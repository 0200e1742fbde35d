/*
 * Drives the whole command in-process and checks its exit status, standard output and standard
 * error, mostly against tables of argument lists. Plain cases go through RunWith, which backs the
 * streams with temporary files; cases about the progress bar, closed pipes and full devices use
 * RunWithErr, so that the test chooses what a stream is. The fixture gives each test a folder of
 * its own, where File writes the inputs and returns their paths. BarPercentages takes a bar's
 * output apart for the tests that expect nothing else on the stream; the test that mixes the bar
 * with many words splits the text itself.
 */
#include "cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "options.h"

namespace {

namespace fs = std::filesystem;
using lexmill_command::Result;
using lexmill_command::RunWith;
using lexmill_command::RunWithErr;
using lexmill_command::Shown;
using lexmill_command::Slurp;
using CliTest = lexmill_command::CommandTest;

// Only the words are compared here, not the status or the messages: the case that names a missing
// file after -- passes because it prints no word.
TEST_F(CliTest, PrintsTheWordsOfEachSourceInOrder) {
  // "The" is missing from the expected words because it is a common word, and "1,000" in the
  // second file comes out as 1000 because the comma is insignificant by default.
  const std::string a = File("a.txt", "The quick brown fox.");
  const std::string b = File("b.txt", "3.14 and 1,000 dogs");  // no line end after the last word
  struct Case {
    // The views point into `a` and `b`, so those strings must outlive the table.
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
    const std::string shown = Shown(c.args);
    EXPECT_EQ(r.out, c.out) << "args: " << shown;
  }
}

// Each option is checked by the words it changes. Each run must also end with status 0 and an
// empty standard error, so a stray warning fails its case too.
TEST_F(CliTest, OptionsConfigureTheParser) {
  // A CRLF, capitals and a last line without an end: all three entries must still work as zoo, cat
  // and last. "lasting" stays, since entries match whole words, and "the" is printed, since the
  // file replaces the built-in list instead of adding to it.
  const std::string common = File("common.txt", "zoo\r\nCAT\nlast");
  struct Case {
    std::vector<std::string_view> args;
    // The two limits differ in kind: --min 3 drops the shorter "go" and "to", while --max 3 cuts
    // "hello" to "hel" and discards the rest of it. An insignificant character vanishes without
    // ending the word, so "Banana" without its a's is the one word "bnn"; a character in none of
    // the sets ends the word.
    std::string out;
  } cases[] = {
      {{"--no-common-words", "-s", "THE Cat"}, "the\ncat\n"},
      {{"--min", "3", "-s", "go to the zoo"}, "zoo\n"},
      {{"--min=0", "-s", "a b"}, "b\n"},  // "a" is common
      {{"--max", "3", "-s", "hello world"}, "hel\nwor\n"},
      {{"--max=+255", "-s", std::string_view("abcdefghijklmnopqrstuvwxyz")},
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
    const std::string shown = Shown(c.args);
    EXPECT_EQ(r.status, 0) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << "args: " << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
}

TEST_F(CliTest, UsageErrorsExitTwoWithAHint) {
  // The limit on jobs depends on the machine, so it is computed: with 8 processors `most` is "32"
  // and `tooMany` is "33".
  const std::string most = std::to_string(4 * lexmill::cli::AvailableProcessors());
  const std::string tooMany = std::to_string(4 * lexmill::cli::AvailableProcessors() + 1);
  struct Case {
    std::vector<std::string_view> args;
    std::string firstLine;
  } cases[] = {
      {{"--bogus"}, "lexmill: unrecognized option '--bogus'"},
      {{"-x"}, "lexmill: invalid option -- 'x'"},
      {{"-cx"}, "lexmill: invalid option -- 'x'"},
      {{"--min"}, "lexmill: option '--min' requires an argument"},
      {{"-s"}, "lexmill: option requires an argument -- 's'"},
      {{"--count=yes"}, "lexmill: option '--count' doesn't allow an argument"},
      {{"--max", "32768"},
       "lexmill: invalid value '32768' for --max: expected an integer from -32768 to 32767"},
      {{"--min", "-32769"},
       "lexmill: invalid value '-32769' for --min: expected an integer from -32768 to 32767"},
      {{"--min", "3x"},
       "lexmill: invalid value '3x' for --min: expected an integer from -32768 to 32767"},
      {{"--min="}, "lexmill: invalid value '' for --min: expected an integer from -32768 to 32767"},
      // A number outside a setting's range would be read other than it says.
      {{"--max", "0"}, "lexmill: invalid value '0' for --max: 0 is not within 1..255"},
      {{"--max", "-3"}, "lexmill: invalid value '-3' for --max: -3 is not within 1..255"},
      {{"--max=+256"}, "lexmill: invalid value '+256' for --max: 256 is not within 1..255"},
      {{"--max", "32767"}, "lexmill: invalid value '32767' for --max: 32767 is not within 1..255"},
      {{"--min", "-1"}, "lexmill: invalid value '-1' for --min: -1 is not within 0..32767"},
      // -j beyond four jobs a processor, which only wait for each other.
      {{"--jobs", "0"},
       "lexmill: invalid value '0' for --jobs: expected a number of jobs from 1 to " + most +
           " (4 for each processor)"},
      {{"--jobs", tooMany},
       "lexmill: invalid value '" + tooMany + "' for --jobs: expected a number of jobs from 1 to " +
           most + " (4 for each processor)"},
  };
  for (const Case& c : cases) {
    const Result r = RunWith(c.args);
    EXPECT_EQ(r.status, 2) << c.firstLine;
    // Nothing may reach standard output, so the arguments have to be judged before any word is
    // written.
    EXPECT_EQ(r.out, "") << c.firstLine;
    EXPECT_EQ(r.err, c.firstLine + "\nTry 'lexmill --help' for more information.\n");
  }
  // The ends of both ranges are themselves valid, next to the values just outside them in the
  // table above.
  for (const char* range : {"--min=0", "--min=32767", "--max=1", "--max=255"})
    EXPECT_EQ(RunWith({range, "-s", "x"}).status, 0) << range;
  // Exactly the limit is accepted; one more is refused above.
  EXPECT_EQ(RunWith({"-j", most, "-s", "x"}).status, 0);
}

TEST_F(CliTest, AFailedSourceIsReportedAndTheOthersStillRun) {
  const std::string a = File("a.txt", "alpha beta");
  const std::string missing = (dir_ / "missing.txt").string();
  // The readable file stands between two that fail, so its words show that the run goes on after a
  // failure, and the directory's message that it goes on to the last source.
  Result r = RunWith({missing, a, dir_.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "alpha\nbeta\n");
  // Messages follow the order of the arguments. A directory opens for reading and fails only when
  // it is read, hence "Cannot read" and not "Cannot open".
  EXPECT_EQ(r.err, "lexmill: Cannot open file " + missing +
                       ": No such file or directory\nlexmill: Cannot read file " + dir_.string() +
                       ": Is a directory\n");

  // The count still covers the sources that could be read: the two words of a.txt.
  r = RunWith({"-c", a, missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "2\n");

  // A list of common words that cannot be opened ends the run, unlike a source: without it the
  // words of a.txt could not be filtered as asked, so none is printed.
  r = RunWith({"--common-words", missing, a});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lexmill: Cannot open file " + missing + ": No such file or directory\n");
}

TEST_F(CliTest, HelpListsEveryOptionWithItsDefault) {
  const Result r = RunWith({"--help"});
  EXPECT_EQ(r.status, 0);
  // Only fragments are looked for, so the layout of the help may change, but the option names and
  // the defaults shown may not.
  for (const char* text :
       {"--string TEXT", "--text TEXT", "--normal SET", "\"0-9A-Za-z\"", "--significant SET",
        "\"./\"", "--insignificant SET", "\",\"", "--min N", "(default 0)", "--max N",
        "(default 20)", "--common-words FILE", "--no-common-words", "--count", "--progress",
        "--no-progress", "--version"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  // --help does not end the parsing: a bad option after it is still a usage error.
  EXPECT_EQ(RunWith({"-h", "--bogus-after-help"}).status, 2);
  const Result v = RunWith({"--version"});
  EXPECT_EQ(v.status, 0);
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(v.out.rfind("lexmill ", 0), 0u) << v.out;
}

TEST_F(CliTest, WritesEveryWordOfALargeInput) {
  // Larger than the output block, so words cross a flush.
  std::string text, expected;
  // The numbers make each word distinct, so one lost, doubled or cut at a block's edge changes the
  // output. 60000 words come to 408,890 bytes with their line ends.
  for (int i = 0; i < 60000; ++i) {
    const std::string word = "w" + std::to_string(i);
    text += word + ' ';
    expected += word + '\n';
  }
  const Result r = RunWith({File("big.txt", text)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

// A text of `words` distinct words, large enough to cross many blocks.
std::string ManyWords(int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += "w" + std::to_string(i) + ' ';
  return text;
}

// The frames of a progress bar: each drawn after a carriage return, the
// last of them clearing the line: blank, or on a terminal an erase to the
// end of the line. Checks what holds for every bar and returns the
// percentages drawn.
std::vector<int> BarPercentages(const std::string& err, const std::string& fileName) {
  constexpr std::string_view kErase = "\033[K";
  std::vector<int> percentages;
  if (err.empty()) return percentages;
  EXPECT_EQ(err.front(), '\r') << err;
  // The way the line is cleared tells which kind of bar this is: an erase sequence means a
  // terminal; otherwise the text must end with blanks and a carriage return.
  const bool erases = err.ends_with(std::string("\r") + std::string(kErase));
  if (!erases) {
    EXPECT_EQ(err.back(), '\r') << "the line is not cleared: " << err;
  }
  std::vector<std::string> frames;
  // Starts past the first carriage return and cuts at each later one. "\rA 50%\r     \r" gives the
  // frames "A 50%" and five blanks, and the final return leaves no empty frame behind it. With an
  // erase sequence no return follows, so the last frame runs to the end of the text.
  for (std::size_t at = 1; at < err.size();) {
    const std::size_t next = std::min(err.find('\r', at), err.size());
    frames.push_back(err.substr(at, next - at));
    at = next + 1;
  }
  EXPECT_GE(frames.size(), 2u) << err;
  // The expectation above does not stop the function. Without this return, a text of one carriage
  // return would leave no frames and frames.back() would be undefined.
  if (frames.size() < 2) return percentages;
  const std::string& blank = frames.back();
  if (erases) {
    EXPECT_EQ(blank, kErase) << "last frame: " << blank;
  } else {
    EXPECT_EQ(blank.find_first_not_of(' '), std::string::npos) << "last frame: " << blank;
  }
  // Leaves out the last frame, which is the clearing one checked above.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    const std::string& frame = frames[i];
    if (!erases) {
      // Without an erase sequence a frame is removed only by overwriting it, so a blank shorter
      // than the frame would leave its tail on the line.
      EXPECT_EQ(frame.size(), blank.size()) << "frame " << frame;
    }
    EXPECT_NE(frame.find(fileName), std::string::npos) << "frame " << frame;
    EXPECT_NE(frame.find(" ["), std::string::npos) << "frame " << frame;
    // The percentage follows the last space, and atoi stops at the sign: a frame that ends in "
    // 42%" gives 42.
    percentages.push_back(std::atoi(frame.substr(frame.rfind(' ') + 1).c_str()));
    EXPECT_TRUE(frame.ends_with('%')) << "frame " << frame;
  }
  return percentages;
}

TEST_F(CliTest, AProgressBarFollowsEachFileWhenAskedFor) {
  const std::string big = File("big.txt", ManyWords(100000));
  const std::string small = File("small.txt", "alpha beta");
  struct Case {
    std::vector<std::string_view> args;
    std::vector<std::string> barred;  // the files that get a bar, in order
  } cases[] = {
      {{"--progress", big}, {"big.txt"}},
      {{"--progress", "-c", big, small}, {"big.txt", "small.txt"}},
      {{"--no-progress", "--progress", big}, {"big.txt"}},
      {{"--progress", "--no-progress", big}, {}},
      {{"--no-progress", big}, {}},
      {{big}, {}},  // standard error is a file here, not a terminal
      {{"--progress", "-s", "words typed in", "-t", "more words"}, {}},
  };
  for (const Case& c : cases) {
    const std::string shown = Shown(c.args);
    // A temporary file is not a terminal, so only --progress can bring up a bar here.
    std::FILE* err = std::tmpfile();
    const Result r = RunWithErr(c.args, err);
    const std::string bars = Slurp(err);
    std::fclose(err);
    EXPECT_EQ(r.status, 0) << shown << bars;
    EXPECT_FALSE(r.out.empty()) << shown;
    // One bar a file: split the output where each bar is cleared.
    std::vector<std::string> perFile;
    // A drawn frame ends in '%', so a space before a carriage return occurs only at the end of the
    // blanks that clear a bar. The cut falls after that pair, and the next piece begins with the
    // next bar's own carriage return.
    for (std::size_t at = 0; at < bars.size();) {
      const std::size_t cleared = bars.find(" \r", at);
      // Text left after the last clearing becomes a piece of its own, so that it fails the count
      // of bars below instead of being lost.
      if (cleared == std::string::npos) {
        perFile.push_back(bars.substr(at));
        break;
      }
      perFile.push_back(bars.substr(at, cleared + 2 - at));
      at = cleared + 2;
    }
    // This has to stop the test, since the loop below uses the same index for both lists.
    ASSERT_EQ(perFile.size(), c.barred.size()) << shown << bars;
    for (std::size_t i = 0; i < perFile.size(); ++i) {
      const std::vector<int> percentages = BarPercentages(perFile[i], c.barred[i]);
      ASSERT_FALSE(percentages.empty()) << shown;
      // A percentage may be drawn twice but may not fall, and the last must be 100 even for a file
      // of two words.
      EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end())) << shown << bars;
      EXPECT_EQ(percentages.back(), 100) << shown << bars;
    }
  }
}

TEST_F(CliTest, StandardInputGetsABarWhenItIsAFile) {
  std::FILE* in = std::tmpfile();
  const std::string text = ManyWords(20000);
  std::fwrite(text.data(), 1, text.size(), in);
  // Flushes what was written and goes back to the start; otherwise the command would begin at the
  // end of the file and find no words.
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(lexmill::cli::Run(std::vector<std::string_view>{"--progress"}, in, out, err), 0);
  const std::string bars = Slurp(err);
  // Standard input has no file name, so the bar shows this label in its place.
  EXPECT_EQ(BarPercentages(bars, "(standard input)").back(), 100) << bars;
  for (std::FILE* f : {in, out, err}) std::fclose(f);
}

// The terminal is a pseudo-terminal: the command writes to the slave end, and the test reads the
// same bytes back from the master end.
TEST_F(CliTest, ByDefaultTheBarIsDrawnOnlyOnATerminalThatHasNoWords) {
  const std::string small = File("small.txt", "alpha beta gamma");
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    GTEST_SKIP() << "no pseudo-terminal here";
  // Raw mode keeps the bytes as written. Otherwise the terminal would turn each "\n" into "\r\n",
  // and BarPercentages would take the added carriage returns for frames. The master end is made
  // non-blocking, so that reading ends when nothing is left instead of waiting for more.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // The stream takes over the descriptor: closing it closes the slave end, so only the master is
  // closed by hand.
  std::FILE* terminal = ::fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  // Flushes all open output streams first, so that text still in the terminal's buffer is read
  // with its own case and not the next one.
  const auto readTerminal = [master] {
    std::fflush(nullptr);
    std::string text;
    char block[4096];
    for (ssize_t n; (n = ::read(master, block, sizeof block)) > 0;)
      text.append(block, static_cast<std::size_t>(n));
    return text;
  };
  struct Case {
    std::vector<std::string_view> args;
    bool wordsToTheTerminal;
    bool bar;
  } cases[] = {
      {{small}, false, true},      {{"--no-progress", small}, false, false},
      {{small}, true, false},  // the bar would land among the words
      {{"-c", small}, true, true}, {{"--progress", small}, true, true},
  };
  for (const Case& c : cases) {
    const std::string shown = Shown(c.args);
    // With a null output RunWithErr keeps the words in a file of its own, and the terminal
    // receives standard error alone.
    const Result r = RunWithErr(c.args, terminal, c.wordsToTheTerminal ? terminal : nullptr);
    EXPECT_EQ(r.status, 0) << shown;
    std::string text = readTerminal();
    // Takes out the words, or the count that -c prints, so that what remains must be a whole bar
    // or nothing at all.
    for (const std::string_view words : {"alpha\nbeta\ngamma\n", "3\n"}) {
      if (const std::size_t at = text.find(words); at != std::string::npos)
        text.erase(at, words.size());
    }
    if (c.bar)
      EXPECT_EQ(BarPercentages(text, "small.txt").back(), 100) << shown << text;
    else
      EXPECT_EQ(text, "") << shown;
  }
  std::fclose(terminal);
  ::close(master);
}

// With --progress and the words on the bar's own terminal, the bar goes
// before any word is written and is drawn again after them: no word lands
// on the bar's line.
TEST_F(CliTest, TheBarIsClearedBeforeWordsGoToItsTerminal) {
  // Enough words for several writes: the checks below need the bar to be cleared and drawn again
  // between them.
  const std::string big = File("big.txt", ManyWords(300000));
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    GTEST_SKIP() << "no pseudo-terminal here";
  // Raw mode again, so that the carriage returns in the text are the bar's own. The master end
  // stays blocking here, because the reader should wait for more.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::FILE* terminal = ::fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  // The terminal is read while the command writes, as a person's is.
  std::string text;
  // A terminal holds only a limited amount of unread output, so without a reader at work the
  // command's writes would block for good. The thread alone touches `text` until it is joined.
  std::thread reader([master, &text] {
    char block[4096];
    for (ssize_t n; (n = ::read(master, block, sizeof block)) > 0;)
      text.append(block, static_cast<std::size_t>(n));
  });
  // One job and several must keep the same rule; both runs add to the same text.
  for (const char* jobs : {"1", "3"}) {
    const std::vector<std::string_view> args = {"--progress", "-j", jobs, big};
    EXPECT_EQ(RunWithErr(args, terminal, terminal).status, 0) << Shown(args);
  }
  // This must come before the join: the reader's loop ends only when its read fails or returns
  // nothing, which happens once the slave end is closed.
  std::fclose(terminal);  // the reader sees the end
  reader.join();
  ::close(master);
  // Each frame comes after a carriage return; words follow only one that
  // erases the line.
  std::size_t frames = 0, words = 0;
  // Each piece runs from one carriage return to the next, or to the end of the text. In "\rA
  // 50%\r\033[Kw1\n\rA 60%" the pieces are a frame, an erase followed by words, and a frame.
  for (std::size_t at = text.find('\r'); at != std::string::npos;) {
    const std::size_t next = text.find('\r', at + 1);
    const std::string piece = text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
    if (piece.starts_with("\033[K")) {
      // Adds one for a piece that holds a line end, however many words it has; an erase with
      // nothing after it adds none.
      words += piece.find('\n') != std::string::npos;
    } else {
      ++frames;
      EXPECT_EQ(piece.find('\n'), std::string::npos)
          << "words on the bar's line: " << piece.substr(0, 200);
      EXPECT_NE(piece.find("big.txt"), std::string::npos) << piece.substr(0, 200);
    }
    at = next;
  }
  // Over the two runs, at least four frames and four separate stretches of words; with fewer the
  // test would not show that the bar gives way and returns.
  EXPECT_GE(frames, 4u);
  EXPECT_GE(words, 4u) << "the words came in one write: nothing to clear between";
  // Two runs of 300000 words, one line end each: clearing the bar must not cost or double a word.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * 300000);
}

// A reader that goes away, as `head` does, is no error: status 0 and no message. A failed source
// in the same run still counts, so the case with the missing file ends with 1.
TEST_F(CliTest, AClosedPipeEndsQuietlyAndOtherWriteErrorsAreReported) {
  const std::string big = File("big.txt", ManyWords(200000));
  const std::string missing = (dir_ / "missing.txt").string();
  // As main does: without it the closed pipe's signal ends the process.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  // With the reading end closed before the run, a write to the pipe fails with EPIPE.
  const auto closedPipe = [] {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    return ::fdopen(ends[1], "w");
  };
  // /dev/full opens normally, but a write to it fails with "No space left on device", so the error
  // appears only when the output is flushed.
  const auto full = [] { return std::fopen("/dev/full", "w"); };
  struct Case {
    std::vector<std::string_view> args;
    // A function and not a stream, so that each case opens a fresh one and inherits no error state
    // from the case before.
    std::FILE* (*open)();
    int status;
    std::string err;
  } cases[] = {
      {{big}, closedPipe, 0, ""},
      {{"-c", big}, closedPipe, 0, ""},
      {{"--progress", big, big}, closedPipe, 0, ""},
      {{missing, big},
       closedPipe,
       1,
       "lexmill: Cannot open file " + missing + ": No such file or directory\n"},
      {{big}, full, 1, "lexmill: Cannot write standard output: No space left on device\n"},
      {{"-s", "a few words"},
       full,
       1,
       "lexmill: Cannot write standard output: No space left on device\n"},
      {{"--help"}, full, 1, "lexmill: Cannot write standard output: No space left on device\n"},
      {{"--version"}, full, 1, "lexmill: Cannot write standard output: No space left on device\n"},
      {{"--freq", big},
       full,
       1,
       "lexmill: Cannot write standard output: No space left on device\n"},
      {{"--help"}, closedPipe, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string shown = Shown(c.args);
    std::FILE* out = c.open();
    ASSERT_NE(out, nullptr) << shown;
    std::FILE* err = std::tmpfile();
    const Result r = RunWithErr(c.args, err, out);
    std::string messages = Slurp(err);
    std::fclose(err);
    std::fclose(out);
    EXPECT_EQ(r.status, c.status) << shown;
    // A bar may have been drawn and cleared before the pipe closed.
    if (const std::size_t last = messages.rfind('\r'); last != std::string::npos)
      messages.erase(0, last + 1);
    EXPECT_EQ(messages, c.err) << shown;
  }
  // The signal's handling belongs to the whole process, so it is put back for the tests that
  // follow.
  std::signal(SIGPIPE, previous);
}

}  // namespace
