#include "cli.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "lexmill/lexmill.h"
#include "lexmill/wordlist_config.h"

#ifndef LEXMILL_VERSION
#define LEXMILL_VERSION "unknown"
#endif

namespace lexmill::cli {
namespace {

constexpr std::string_view kUsage = R"(Usage: lexmill [OPTION]... [FILE]...
Print the words of each FILE in order, one a line, as the word list window
finds them. With no FILE and no -s or -t, or when FILE is -, read standard
input.

  -s, --string TEXT        parse TEXT as a short string (its first 255 bytes)
  -t, --text TEXT          parse TEXT as a NUL-terminated text
      --normal SET         bytes that form words (default "0-9A-Za-z";
                           an empty SET means the default)
      --significant SET    bytes kept in a word only before a word byte
                           (default "./")
      --insignificant SET  bytes accepted in a word and removed from it
                           (default ",")
      --min N              pass over words shorter than N bytes, counted
                           before anything is removed (default 0)
      --max N              cut words to N bytes, at most 255 (default 20)
      --common-words FILE  pass over the words listed in FILE, one a line
                           (default: 121 built-in words such as "the")
      --no-common-words    pass over no common words
  -c, --count              print only the number of words, over all sources
  -h, --help               display this help and exit
      --version            output version information and exit

A SET lists bytes and ranges such as "a-z"; a dash that is not the middle of
a range stands for itself. Words come out with A-Z lowered; every other byte
is written as it is. Texts given with -s and -t are parsed first, in the
order given, then each FILE.

Exit status: 0 on success, 1 if a source could not be read, 2 on a usage
error.
)";

// Collects output in a large block so that words cost a copy, not a call.
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file), data_(new char[kCapacity]) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // `text` is a word or a count: far shorter than the block.
  void Line(std::string_view text) {
    if (used_ + text.size() + 1 > kCapacity) Flush();
    std::copy(text.begin(), text.end(), data_.get() + used_);
    used_ += text.size();
    data_[used_++] = '\n';
  }

  // False once a write has failed.
  bool Flush() {
    Write(data_.get(), used_);
    used_ = 0;
    if (ok_ && std::fflush(file_) != 0) ok_ = false;
    return ok_;
  }

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 18;

  void Write(const char* bytes, std::size_t count) {
    if (ok_ && count != 0 && std::fwrite(bytes, 1, count, file_) != count) ok_ = false;
  }

  std::FILE* file_;
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

struct Source {
  enum Kind { kString, kText, kFile } kind;
  std::string_view value;
};

struct Options {
  std::optional<std::string_view> normal, significant, insignificant;
  std::optional<std::int16_t> min, max;
  std::optional<std::string_view> commonWordsFile;
  bool noCommonWords = false;
  bool count = false;
  bool help = false;
  bool version = false;
  std::vector<Source> texts;  // -s and -t, in order
  std::vector<std::string_view> files;
};

struct UsageError {
  std::string message;
};

std::int16_t ParseInt16(std::string_view option, std::string_view value) {
  int n = 0;
  const char* first = value.data();
  const char* last = first + value.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, n);
  if (first == last || ec != std::errc() || end != last || n < INT16_MIN || n > INT16_MAX)
    throw UsageError{"invalid value '" + std::string(value) + "' for " + std::string(option) +
                     ": expected an integer from -32768 to 32767"};
  return static_cast<std::int16_t>(n);
}

