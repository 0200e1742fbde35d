#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cstddef>

#include "char_list_argument.h"
#include "lexmill/char_set.h"

namespace lexmill::cli {
namespace {

enum class Option {
  kString,
  kText,
  kJobs,
  kNormal,
  kSignificant,
  kInsignificant,
  kMin,
  kMax,
  kCommonWords,
  kNoCommonWords,
  kCount,
  kFreq,
  kOffsets,
  kLineBuffered,
  kProgress,
  kNoProgress,
  kHelp,
  kVersion,
};

enum class Group { kSources, kWords, kOutput };

struct OptionRow {
  Option option;
  Group group;
  char shortName;        // 0 for none
  const char* longName;  // every option has one
  const char* argument;  // the value's name in --help; nullptr: takes none
  const char* help;      // lines after the first go under it
};

constexpr OptionRow kOptions[] = {
    {Option::kString, Group::kSources, 's', "string", "TEXT",
     "parse TEXT as a short string (its first 255 bytes)"},
    {Option::kText, Group::kSources, 't', "text", "TEXT", "parse TEXT as a NUL-terminated text"},
    {Option::kJobs, Group::kSources, 'j', "jobs", "N",
     "read with N jobs at once, one thread each, large\n"
     "files and standard input cut into parts; the\n"
     "output is that of -j 1 (default: one job a\n"
     "processor; --line-buffered runs one)"},
    {Option::kNormal, Group::kWords, 0, "normal", "SET",
     "bytes that form words (default \"0-9A-Za-z\";\nan empty SET means the default)"},
    {Option::kSignificant, Group::kWords, 0, "significant", "SET",
     "bytes kept in a word only before a word byte\n(default \"./\")"},
    {Option::kInsignificant, Group::kWords, 0, "insignificant", "SET",
     "bytes accepted in a word and removed from it\n(default \",\")"},
    {Option::kMin, Group::kWords, 0, "min", "N",
     "pass over words shorter than N bytes, counted\nbefore anything is removed (default 0)"},
    {Option::kMax, Group::kWords, 0, "max", "N", "cut words to N bytes, at most 255 (default 20)"},
    {Option::kCommonWords, Group::kWords, 0, "common-words", "FILE",
     "pass over the words listed in FILE, one a line;\n"
     "- reads standard input, and the lists of several\n"
     "--common-words add up (default: 121 built-in\nwords such as \"the\")"},
    {Option::kNoCommonWords, Group::kWords, 0, "no-common-words", nullptr,
     "pass over no common words"},
    {Option::kCount, Group::kOutput, 'c', "count", nullptr,
     "print only the number of words, over all sources\n(with --freq: of distinct words)"},
    {Option::kFreq, Group::kOutput, 0, "freq", nullptr,
     "print COUNT<TAB>WORD for each distinct word over\n"
     "all sources, the most frequent first, equal counts\nin byte order"},
    {Option::kOffsets, Group::kOutput, 0, "offsets", nullptr,
     "print START<TAB>END<TAB>WORD for each word, where\n"
     "bytes START to END (from 0, END not included) of\n"
     "its source hold it; with more than one source,\n"
     "after the source's name and a tab"},
    {Option::kLineBuffered, Group::kOutput, 0, "line-buffered", nullptr,
     "write each word as soon as the byte after it has\n"
     "been read, and take input as it arrives rather\nthan a block at a time"},
    {Option::kProgress, Group::kOutput, 0, "progress", nullptr,
     "show a progress bar on standard error while a\nfile is read"},
    {Option::kNoProgress, Group::kOutput, 0, "no-progress", nullptr,
     "show no progress bar (default: a bar only when\n"
     "standard error is a terminal and standard output\nis not, or with -c or --freq)"},
    {Option::kHelp, Group::kOutput, 'h', "help", nullptr, "display this help and exit"},
    {Option::kVersion, Group::kOutput, 0, "version", nullptr,
     "output version information and exit"},
};

constexpr const char* kGroupTitles[] = {"Sources:", "Words:", "Output:"};

constexpr std::string_view kHelpHead = R"(Usage: lexmill [OPTION]... [FILE]...
Print the words of each FILE in order, one a line, as the word list window
finds them. With no FILE and no -s or -t, or when FILE is -, read standard
input.
)";

constexpr std::string_view kHelpTail = R"(
Long options may be shortened to any unambiguous prefix and take their value
as --NAME=VALUE too; short options may be bundled (-cs TEXT). An argument --
ends the options.

A SET lists bytes and ranges such as "a-z"; a dash that is not the middle of
a range stands for itself, and a reversed range is an error. Escapes are read
first, as tr reads them: \\, \a, \b, \f, \n, \r, \t, \v, \NNN (octal) and \xHH
(hex); a backslash before any other byte stands for that byte. So
--normal '0-9A-Za-z\x80-\xff' keeps UTF-8 words whole (only A-Z are lowered,
and --max counts bytes).

Words come out with A-Z lowered; every other byte is written as it is. Texts
given with -s and -t are parsed first, in the order given, then each FILE.

Examples:
  lexmill --freq --no-common-words book.txt | head  the most frequent words
  lexmill --normal '0-9A-Za-z\x80-\xff' notes.txt   UTF-8 words kept whole
  tail -f app.log | lexmill --line-buffered         words as lines come in
  lexmill --offsets -s 'The cat, 1,000.'            where each word lies

Exit status: 0 on success, 1 if a source could not be read or standard output
could not be written, 2 on a usage error. When the reader of standard output
goes away (lexmill FILE | head), lexmill stops quietly with the status it
had so far.
)";

