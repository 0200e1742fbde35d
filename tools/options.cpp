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

std::string LongName(std::string_view name) {
  return "--" + std::string(name);
}

// The options that one parse knows, as getopt_long takes them: rows of the
// table, and the own options of another front end, whose long-only ones
// come after every row's value.
class KnownOptions {
 public:
  KnownOptions(bool (*takes)(const OptionRow&), std::span<const OwnOption> own) : own_(own) {
    for (const OptionRow& row : kOptions)
      if (takes(row)) Add(row.shortName, row.longName, row.argument != nullptr, GetoptValue(row));
    for (std::size_t i = 0; i < own.size(); ++i)
      Add(own[i].shortName, own[i].longName.c_str(), !own[i].argument.empty(), OwnCode(i));
    longOptions_.push_back({});
  }

  const char* ShortOptions() const { return shortOptions_.c_str(); }
  const option* LongOptions() const { return longOptions_.data(); }

  // The row that getopt_long returned `c` for, or none for an own option.
  const OptionRow* Row(int c) const {
    for (const OptionRow& row : kOptions)
      if (GetoptValue(row) == c && Knows(c)) return &row;
    return nullptr;
  }
  // The own option that getopt_long returned `c` for, or none.
  const OwnOption* Own(int c) const {
    for (std::size_t i = 0; i < own_.size(); ++i)
      if ((own_[i].shortName != 0 ? own_[i].shortName : OwnCode(i)) == c) return &own_[i];
    return nullptr;
  }

  // The message getopt_long would print, which it cannot be told to print
  // to the stream Run was given: `c` is what it returned, `element` the
  // argument it stopped at.
  std::string Explain(int c, std::string_view element) const {
    if (c == ':') {
      if (element.starts_with("--"))
        return "option '" + LongName(NameOf(optopt)) + "' requires an argument";
      return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
    }
    if (optopt != 0) {
      if (Knows(optopt))
        return "option '" + LongName(NameOf(optopt)) + "' doesn't allow an argument";
      return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
    }
    const std::string_view typed = element.substr(2, element.find('=') - 2);
    std::string possibilities;
    for (const option& known : longOptions_)
      if (known.name != nullptr && std::string_view(known.name).starts_with(typed))
        possibilities += " '" + LongName(known.name) + "'";
    if (possibilities.empty()) return "unrecognized option '" + std::string(element) + "'";
    return "option '" + std::string(element) + "' is ambiguous; possibilities:" + possibilities;
  }

 private:
  static int OwnCode(std::size_t i) {
    return kLongOnly + static_cast<int>(std::size(kOptions) + i);
  }

  void Add(char shortName, const char* longName, bool hasArg, int value) {
    if (shortName != 0) {
      shortOptions_ += shortName;
      if (hasArg) shortOptions_ += ':';
      value = shortName;
    }
    longOptions_.push_back({longName, hasArg ? required_argument : no_argument, nullptr, value});
  }

  bool Knows(int c) const {
    for (const option& known : longOptions_)
      if (known.name != nullptr && known.val == c) return true;
    return false;
  }
  const char* NameOf(int c) const {
    for (const option& known : longOptions_)
      if (known.name != nullptr && known.val == c) return known.name;
    return "";
  }

  std::span<const OwnOption> own_;
  std::string shortOptions_ = ":";  // ':' reports a missing argument apart
  std::vector<option> longOptions_;
};

std::int16_t ParseInt16(const OptionRow& row, std::string_view value) {
  int n = 0;
  const char* first = value.data();
  const char* last = first + value.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, n);
  if (first == last || ec != std::errc() || end != last || n < INT16_MIN || n > INT16_MAX)
    throw UsageError{"invalid value '" + std::string(value) + "' for " + LongName(row.longName) +
                     ": expected an integer from -32768 to 32767"};
  return static_cast<std::int16_t>(n);
}

constexpr int kMostJobs = 1024;

int ParseJobs(const OptionRow& row, std::string_view value) {
  int n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 1 ||
      n > kMostJobs)
    throw UsageError{"invalid value '" + std::string(value) + "' for " + LongName(row.longName) +
                     ": expected a number of jobs from 1 to " + std::to_string(kMostJobs)};
  return n;
}

std::string ParseCharList(const OptionRow& row, std::string_view value, DashRule rule) {
  std::string list = DecodeEscapes(value);
  if (const std::optional<std::string> problem = CharListProblem(list, rule))
    throw UsageError{"invalid value '" + std::string(value) + "' for " + LongName(row.longName) +
                     ": " + *problem};
  return list;
}

// What a parse has seen of the options that choose the mode.
struct ModeOptions {
  bool help = false, version = false, count = false, freq = false, offsets = false;
};

void Take(const OptionRow& row, std::string_view value, Options& o, ModeOptions& modes,
          std::vector<Source>& texts) {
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
      modes.count = true;
      break;
    case Option::kFreq:
      modes.freq = true;
      break;
    case Option::kOffsets:
      modes.offsets = true;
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
      modes.help = true;
      break;
    case Option::kVersion:
      modes.version = true;
      break;
  }
}

