/*
 * Turns command-line arguments into the settings, mode and sources of a run, and prints the same
 * options as help text and as roff. One table, kOptions, drives this: KnownOptions translates its
 * rows for getopt_long, ReadOptions runs a row's take function on a Parsed for each option met,
 * and GroupHelp and ManualOptions print the rows. Values are taken in two steps: the loop over the
 * arguments stores them, then SETs are decoded and the settings checked, because an option given
 * later can change how an earlier one is read. ParseOptions serves the command itself with the
 * whole table; ParseWordOptions serves another front end with the word rows plus options of its
 * own. Refusals leave as UsageError. The parse goes through getopt_long's global variables, so two
 * parses must not overlap.
 */
#include "options.h"

#include <getopt.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "char_list_argument.h"
#include "lexmill/error.h"

namespace lexmill::cli {
namespace {

// The values index kGroupTitles, so a new group needs its title at the same position there, and a
// place in HelpText's list of groups.
enum class Group { kSources, kWords, kOutput };

// What the options say, while they are read.
struct Parsed {
  Options options;
  // Kept as flags because the mode depends on their combination: ParseOptions resolves them once
  // all arguments are read, so --freq -c and -c --freq give the same mode.
  bool help = false, version = false, count = false, freq = false, offsets = false;
  std::vector<Source> texts;  // -s and -t, which come before the files
};

// Declared ahead because Take names the row in its parameters while the row holds a Take.
struct OptionRow;
using Take = void (*)(Parsed& parsed, const OptionRow& row, std::string_view value);

struct OptionRow {
  // When set, it is also the code getopt_long returns for the option, in its short and its long
  // form, so two rows must not share one.
  char shortName;        // 0 for none
  const char* longName;  // every option has one
  // Also decides whether getopt_long demands a value: KnownOptions passes on whether this is null.
  const char* argument;  // the value's name; nullptr: takes none
  // Selects the heading the row is printed under, and whether ParseWordOptions knows the row: it
  // accepts those of kWords alone.
  Group group;
  // The setting it gives (Settings' name for it, as Check names it), or
  // nullptr: a value Check refuses is reported as this option's.
  const char* setting;
  // A plain function pointer, so the lambdas in the table must capture nothing; what they need
  // comes in through the row and the Parsed. For a switch the value is empty.
  Take take;
  // For --help: lines after the first go under it.
  const char* help;
  // For the manual page: a sentence a line, *bold* and _italic_ words.
  const char* manual;
  // For a SET: the list it gives, which take holds as typed until the
  // encoding, which any option may set, tells how to decode it.
  std::string Settings::*list = nullptr;
};

std::string LongName(const OptionRow& row) {
  return std::string("--") + row.longName;
}

// from_chars takes a minus sign but no plus, so one leading plus is skipped by hand: "+5" gives 5,
// and "+" alone leaves nothing and is refused. Parsing into an int lets 40000 be read whole and
// then refused by the range test rather than wrapped. Trailing characters, as in "12x", are
// refused because the end must be reached. Narrower limits of a setting are left to
// Settings::Check.
std::int16_t ParseInt16(const OptionRow& row, std::string_view value) {
  int n = 0;
  const char* first = value.data();
  const char* last = first + value.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, n);
  if (first == last || ec != std::errc() || end != last || n < INT16_MIN || n > INT16_MAX)
    throw UsageError{"invalid value '" + std::string(value) + "' for " + LongName(row) +
                     ": expected an integer from -32768 to 32767"};
  return static_cast<std::int16_t>(n);
}

// Stores the SET undecoded in the member that the row points to. ReadOptions later overwrites it
// with the decoded form of the last value given, so a repeated option replaces the earlier SET
// instead of adding to it.
void TakeSet(Parsed& p, const OptionRow& row, std::string_view value) {
  p.options.settings.*row.list = value;
}

// The upper limit depends on the processors this process may use when the option is read, so the
// same N can pass on one machine and be refused on another. At 4 jobs a processor and 8
// processors, 32 passes and 33 is refused. No sign is skipped here: "+2" is an error, and so is an
// empty value.
int ParseJobs(const OptionRow& row, std::string_view value) {
  const int most = kJobsAProcessor * AvailableProcessors();
  int n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 1 || n > most)
    throw UsageError{"invalid value '" + std::string(value) + "' for " + LongName(row) +
                     ": expected a number of jobs from 1 to " + std::to_string(most) + " (" +
                     std::to_string(kJobsAProcessor) + " for each processor)"};
  return n;
}