// What getopt_long returns for an option: its short name, or for a long
// option alone a value past every byte.
constexpr int kLongOnly = 256;
int GetoptValue(const OptionRow& row) {
  return row.shortName != 0 ? row.shortName : kLongOnly + static_cast<int>(row.option);
}

const OptionRow* RowOf(int code) {
  for (const OptionRow& row : kOptions)
    if (GetoptValue(row) == code) return &row;
  return nullptr;
}

std::string LongName(const OptionRow& row) {
  return std::string("--") + row.longName;
}

// The message getopt_long would print, which it cannot be told to print
// to the stream Run was given: `c` is what it returned, `element` the
// argument it stopped at.
std::string Explain(int c, std::string_view element) {
  if (c == ':') {
    const OptionRow* row = RowOf(optopt);
    if (element.starts_with("--")) return "option '" + LongName(*row) + "' requires an argument";
    return std::string("option requires an argument -- '") + row->shortName + "'";
  }
  if (optopt != 0) {
    if (const OptionRow* row = RowOf(optopt))
      return "option '" + LongName(*row) + "' doesn't allow an argument";
    return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  }
  const std::string_view typed = element.substr(2, element.find('=') - 2);
  std::string possibilities;
  for (const OptionRow& row : kOptions)
    if (std::string_view(row.longName).starts_with(typed))
      possibilities += " '" + LongName(row) + "'";
  if (possibilities.empty()) return "unrecognized option '" + std::string(element) + "'";
  return "option '" + std::string(element) + "' is ambiguous; possibilities:" + possibilities;
}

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

constexpr int kMostJobs = 1024;

int ParseJobs(const OptionRow& row, std::string_view value) {
  int n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 1 ||
      n > kMostJobs)
    throw UsageError{"invalid value '" + std::string(value) + "' for " + LongName(row) +
                     ": expected a number of jobs from 1 to " + std::to_string(kMostJobs)};
  return n;
}

std::string ParseCharList(const OptionRow& row, std::string_view value, DashRule rule) {
  std::string list = DecodeEscapes(value);
  if (const std::optional<std::string> problem = CharListProblem(list, rule))
    throw UsageError{"invalid value '" + std::string(value) + "' for " + LongName(row) + ": " +
                     *problem};
  return list;
}

}  // namespace