// take(c, value) for each option in `args` that `known` knows, value null
// for one that takes none; returns the operands. Throws UsageError.
template <typename TakeOption>
std::vector<std::string> ParseArgs(std::span<const std::string_view> args,
                                   const KnownOptions& known, TakeOption take) {
  // getopt_long permutes and reads argv: copies that it may own.
  std::vector<std::string> copies = {"lexmill"};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());
  optind = 0;  // glibc: start afresh, as if never called
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv.data(), known.ShortOptions(), known.LongOptions(),
                               nullptr)) != -1;) {
    if (c == '?' || c == ':')
      throw UsageError{known.Explain(c, argv[static_cast<std::size_t>(optind) - 1])};
    take(c, optarg);
  }
  std::vector<std::string> operands;
  for (auto i = static_cast<std::size_t>(optind); i < copies.size(); ++i)
    operands.emplace_back(argv[i]);
  return operands;
}

}  // namespace

Options ParseOptions(std::span<const std::string_view> args) {
  const KnownOptions known([](const OptionRow&) { return true; }, {});
  Options o;
  ModeOptions modes;
  std::vector<Source> texts;
  const std::vector<std::string> operands = ParseArgs(args, known, [&](int c, const char* value) {
    Take(*known.Row(c), value != nullptr ? value : "", o, modes, texts);
  });

  if (modes.freq && modes.offsets)
    throw UsageError{"options '--freq' and '--offsets' are incompatible"};
  if (modes.help)
    o.mode = Mode::kHelp;
  else if (modes.version)
    o.mode = Mode::kVersion;
  else if (modes.freq)
    o.mode = modes.count ? Mode::kDistinctCount : Mode::kFrequencies;
  else if (modes.count)
    o.mode = Mode::kCount;  // with --offsets too: there are as many spans as words
  else
    o.mode = modes.offsets ? Mode::kOffsets : Mode::kWords;

  o.sources = std::move(texts);
  for (const std::string& operand : operands) o.sources.push_back({Source::kFile, operand});
  if (o.sources.empty()) o.sources.push_back({Source::kFile, "-"});
  return o;
}

Settings SettingsOf(const Options& o, const TStringList& commonWords) {
  Settings settings;
  if (o.normal) settings.NormalCharacters = *o.normal;
  if (o.significant) settings.SignificantCharacters = *o.significant;
  if (o.insignificant) settings.InsignificantChars = *o.insignificant;
  if (o.min) settings.MIN_WORD_LENGTH = *o.min;
  if (o.max) settings.MAX_WORD_LENGTH = *o.max;
  if (!o.commonWordLists.empty()) settings.CommonWords = commonWords;
  if (o.noCommonWords) settings.CmnWrdsActive = false;
  return settings;
}

WordOptions ParseWordOptions(std::span<const std::string_view> args,
                             std::span<const OwnOption> own) {
  const KnownOptions known([](const OptionRow& row) { return row.group == Group::kWords; }, own);
  WordOptions parsed;
  ModeOptions modes;
  std::vector<Source> texts;
  const std::vector<std::string> operands = ParseArgs(args, known, [&](int c, const char* value) {
    if (const OwnOption* option = known.Own(c)) {
      parsed.own.push_back(
          {option->longName, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
    } else {
      Take(*known.Row(c), value != nullptr ? value : "", parsed.options, modes, texts);
    }
  });
  for (const std::string& operand : operands)
    parsed.options.sources.push_back({Source::kFile, operand});
  return parsed;
}

namespace {

constexpr std::size_t kHelpColumn = 27;

// An option's lines in a help: its names at the left, its help from
// kHelpColumn on.
std::string HelpLines(char shortName, std::string_view longName, std::string_view argument,
                      std::string_view help) {
  std::string text;
  std::string left = shortName != 0 ? std::string("  -") + shortName + ", " : "      ";
  left += LongName(longName);
  if (!argument.empty()) left += " " + std::string(argument);
  left += "  ";
  if (left.size() > kHelpColumn) {  // the help starts on a line of its own
    text += left + '\n';
    left.clear();
  }
  left.resize(kHelpColumn, ' ');
  text += left;
  for (const char c : help) {
    text += c;
    if (c == '\n') text.append(kHelpColumn, ' ');
  }
  return text + '\n';
}

std::string GroupHelp(Group group) {
  std::string text = std::string("\n") + kGroupTitles[static_cast<int>(group)] + '\n';
  for (const OptionRow& row : kOptions)
    if (row.group == group)
      text += HelpLines(row.shortName, row.longName, row.argument != nullptr ? row.argument : "",
                        row.help);
  return text;
}

}  // namespace

std::string HelpText() {
  std::string text(kHelpHead);
  for (const Group group : {Group::kSources, Group::kWords, Group::kOutput})
    text += GroupHelp(group);
  text += kHelpTail;
  return text;
}

std::string WordOptionsHelp(std::span<const OwnOption> own, std::string_view title) {
  std::string text = GroupHelp(Group::kWords);
  text += "\n" + std::string(title) + '\n';
  for (const OwnOption& option : own)
    text += HelpLines(option.shortName, option.longName, option.argument, option.help);
  return text;
}

}  // namespace lexmill::cli