// The order of rows matters. ManualOptions starts a heading whenever the group changes, so the
// rows of a group must stay together, and the help lists them in this order. A row's index also
// gives its getopt_long code when it has no short name, and its slot in ReadOptions' record of
// typed values; both are found by subtracting addresses, so rows must be passed by reference and
// never copied.
constexpr OptionRow kOptions[] = {
    {'s', "string", "TEXT", Group::kSources, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view v) {
       // Shares one list with -t, so that texts given with either option keep their order on the
       // command line.
       p.texts.push_back({Source::kString, std::string(v)});
     },
     "parse TEXT as a short string (its first 255 bytes)",
     "Parse _TEXT_ as a short string: its first 255 bytes."},
    {'t', "text", "TEXT", Group::kSources, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view v) {
       p.texts.push_back({Source::kText, std::string(v)});
     },
     "parse TEXT as a NUL-terminated text",
     "Parse _TEXT_ as a NUL-terminated text, of any length."},
    {'j', "jobs", "N", Group::kSources, nullptr,
     [](Parsed& p, const OptionRow& row, std::string_view v) {
       p.options.jobs = ParseJobs(row, v);
     },
     "read with up to N jobs at once, one thread each,\n"
     "files and standard input cut into parts; the\n"
     "output is that of -j 1 (default: one job a\n"
     "processor, at most 4 a processor; --line-buffered\n"
     "runs one)",
     "Read with up to _N_ jobs at once, one thread each: the sources are spread over them, and a "
     "large file and standard input are cut into parts that they take in turn.\n"
     "The output is byte for byte that of *-j 1*, messages and exit status included.\n"
     "The default is one job for each processor the process may run on, and _N_ may be at most "
     "4 for each; *--line-buffered* runs one.\n"
     "A source that the jobs cannot share well goes to fewer of them: a file of few bytes goes "
     "whole to one job, and the rest of standard input from a word longer than a part goes to "
     "one job, in its turn."},
    {'u', "utf8", nullptr, Group::kWords, "Encoding",
     [](Parsed& p, const OptionRow&, std::string_view) {
       // Records the encoding and touches no SET: those already seen are decoded after the last
       // option, so "--normal SET -u" and "-u --normal SET" mean the same.
       p.options.settings.Encoding = TEncoding::kUtf8;
     },
     "read the text as UTF-8: words of every script,\n"
     "folded as Unicode folds case and put in NFC;\n"
     "SETs, --min and --max count characters, and an\n"
     "ill-formed sequence ends a word (default: each\n"
     "byte a character, only A-Z lowered)",
     "Read the text as UTF-8, whose characters are code points: a word's characters are "
     "those of the SETs, which hold code points and Unicode's general categories, and the "
     "word is folded with Unicode's full case folding and put in NFC, so that *Straße*, "
     "*STRASSE* and *strasse* are one word.\n"
     "*--min* and *--max* count code points, and a word is cut to 255 bytes at most once "
     "folded, at a character's end.\n"
     "Every ill-formed sequence (each maximal part of one that Unicode tells apart) ends a "
     "word, and once a source has been read a line on standard error says how many it held "
     "and the offset of the first; the exit status stays what it was.\n"
     "Offsets stay byte offsets.\n"
     "Without it, each byte is a character, and only A-Z are lowered."},
    {0, "strip-diacritics", nullptr, Group::kWords, "StripDiacritics",
     [](Parsed& p, const OptionRow&, std::string_view) {
       // Not checked against -u here, since -u may still follow. The setting named in this row
       // lets ReadOptions report a refusal by Check under this option's name.
       p.options.settings.StripDiacritics = true;
     },
     "with -u, strip the words' diacritics once they\n"
     "are folded (\"été\" gives \"ete\")",
     "With *-u*, strip the diacritics of each word once it is folded: its nonspacing marks go "
     "between NFD and NFC, so that *été* gives *ete*, *über* *uber*, and "
     "*σοφός* *σοφοσ*.\n"
     "Common words are compared stripped too."},
    {0, "normal", "SET", Group::kWords, "NormalCharacters", TakeSet,
     "characters that form words (default \"0-9A-Za-z\",\n"
     "with -u \"\\p{L}\\p{M}\\p{N}\"; an empty SET means\nthe default)",
     "The characters that form words.\n"
     "An empty _SET_ means the default, *0-9A-Za-z*, and with *-u* *\\p{L}\\p{M}\\p{N}*: the "
     "letters, marks and digits of every script.",
     &Settings::NormalCharacters},
    {0, "significant", "SET", Group::kWords, "SignificantCharacters", TakeSet,
     "characters kept in a word only before a word\ncharacter (default \"./\")",
     "The characters kept in a word only before a character that forms words (default *./*).",
     &Settings::SignificantCharacters},
    {0, "insignificant", "SET", Group::kWords, "InsignificantChars", TakeSet,
     "characters accepted in a word and removed from\nit (default \",\")",
     "The characters accepted in a word and removed from it (default *,*).",
     &Settings::InsignificantChars},
    {0, "min", "N", Group::kWords, "MIN_WORD_LENGTH",
     [](Parsed& p, const OptionRow& row, std::string_view v) {
       p.options.settings.MIN_WORD_LENGTH = ParseInt16(row, v);
     },
     "pass over words shorter than N characters,\n"
     "counted before anything is removed, at most\n32767 (default 0)",
     "Pass over words shorter than _N_ characters, counted before anything is removed; _N_ is "
     "from 0 to 32767 (default 0)."},
    {0, "max", "N", Group::kWords, "MAX_WORD_LENGTH",
     [](Parsed& p, const OptionRow& row, std::string_view v) {
       p.options.settings.MAX_WORD_LENGTH = ParseInt16(row, v);
     },
     "cut words to N characters (N is at least 1),\n"
     "at most 255 (default 20)",
     "Cut words to _N_ characters, before anything is removed from them; _N_ is from 1 to 255 "
     "(default 20)."},
    {0, "common-words", "FILE", Group::kWords, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view v) {
       // Appends where the SET options replace, which is how several lists add up. The file is not
       // opened at this point.
       p.options.commonWordLists.emplace_back(v);
     },
     "pass over the words listed in FILE, one a line;\n"
     "- reads standard input, and the lists of several\n"
     "--common-words add up (default: 121 built-in\nwords such as \"the\")",
     "Pass over the words listed in _FILE_, one a line, with LF or CRLF line ends, the last "
     "line's end optional; a UTF-8 byte order mark at its start is skipped, and so are empty "
     "lines and lines of more than 255 bytes, which no word can match.\n"
     "_FILE_ *-* reads the list from standard input.\n"
     "Given more than once, the lists add up.\n"
     "Without it, 121 built-in words such as *the*, *and* and *of* are passed over.\n"
     "The list is read in blocks, and its words are held once however many jobs read."},
    {0, "no-common-words", nullptr, Group::kWords, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view) {
       // Leaves the lists gathered from --common-words in place and turns off the setting alone,
       // so the order of the two options makes no difference.
       p.options.settings.CmnWrdsActive = false;
     },
     "pass over no common words, whatever --common-words\nsays",
     "Pass over no common words, whatever *--common-words* says."},
    {'c', "count", nullptr, Group::kOutput, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view) { p.count = true; },
     "print only the number of words, over all sources\n(with --freq: of distinct words)",
     "Print only the number of words, over all sources; with *--freq*, the number of distinct "
     "words."},
    {0, "freq", nullptr, Group::kOutput, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view) { p.freq = true; },
     "print COUNT<TAB>WORD for each distinct word over\n"
     "all sources, the most frequent first, equal counts\nin byte order",
     "Print a line for each distinct word over all sources: its count, a tab and the word, the "
     "most frequent first, equal counts in ascending byte order of the word.\n"
     "The words are those the command would print, with the same filters and the same cut.\n"
     "Memory grows with the distinct words alone: each one's bytes once, and at most 16 bytes "
     "more a word, whatever the number of jobs, among which the words are split by a hash of "
     "their bytes."},
    {0, "offsets", nullptr, Group::kOutput, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view) { p.offsets = true; },
     "print START<TAB>END<TAB>WORD for each word, where\n"
     "bytes START to END (from 0, END not included) of\n"
     "its source hold it; with more than one source,\n"
     "after the source's name and a tab",
     "Print a line for each word: the offset of its first byte in its source, a tab, the offset "
     "of the byte after its last, a tab and the word.\n"
     "Offsets count bytes from 0, and the bytes between them are the word's raw bytes, removed "
     "and cut ones included: taken as a text of their own they give the word.\n"
     "With more than one source, each line starts with the source's name and a tab, as "
     "*grep*(1) names files: *(string)* and *(text)* for the texts of *-s* and *-t*, "
     "*(standard input)* for *-*.\n"
     "With *-c*, the number of words.\n"
     "*--freq* and *--offsets* do not go together."},
    {0, "line-buffered", nullptr, Group::kOutput, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view) { p.options.lineBuffered = true; },
     "write each word as soon as the byte after it has\n"
     "been read, and take input as it arrives rather\nthan a block at a time",
     "Write each word as soon as the byte after it has been read, and take input as it arrives "
     "rather than a block at a time, so that *tail -f log | lexmill --line-buffered* shows "
     "words at once."},
    {0, "progress", nullptr, Group::kOutput, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view) { p.options.progress = true; },
     "show a progress bar on standard error while a\nfile is read",
     "Show a progress bar on standard error while a file is read: its name, a bar and the "
     "percentage read, redrawn when the percentage changes but at most every tenth of a "
     "second, and cleared at the end of the file.\n"
     "Only files whose size is known get a bar; a pipe does not.\n"
     "The bar fits the terminal's width, and is drawn anew at once when the terminal is "
     "resized: a narrower terminal gets a shorter bar or none, never a wrapped line.\n"
     "When standard output goes to the same terminal, the bar is cleared before words are "
     "written, and drawn again below them.\n"
     "An interrupt (*SIGINT*, *SIGTERM*) clears the bar's line before it ends the command."},
    {0, "no-progress", nullptr, Group::kOutput, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view) { p.options.progress = false; },
     "show no progress bar (default: a bar only when\n"
     "standard error is a terminal and standard output\nis not, or with -c or --freq)",
     "Show no progress bar.\n"
     "Without either option the bar is shown when standard error is a terminal and standard "
     "output is not, or with *-c* or *--freq*.\n"
     "The last of the two options given wins."},
    {'h', "help", nullptr, Group::kOutput, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view) { p.help = true; },
     "display this help and exit", "Display a summary of the options and exit."},
    {0, "version", nullptr, Group::kOutput, nullptr,
     [](Parsed& p, const OptionRow&, std::string_view) { p.version = true; },
     "output version information and exit", "Output version information and exit."},
};