Options ParseOptions(std::span<const std::string_view> args) {
  std::string shortOptions = ":";  // ':' reports a missing argument apart
  std::vector<option> longOptions;
  longOptions.reserve(std::size(kOptions) + 1);
  for (const OptionRow& row : kOptions) {
    const int hasArg = row.argument != nullptr ? required_argument : no_argument;
    if (row.shortName != 0) {
      shortOptions += row.shortName;
      if (hasArg == required_argument) shortOptions += ':';
    }
    longOptions.push_back({row.longName, hasArg, nullptr, GetoptValue(row)});
  }
  longOptions.push_back({});

  // getopt_long permutes and reads argv: copies that it may own.
  std::vector<std::string> copies = {"lexmill"};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  Options o;
  bool help = false, version = false, count = false, freq = false, offsets = false;
  std::vector<Source> texts;
  optind = 0;  // glibc: start afresh, as if never called
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(),
                               nullptr)) != -1;) {
    if (c == '?' || c == ':')
      throw UsageError{Explain(c, argv[static_cast<std::size_t>(optind) - 1])};
    const OptionRow& row = *RowOf(c);
    const std::string_view value = optarg != nullptr ? optarg : "";
    switch (row.option) {
      case Option::kString:
        texts.push_back({Source::kString, std::string(value)});
        break;
      case Option::kText:
        texts.push_back({Source::kText, std::string(value)});
        break;
      case Option::kJobs:
        o.jobs = ParseJobs(row, value);
        break;
      case Option::kNormal:
        o.normal = ParseCharList(row, value, DashRule::kRange);
        break;
      case Option::kSignificant:
        o.significant = ParseCharList(row, value, DashRule::kRange);
        break;
      case Option::kInsignificant:
        o.insignificant = ParseCharList(row, value, DashRule::kInsignificant);
        break;
      case Option::kMin:
        o.min = ParseInt16(row, value);
        break;
      case Option::kMax:
        o.max = ParseInt16(row, value);
        break;
      case Option::kCommonWords:
        o.commonWordLists.emplace_back(value);
        break;
      case Option::kNoCommonWords:
        o.noCommonWords = true;
        break;
      case Option::kCount:
        count = true;
        break;
      case Option::kFreq:
        freq = true;
        break;
      case Option::kOffsets:
        offsets = true;
        break;
      case Option::kLineBuffered:
        o.lineBuffered = true;
        break;
      case Option::kProgress:
        o.progress = true;
        break;
      case Option::kNoProgress:
        o.progress = false;
        break;
      case Option::kHelp:
        help = true;
        break;
      case Option::kVersion:
        version = true;
        break;
    }
  }

  if (freq && offsets) throw UsageError{"options '--freq' and '--offsets' are incompatible"};
  if (help)
    o.mode = Mode::kHelp;
  else if (version)
    o.mode = Mode::kVersion;
  else if (freq)
    o.mode = count ? Mode::kDistinctCount : Mode::kFrequencies;
  else if (count)
    o.mode = Mode::kCount;  // with --offsets too: there are as many spans as words
  else
    o.mode = offsets ? Mode::kOffsets : Mode::kWords;

  o.sources = std::move(texts);
  for (auto i = static_cast<std::size_t>(optind); i < copies.size(); ++i)
    o.sources.push_back({Source::kFile, argv[i]});
  if (o.sources.empty()) o.sources.push_back({Source::kFile, "-"});
  return o;
}

std::string HelpText() {
  constexpr std::size_t kHelpColumn = 27;
  std::string text(kHelpHead);
  const OptionRow* previous = nullptr;
  for (const OptionRow& row : kOptions) {
    if (previous == nullptr || previous->group != row.group) {
      text += '\n';
      text += kGroupTitles[static_cast<int>(row.group)];
      text += '\n';
    }
    previous = &row;
    std::string left = row.shortName != 0 ? std::string("  -") + row.shortName + ", " : "      ";
    left += LongName(row);
    if (row.argument != nullptr) left += std::string(" ") + row.argument;
    left += "  ";
    if (left.size() > kHelpColumn) {  // the help starts on a line of its own
      text += left + '\n';
      left.clear();
    }
    left.resize(kHelpColumn, ' ');
    text += left;
    for (const char* c = row.help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n') text.append(kHelpColumn, ' ');
    }
    text += '\n';
  }
  text += kHelpTail;
  return text;
}

}  // namespace lexmill::cli