Options ParseArgs(std::span<const std::string_view> args) {
  Options o;
  enum class Arg {
    kString,
    kText,
    kNormal,
    kSignificant,
    kInsignificant,
    kMin,
    kMax,
    kCommonWords,
    kNoCommonWords,
    kCount,
    kHelp,
    kVersion
  };
  struct Spec {
    char shortName;
    std::string_view longName;
    Arg arg;
    bool takesValue;
  };
  static constexpr Spec kSpecs[] = {
      {'s', "string", Arg::kString, true},
      {'t', "text", Arg::kText, true},
      {0, "normal", Arg::kNormal, true},
      {0, "significant", Arg::kSignificant, true},
      {0, "insignificant", Arg::kInsignificant, true},
      {0, "min", Arg::kMin, true},
      {0, "max", Arg::kMax, true},
      {0, "common-words", Arg::kCommonWords, true},
      {0, "no-common-words", Arg::kNoCommonWords, false},
      {'c', "count", Arg::kCount, false},
      {'h', "help", Arg::kHelp, false},
      {0, "version", Arg::kVersion, false},
  };

  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    const Spec* spec = nullptr;
    std::string name;
    std::optional<std::string_view> inlineValue;
    if (a[1] == '-') {
      const std::string_view body = a.substr(2);
      const std::size_t eq = body.find('=');
      const std::string_view key = body.substr(0, eq);
      if (eq != std::string_view::npos) inlineValue = body.substr(eq + 1);
      name = "--" + std::string(key);
      for (const Spec& s : kSpecs)
        if (s.longName == key) spec = &s;
      if (spec == nullptr) throw UsageError{"unrecognized option '" + name + "'"};
      if (!spec->takesValue && inlineValue)
        throw UsageError{"option '" + name + "' doesn't allow an argument"};
    } else {
      name = std::string(a.substr(0, 2));
      for (const Spec& s : kSpecs)
        if (s.shortName != 0 && s.shortName == a[1]) spec = &s;
      if (spec == nullptr) throw UsageError{"invalid option -- '" + std::string(1, a[1]) + "'"};
      if (a.size() > 2) {
        if (!spec->takesValue) throw UsageError{"invalid option '" + std::string(a) + "'"};
        inlineValue = a.substr(2);
      }
    }
    std::string_view value;
    if (spec->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        throw UsageError{"option '" + name + "' requires an argument"};
      }
    }
    switch (spec->arg) {
      case Arg::kString:
        o.texts.push_back({Source::kString, value});
        break;
      case Arg::kText:
        o.texts.push_back({Source::kText, value});
        break;
      case Arg::kNormal:
        o.normal = value;
        break;
      case Arg::kSignificant:
        o.significant = value;
        break;
      case Arg::kInsignificant:
        o.insignificant = value;
        break;
      case Arg::kMin:
        o.min = ParseInt16(name, value);
        break;
      case Arg::kMax:
        o.max = ParseInt16(name, value);
        break;
      case Arg::kCommonWords:
        o.commonWordsFile = value;
        break;
      case Arg::kNoCommonWords:
        o.noCommonWords = true;
        break;
      case Arg::kCount:
        o.count = true;
        break;
      case Arg::kHelp:
        o.help = true;
        break;
      case Arg::kVersion:
        o.version = true;
        break;
    }
  }
  return o;
}

// One word a line, LF or CRLF; a last line needs no line end.
TStringList ReadCommonWords(const std::string& fileName) {
  TFileStream stream(fileName);
  std::string text;
  char block[1 << 14];
  for (std::size_t n; (n = stream.Read(block, sizeof block)) != 0;) text.append(block, n);
  TStringList words;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (eol != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    words.Add(line);
  }
  return words;
}

void Configure(TLexmill& parser, const Options& o) {
  ApplyWordListConfig(parser);
  if (o.normal) parser.NormalCharacters = *o.normal;
  if (o.significant) parser.SignificantCharacters = *o.significant;
  if (o.insignificant) parser.InsignificantChars = *o.insignificant;
  if (o.min) parser.MIN_WORD_LENGTH = *o.min;
  if (o.max) parser.MAX_WORD_LENGTH = *o.max;
  if (o.commonWordsFile) parser.SetCommonWords(ReadCommonWords(std::string(*o.commonWordsFile)));
  if (o.noCommonWords) parser.CmnWrdsActive = false;
  parser.AfterLoad();
}

void Report(std::FILE* err, std::string_view message) {
  std::fprintf(err, "lexmill: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace

int Run(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err) {
  Options options;
  try {
    options = ParseArgs(args);
  } catch (const UsageError& e) {
    Report(err, e.message);
    std::fputs("Try 'lexmill --help' for more information.\n", err);
    return kUsageError;
  }
  if (options.help) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), out);
    return std::fflush(out) == 0 ? kSuccess : kSourceFailed;
  }
  if (options.version) {
    std::fputs("lexmill " LEXMILL_VERSION "\n", out);
    return std::fflush(out) == 0 ? kSuccess : kSourceFailed;
  }

  TLexmill parser;
  try {
    Configure(parser, options);
  } catch (const std::exception& e) {
    Report(err, e.what());
    return kSourceFailed;
  }

  std::vector<Source> sources = options.texts;
  for (std::string_view file : options.files) sources.push_back({Source::kFile, file});
  if (options.files.empty() && options.texts.empty()) sources.push_back({Source::kFile, "-"});

  Output output(out);
  std::uint64_t count = 0;
  int status = kSuccess;
  for (const Source& source : sources) {
    try {
      switch (source.kind) {
        case Source::kString:
          parser.LoadString(ShortString(source.value));
          break;
        case Source::kText:
          parser.LoadPChar(std::string(source.value).c_str());
          break;
        case Source::kFile:
          if (source.value == "-")
            parser.LoadStream(std::make_unique<TFileStream>(in, "(standard input)"));
          else
            parser.SetFileToParse(std::string(source.value));
          break;
      }
      for (;;) {
        const ShortString word = parser.NextWord();
        if (word.empty()) break;
        ++count;
        if (!options.count) output.Line(word.view());
      }
    } catch (const std::bad_alloc&) {
      Report(err, "Out of memory");
      status = kSourceFailed;
    } catch (const std::exception& e) {
      Report(err, e.what());
      status = kSourceFailed;
    }
  }
  if (options.count) output.Line(std::to_string(count));
  if (!output.Flush()) {
    Report(err, "write error");
    return kSourceFailed;
  }
  return status;
}

}  // namespace lexmill::cli