// Indexed by Group's value: the order must be that of the enumerators.
constexpr const char* kGroupTitles[] = {"Sources", "Words", "Output"};

// Ends with a line end, and GroupHelp begins with one, which leaves a blank line between this and
// the first group.
constexpr std::string_view kHelpHead = R"(Usage: lexmill [OPTION]... [FILE]...
Print the words of each FILE in order, one a line, as the word list window
finds them. With no FILE and no -s or -t, or when FILE is -, read standard
input.
)";

// The raw string opens with a line end, which sets it apart from the last group's options.
constexpr std::string_view kHelpTail = R"(
Long options may be shortened to any unambiguous prefix and take their value
as --NAME=VALUE too; short options may be bundled (-cs TEXT). An argument --
ends the options.

A word starts at a normal character and goes on over normal and
insignificant ones, and over a significant one that a normal one follows:
"3.14" and "1,000" give 3.14 and 1000. By default a character is a byte,
only A-Z are lowered and nothing is decoded. With -u the text is UTF-8, and
each word is folded as Unicode folds case, then put in NFC:
  Straßen ÄRGER über Über   ->  strassen ärger über über
  L'été dernier, à Genève   ->  l été dernier à genève
  Привет, МИР! Мир          ->  привет мир мир
  ΣΟΦΟΣ σοφός               ->  σοφοσ σοφόσ
and with --strip-diacritics too: strassen arger uber uber, l ete dernier
geneve (à is a, a common word), привет мир мир, σοφοσ σοφοσ. The common
words are folded the same way.

A SET lists characters and ranges such as "a-z"; a dash that is not the
middle of a range stands for itself, and a reversed range is an error.
Escapes are read first, as tr reads them: \\, \a, \b, \f, \n, \r, \t, \v,
\NNN (octal) and \xHH (hex); a backslash before any other byte stands for
that byte. With -u a SET holds code points, written in UTF-8 or as \xHH,
\uXXXX and \UXXXXXXXX, and general categories: \p{L} all letters, \p{Lu}
the upper-case ones, \p{Pd} dashes.

Texts given with -s and -t are parsed first, in the order given, then each
FILE.

Examples:
  lexmill --freq --no-common-words book.txt | head  the most frequent words
  lexmill -u --freq roman.txt | head                words of any script
  lexmill -u --strip-diacritics -s 'Ça déjà'        ca deja
  tail -f app.log | lexmill --line-buffered         words as lines come in
  lexmill --offsets -s 'The cat, 1,000.'            where each word lies

Exit status: 0 on success, 1 if a source could not be read or standard output
could not be written, 2 on a usage error. An ill-formed UTF-8 sequence with
-u is reported, and changes no status. When the reader of standard output
goes away (lexmill FILE | head), lexmill stops quietly with the status it
had so far.
)";

// What getopt_long returns for an option: its short name, or for a long
// option alone a value past every byte.
constexpr int kLongOnly = 256;
// The row must be an element of kOptions itself, as its index comes from its address. A byte is at
// most 255, so codes from 256 up cannot collide with a short name: --strip-diacritics, at index 4,
// gets 260.
int GetoptValue(const OptionRow& row) {
  return row.shortName != 0 ? row.shortName : kLongOnly + static_cast<int>(&row - kOptions);
}

// The same for the i-th own option of another front end: past every row's.
int OwnCode(std::size_t i) {
  // The table has 20 rows, so their codes end at 275 at the latest and the first own option
  // without a short name gets 276. Adding rows moves these codes along by itself.
  return kLongOnly + static_cast<int>(std::size(kOptions) + i);
}

// For names that come without a row: those in getopt_long's own structures, and those of another
// front end.
std::string LongName(std::string_view name) {
  return "--" + std::string(name);
}

// The options that one parse knows, as getopt_long takes them: rows of the
// table, and the own options of another front end.
class KnownOptions {
 public:
  // Builds both forms that getopt_long wants from the chosen rows and then the own options. The
  // long options keep pointers into the own options' names, and own_ is a view of them, so the
  // caller's array must outlive this object and stay unchanged.
  KnownOptions(bool (*takes)(const OptionRow&), std::span<const OwnOption> own)
      : takes_(takes), own_(own) {
    for (const OptionRow& row : kOptions)
      if (takes(row)) Add(row.shortName, row.longName, row.argument != nullptr, GetoptValue(row));
    for (std::size_t i = 0; i < own.size(); ++i)
      Add(own[i].shortName, own[i].longName.c_str(), !own[i].argument.empty(), OwnCode(i));
    // getopt_long finds the end of the long options by an element of zeros, so this one has to be
    // added last.
    longOptions_.push_back({});
  }

  const char* ShortOptions() const { return shortOptions_.c_str(); }
  const option* LongOptions() const { return longOptions_.data(); }

  // The row that getopt_long returned `c` for, or none for an own option.
  const OptionRow* Row(int c) const {
    // Asks takes_ again so that a letter used by a row left out of this parse still reaches an own
    // option: with the word rows alone, an own -c is not mistaken for --count.
    for (const OptionRow& row : kOptions)
      if (takes_(row) && GetoptValue(row) == c) return &row;
    return nullptr;
  }
  // The own option that getopt_long returned `c` for, or none.
  const OwnOption* Own(int c) const {
    // Recomputes the code that the constructor registered: the short name if there is one, else
    // the number made from the index. The two places must agree.
    for (std::size_t i = 0; i < own_.size(); ++i)
      if ((own_[i].shortName != 0 ? own_[i].shortName : OwnCode(i)) == c) return &own_[i];
    return nullptr;
  }

  // The message getopt_long would print, which it cannot be told to print
  // to the stream Run was given: `c` is what it returned, `element` the
  // argument it stopped at.
  std::string Explain(int c, std::string_view element) const {
    // Works from optopt, which getopt_long sets to the code of the option at fault, or to 0 for a
    // long name it could not settle. It must therefore run before another getopt_long call changes
    // optopt. A ':' comes back for a missing value because shortOptions_ starts with a colon.
    if (c == ':') {
      if (element.starts_with("--"))
        return "option '" + LongName(NameOf(optopt)) + "' requires an argument";
      // Given as "-s", the option is named by its letter; given as "--string", by its full name,
      // even when a shortened prefix was typed.
      return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
    }
    if (optopt != 0) {
      // A known code here means a switch was given a value, as in "--count=3". A letter that is in
      // no option is not found and falls through to the invalid option message.
      if (Knows(optopt))
        return "option '" + LongName(NameOf(optopt)) + "' doesn't allow an argument";
      return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
    }
    // Drops the two dashes and whatever follows an equals sign. Without one, find gives npos, and
    // npos - 2 is still so large that substr takes the rest of the element: "--no" and "--no=x"
    // both give "no".
    const std::string_view typed = element.substr(2, element.find('=') - 2);
    std::string possibilities;
    // Tells the two remaining cases apart by looking for names with this prefix. With the whole
    // table, "no" matches normal, no-common-words and no-progress and is reported as ambiguous; a
    // prefix that matches nothing is unrecognized.
    for (const option& known : longOptions_)
      if (known.name != nullptr && std::string_view(known.name).starts_with(typed))
        possibilities += " '" + LongName(known.name) + "'";
    if (possibilities.empty()) return "unrecognized option '" + std::string(element) + "'";
    return "option '" + std::string(element) + "' is ambiguous; possibilities:" + possibilities;
  }

 private:
  // The short name replaces the value passed in, so that -j and --jobs return the same code and
  // one lookup serves both. The cast keeps that code from being negative where char is signed.
  void Add(char shortName, const char* longName, bool hasArg, int value) {
    if (shortName != 0) {
      shortOptions_ += shortName;
      // A colon after a letter tells getopt_long that the option takes a value, which may be the
      // rest of the element or the next one.
      if (hasArg) shortOptions_ += ':';
      value = static_cast<unsigned char>(shortName);
    }
    longOptions_.push_back({longName, hasArg ? required_argument : no_argument, nullptr, value});
  }

  // Searches the codes registered for this parse, not the table, so an option left out of it
  // counts as unknown.
  bool Knows(int c) const {
    for (const option& known : longOptions_)
      if (known.name != nullptr && known.val == c) return true;
    return false;
  }
  // Gives the full long name for a code, or an empty string when no option has it.
  const char* NameOf(int c) const {
    for (const option& known : longOptions_)
      if (known.name != nullptr && known.val == c) return known.name;
    return "";
  }

  bool (*takes_)(const OptionRow&);
  std::span<const OwnOption> own_;
  std::string shortOptions_ = ":";  // ':' reports a missing argument apart
  std::vector<option> longOptions_;
};

// Reads the options of `args` that `known` knows, a row's into `p`, an own
// option's by takeOwn(option, value or null); then decodes the SETs with
// the encoding the options chose, whatever their order, and checks the
// settings, a refusal reported as the option's that gives the setting.
// Returns the operands. Throws UsageError. getopt_long keeps its state in
// globals: one parse at a time.
template <typename TakeOwn>
std::vector<std::string> ReadOptions(std::span<const std::string_view> args,
                                     const KnownOptions& known, Parsed& p, TakeOwn takeOwn) {
  // getopt_long permutes and reads argv: copies that it may own.
  std::vector<std::string> copies = {"lexmill"};
  // The copies must be complete before argv takes pointers into them: a vector that grows moves
  // its strings, and a short string's characters move with it.
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& copy : copies) argv.push_back(copy.data());
  // Closes the array with a null pointer, as the argv of main has; argc, taken from copies, does
  // not count it.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  // Each option's value as last given, for a message; none when not given.
  std::optional<std::string> typed[std::size(kOptions)];
  optind = 0;  // glibc: start afresh, as if never called
  // Keeps getopt_long from printing to standard error itself; Explain words the message and the
  // UsageError carries it.
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv.data(), known.ShortOptions(), known.LongOptions(),
                               nullptr)) != -1;) {
    // The first bad option ends the parse. By then optind has moved past a long option in error,
    // so the element before it is the one to quote.
    if (c == '?' || c == ':')
      throw UsageError{known.Explain(c, argv[static_cast<std::size_t>(optind) - 1])};
    if (const OptionRow* row = known.Row(c)) {
      // optarg is null for a switch, and a string_view must not be built from a null pointer.
      const std::string_view value = optarg != nullptr ? optarg : "";
      row->take(p, *row, value);
      // Recorded only once take has accepted the value. A later use of the same option overwrites
      // it, so messages quote the value that took effect.
      typed[row - kOptions] = value;
    } else {
      // A code that belongs to no known row was registered for an own option, so Own finds one.
      // The value is passed as a pointer, which lets the callee tell a switch (null) from an empty
      // value.
      takeOwn(*known.Own(c), optarg);
    }
  }
  Options& o = p.options;
  // Runs after the loop because the encoding is settled only now. Decoding starts from the typed
  // text, not from the setting.
  for (const OptionRow& row : kOptions) {
    if (row.list == nullptr) continue;
    const std::optional<std::string>& set = typed[&row - kOptions];
    if (!set) {
      // In the UTF-8 mode an empty normal list is the engine's default
      // there, letters, marks and digits, and the others keep theirs.
      if (o.settings.Encoding == TEncoding::kUtf8 && row.list == &Settings::NormalCharacters)
        o.settings.NormalCharacters.clear();
      continue;
    }
    // An escape or character that DecodeEscapes refuses becomes a usage error that quotes the SET
    // as typed, before decoding.
    try {
      o.settings.*row.list = DecodeEscapes(*set, o.settings.Encoding);
    } catch (const std::invalid_argument& e) {
      throw UsageError{"invalid value '" + *set + "' for " + LongName(row) + ": " + e.what()};
    }
  }
  try {
    // Comes after the decoding so that the lists are checked in their final form, and after the
    // loop so that settings which depend on each other are judged together, whatever their order.
    o.settings.Check();
  } catch (const EInvalidSetting& e) {
    // Finds the option by the setting's name that the exception carries. Every row that names a
    // setting is in the kWords group, so the option reported is one that both front ends accept.
    for (const OptionRow& row : kOptions) {
      if (row.setting == nullptr || e.Setting() != row.setting) continue;
      if (row.argument == nullptr)  // a switch that cannot go with the others given
        throw UsageError{"option '" + LongName(row) + "': " + e.Problem()};
      // The value is empty in the message when the refused setting was not given on the command
      // line.
      throw UsageError{"invalid value '" + typed[&row - kOptions].value_or("") + "' for " +
                       LongName(row) + ": " + e.Problem()};
    }
    // For a setting that no row names: the exception's own text is all there is to show.
    throw UsageError{e.what()};
  }

  std::vector<std::string> operands;
  // getopt_long has moved the operands behind the options, in the order given, and left optind at
  // the first. They are copied into strings because argv points into copies, which ends with this
  // function.
  for (auto i = static_cast<std::size_t>(optind); i < copies.size(); ++i)
    operands.emplace_back(argv[i]);
  return operands;
}

constexpr std::size_t kHelpColumn = 27;

// An option's lines in a help: its names at the left, its help from
// kHelpColumn on.
std::string HelpLines(char shortName, std::string_view longName, std::string_view argument,
                      std::string_view help) {
  // Pads the names to the help column. "  -s, --string TEXT  " is 21 characters and gets 6 more; "
  // --insignificant SET  " is exactly 27 and still fits. One character more puts the help on the
  // next line.
  std::string text;
  std::string left = shortName != 0 ? std::string("  -") + shortName + ", " : "      ";
  left += LongName(longName);
  if (!argument.empty()) left += " " + std::string(argument);
  left += "  ";
  if (left.size() > kHelpColumn) {  // the help starts on a line of its own
    text += left + '\n';
    left.clear();
  }
  // After the clear above, this makes a full column of spaces, so the help starts in the same
  // place in both cases.
  left.resize(kHelpColumn, ' ');
  text += left;
  for (const char c : help) {
    text += c;
    // Indents the line that follows, so a help text must not end with a line end of its own:
    // HelpLines adds the last one.
    if (c == '\n') text.append(kHelpColumn, ' ');
  }
  return text + '\n';
}

// An option without a value has a null argument in the table, turned into an empty string here
// because HelpLines takes views. Rows are picked by group, so this listing does not need a group's
// rows to be adjacent.
std::string GroupHelp(Group group) {
  std::string text = std::string("\n") + kGroupTitles[static_cast<int>(group)] + ":\n";
  for (const OptionRow& row : kOptions)
    if (row.group == group)
      text += HelpLines(row.shortName, row.longName, row.argument != nullptr ? row.argument : "",
                        row.help);
  return text;
}

// roff for a manual text: a hyphen between two letters as it stands, any
// other dash and a backslash as roff writes them, *bold* and _italic_, and
// a line that would read as a request escaped.
std::string Roff(std::string_view text) {
  // ASCII letters only: a dash beside a digit or a byte of a UTF-8 sequence is written as a minus
  // sign.
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::string out;
  // The markers toggle, and both close with a return to the roman font, so they must come in pairs
  // and cannot be nested. A literal asterisk or underscore cannot be written in a manual text.
  bool bold = false, italic = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // roff reads a line starting with a dot or an apostrophe as a request; the zero-width \& in
    // front makes it plain text.
    if ((i == 0 || text[i - 1] == '\n') && (c == '.' || c == '\'')) out += "\\&";
    switch (c) {
      case '-':
        // Bold text holds options to be typed, so its dashes all become minus signs: "ill-formed"
        // keeps its hyphen, while both kinds of dash in "*--line-buffered*" are escaped.
        out += !bold && i > 0 && i + 1 < text.size() && letter(text[i - 1]) && letter(text[i + 1])
                   ? "-"
                   : "\\-";
        break;
      case '\\':
        // Escapes go to the output and are not read again, so the backslashes added by the other
        // cases are not doubled.
        out += "\\e";
        break;
      case '*':
        out += (bold = !bold) ? "\\fB" : "\\fR";
        break;
      case '_':
        out += (italic = !italic) ? "\\fI" : "\\fR";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An option's name in roff: every dash a minus sign.
std::string RoffName(std::string_view name) {
  // Unlike Roff it treats no character as a marker, and it escapes the dash between two letters as
  // well.
  std::string out;
  for (const char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

}  // namespace

// Counts the processors in the affinity mask, which can be fewer than the machine has when the
// process is confined to some of them. The result is at least 1, also when the mask cannot be
// read, so that ParseJobs always has a range to accept from.
int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// Errors in the options come before the choice of mode, so a bad value or --freq with --offsets is
// refused even when --help is given too.
Options ParseOptions(std::span<const std::string_view> args) {
  const KnownOptions known([](const OptionRow&) { return true; }, {});
  Parsed p;
  const std::vector<std::string> operands =
      ReadOptions(args, known, p, [](const OwnOption&, const char*) {});
  Options& o = p.options;
  if (p.freq && p.offsets) throw UsageError{"options '--freq' and '--offsets' are incompatible"};
  // The order of the tests is the precedence: help, version, --freq, -c, then --offsets. With both
  // --freq and -c the mode is the count of distinct words.
  if (p.help)
    o.mode = Mode::kHelp;
  else if (p.version)
    o.mode = Mode::kVersion;
  else if (p.freq)
    o.mode = p.count ? Mode::kDistinctCount : Mode::kFrequencies;
  else if (p.count)
    o.mode = Mode::kCount;  // with --offsets too: there are as many spans as words
  else
    o.mode = p.offsets ? Mode::kOffsets : Mode::kWords;

  // Texts go in first and operands after them: "a.txt -s hi" gives the text and then the file.
  o.sources = std::move(p.texts);
  for (const std::string& operand : operands) o.sources.push_back({Source::kFile, operand});
  // Added only when there is neither a text nor an operand, so a run always has at least one
  // source.
  if (o.sources.empty()) o.sources.push_back({Source::kFile, "-"});
  return o;
}

// Accepts the rows of kWords and the caller's own options; others, such as --freq, are refused
// unless the caller defines them. Operands become file sources as in ParseOptions, but no "-" is
// added when there are none, so the sources may come back empty, and the mode is left as Options
// sets it.
WordOptions ParseWordOptions(std::span<const std::string_view> args,
                             std::span<const OwnOption> own) {
  const KnownOptions known([](const OptionRow& row) { return row.group == Group::kWords; }, own);
  Parsed p;
  WordOptions parsed;
  const std::vector<std::string> operands =
      ReadOptions(args, known, p, [&](const OwnOption& option, const char* value) {
        // Appended in the order given, repeats included, so the caller decides whether the last
        // one wins. A switch has no value, which differs from an empty one.
        parsed.own.push_back(
            {option.longName, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
      });
  parsed.options = std::move(p.options);
  for (const std::string& operand : operands)
    parsed.options.sources.push_back({Source::kFile, operand});
  return parsed;
}

std::string HelpText() {
  std::string text(kHelpHead);
  // Lists the groups by hand, as an enum cannot be iterated: a group missing from this list would
  // be missing from the help.
  for (const Group group : {Group::kSources, Group::kWords, Group::kOutput})
    text += GroupHelp(group);
  text += kHelpTail;
  return text;
}

// Prints the word options under their usual heading, then the own ones under the title, which is
// written as it is given, without the colon that GroupHelp adds.
std::string WordOptionsHelp(std::span<const OwnOption> own, std::string_view title) {
  std::string text = GroupHelp(Group::kWords);
  text += "\n" + std::string(title) + '\n';
  for (const OwnOption& option : own)
    text += HelpLines(option.shortName, option.longName, option.argument, option.help);
  return text;
}
// Writes a subsection for each run of rows of the same group, and for each row a tagged paragraph:
// the tag line with the names, then the manual text through Roff.
std::string ManualOptions() {
  std::string page;
  const OptionRow* previous = nullptr;
  for (const OptionRow& row : kOptions) {
    if (previous == nullptr || previous->group != row.group)
      page += std::string(".SS ") + kGroupTitles[static_cast<int>(row.group)] + '\n';
    previous = &row;
    const std::string name = RoffName(LongName(row));
    const std::string argument = row.argument != nullptr ? row.argument : "";
    page += ".TP\n";
    if (row.shortName != 0) {
      // .BR alternates bold and roman arguments: for -s these are the short name, a comma and
      // space, the long name, and the value's name, which switches to italic inside its roman
      // argument.
      page += ".BR " + RoffName(std::string("-") + row.shortName) + " \", \" " + name;
      if (!argument.empty()) page += " \" \\fI" + argument + "\\fR\"";
    } else if (!argument.empty()) {
      // .BI alternates bold and italic, so --min comes out as a bold name and an italic N; the
      // quotes keep the space before N in the argument.
      page.append(".BI ").append(name).append(" \" ").append(argument).append("\"");
    } else {
      page += ".B " + name;
    }
    page += '\n' + Roff(row.manual) + '\n';
  }
  return page;
}

}  // namespace lexmill::cli
