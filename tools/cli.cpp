#include "cli.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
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
      --progress           show a progress bar on standard error while a
                           file is read
      --no-progress        show no progress bar (default: a bar only when
                           standard error is a terminal and standard output
                           is not, or with -c)
  -h, --help               display this help and exit
      --version            output version information and exit

A SET lists bytes and ranges such as "a-z"; a dash that is not the middle of
a range stands for itself. Words come out with A-Z lowered; every other byte
is written as it is. Texts given with -s and -t are parsed first, in the
order given, then each FILE.

Exit status: 0 on success, 1 if a source could not be read or standard output
could not be written, 2 on a usage error. When the reader of standard output
goes away (lexmill FILE | head), lexmill stops quietly with the status it
had so far.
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

  // Room for the engine to write words into, at least kMinReadSize bytes,
  // of which Commit takes what it wrote.
  char* Room(std::size_t& size) {
    if (kCapacity - used_ < TLexmill::kMinReadSize) Flush();
    size = kCapacity - used_;
    return data_.get() + used_;
  }
  void Commit(std::size_t bytes) { used_ += bytes; }

  // False once a write has failed.
  bool Flush() {
    Write(data_.get(), used_);
    used_ = 0;
    if (ok_ && std::fflush(file_) != 0) Fail();
    return ok_;
  }

  bool Failed() const { return !ok_; }
  // The errno of the failed write; EPIPE when the reader has gone.
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 18;

  void Write(const char* bytes, std::size_t count) {
    if (ok_ && count != 0 && std::fwrite(bytes, 1, count, file_) != count) Fail();
  }

  void Fail() {
    ok_ = false;
    error_ = errno;
  }

  std::FILE* file_;
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  bool ok_ = true;
  int error_ = 0;
};

// A pipe holds 64 KiB by default: the reader is woken for every quarter of
// an output block. Where the system allows, it holds a whole block.
void WidenPipe(std::FILE* file) {
#ifdef F_SETPIPE_SZ
  struct stat st {};
  const int fd = ::fileno(file);
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
    ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // a refusal leaves the pipe as it was
#else
  (void)file;
#endif
}

// One line on standard error: the source's name, a bar and its percentage,
// redrawn over itself after a carriage return.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* err) : err_(err), width_(LineWidth(err)) {}

  void Start(std::string_view name) {
    name_ = name;
    Draw(0);
    drawn_ = std::chrono::steady_clock::now();
  }

  // Redraws only when the percentage has changed, and then at most every
  // kInterval so that the terminal does not slow a fast read; 100 is always
  // drawn, so that a finished source shows as finished.
  void Update(int percent) {
    if (percent == shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (percent < 100 && now - drawn_ < kInterval) return;
    Draw(percent);
    drawn_ = now;
  }

  // Leaves the line empty, for the next bar or a message.
  void Clear() {
    if (shown_ < 0) return;
    line_.assign(1, '\r');
    line_.append(width_, ' ');
    line_ += '\r';
    Put();
    shown_ = -1;
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{100};
  static constexpr std::size_t kMaxBarWidth = 40;
  static constexpr std::size_t kFrameWidth = 8;  // " [", "] " and "100%"

  // The terminal's width less one column, so that a full line never wraps.
  static std::size_t LineWidth(std::FILE* err) {
    winsize size{};
    if (::ioctl(::fileno(err), TIOCGWINSZ, &size) == 0 && size.ws_col >= 40)
      return std::size_t{size.ws_col} - 1;
    return 79;
  }

  void Draw(int percent) {
    const std::size_t barWidth = std::min(kMaxBarWidth, width_ / 2);
    const std::size_t nameWidth = width_ - barWidth - kFrameWidth;
    line_.assign(1, '\r');
    if (name_.size() <= nameWidth) {
      line_ += name_;
      line_.append(nameWidth - name_.size(), ' ');
    } else {
      // The end of a long path tells more than its start.
      line_ += "...";
      line_.append(name_, name_.size() - (nameWidth - 3));
    }
    const std::size_t filled = barWidth * static_cast<std::size_t>(percent) / 100;
    line_ += " [";
    line_.append(filled, '#');
    line_.append(barWidth - filled, '.');
    line_ += "] ";
    char digits[8];
    const int n = std::snprintf(digits, sizeof digits, "%3d%%", percent);
    line_.append(digits, static_cast<std::size_t>(n));
    Put();
    shown_ = percent;
  }

  void Put() { std::fwrite(line_.data(), 1, line_.size(), err_); }

  std::FILE* err_;
  std::size_t width_;
  std::string name_;
  std::string line_;
  int shown_ = -1;
  std::chrono::steady_clock::time_point drawn_;
};

constexpr std::string_view kStdinName = "(standard input)";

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
  std::optional<bool> progress;  // unset: decided by where the streams go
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
    kProgress,
    kNoProgress,
    kHelp,
    kVersion
  };
  struct OptionInfo {
    char shortName;
    std::string_view longName;
    Arg arg;
    bool takesValue;
  };
  static constexpr OptionInfo kOptions[] = {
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
      {0, "progress", Arg::kProgress, false},
      {0, "no-progress", Arg::kNoProgress, false},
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
    const OptionInfo* option = nullptr;
    std::string name;
    std::optional<std::string_view> inlineValue;
    if (a[1] == '-') {
      const std::string_view body = a.substr(2);
      const std::size_t eq = body.find('=');
      const std::string_view key = body.substr(0, eq);
      if (eq != std::string_view::npos) inlineValue = body.substr(eq + 1);
      name = "--" + std::string(key);
      for (const OptionInfo& s : kOptions)
        if (s.longName == key) option = &s;
      if (option == nullptr) throw UsageError{"unrecognized option '" + name + "'"};
      if (!option->takesValue && inlineValue)
        throw UsageError{"option '" + name + "' doesn't allow an argument"};
    } else {
      name = std::string(a.substr(0, 2));
      for (const OptionInfo& s : kOptions)
        if (s.shortName != 0 && s.shortName == a[1]) option = &s;
      if (option == nullptr) throw UsageError{"invalid option -- '" + std::string(1, a[1]) + "'"};
      if (a.size() > 2) {
        if (!option->takesValue) throw UsageError{"invalid option '" + std::string(a) + "'"};
        inlineValue = a.substr(2);
      }
    }
    std::string_view value;
    if (option->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        throw UsageError{"option '" + name + "' requires an argument"};
      }
    }
    switch (option->arg) {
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
      case Arg::kProgress:
        o.progress = true;
        break;
      case Arg::kNoProgress:
        o.progress = false;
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

// A bar is worth drawing only where a person watches standard error, and
// would garble words written to the same terminal.
bool ShowsProgress(const Options& o, std::FILE* out, std::FILE* err) {
  if (o.progress) return *o.progress;
  return ::isatty(::fileno(err)) == 1 && (o.count || ::isatty(::fileno(out)) != 1);
}

// Whether the source's size is known, which the percentage needs: a pipe's
// is not.
bool HasKnownSize(std::string_view file, std::FILE* in) {
  if (file == "-") {
    struct stat st {};
    return ::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode);
  }
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(file), ec);
}

std::string SourceName(const Source& source) {
  switch (source.kind) {
    case Source::kString:
      return "the -s text";
    case Source::kText:
      return "the -t text";
    case Source::kFile:
      break;
  }
  return source.value == "-" ? std::string(kStdinName) : std::string(source.value);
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

  if (!options.count) WidenPipe(out);
  Output output(out);
  std::optional<ProgressBar> bar;
  if (ShowsProgress(options, out, err)) bar.emplace(err);
  std::uint64_t count = 0;
  int status = kSuccess;
  for (const Source& source : sources) {
    if (output.Failed()) break;
    const bool barred = bar && source.kind == Source::kFile && HasKnownSize(source.value, in);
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
            parser.LoadStream(std::make_unique<TFileStream>(in, std::string(kStdinName)));
          else
            parser.SetFileToParse(std::string(source.value));
          break;
      }
      if (barred) bar->Start(SourceName(source));
      // Words go by the batch; the bar is looked at between batches.
      constexpr std::int64_t kCountBatch = std::int64_t{1} << 16;
      for (;;) {
        if (options.count) {
          const std::int64_t n = parser.SkipWords(kCountBatch);
          if (n == 0) break;
          count += static_cast<std::uint64_t>(n);
        } else {
          std::size_t room;
          char* to = output.Room(room);
          if (output.Failed()) break;
          const std::size_t n = parser.ReadWords(to, room);
          if (n == 0) break;
          output.Commit(n);
        }
        if (barred) bar->Update(parser.PercentDone());
      }
      if (barred) {
        if (!output.Failed()) bar->Update(parser.PercentDone());
        bar->Clear();
      }
    } catch (const std::bad_alloc&) {
      if (bar) bar->Clear();
      Report(err, "Out of memory reading " + SourceName(source));
      status = kSourceFailed;
    } catch (const std::exception& e) {
      if (bar) bar->Clear();
      Report(err, e.what());
      status = kSourceFailed;
    }
  }
  if (options.count && !output.Failed()) output.Line(std::to_string(count));
  if (!output.Flush()) {
    // The reader has gone: nothing is wrong with the words, and nobody is
    // left to read about it.
    if (output.Error() == EPIPE) return status;
    Report(err, "Cannot write standard output: " + std::string(std::strerror(output.Error())));
    return kSourceFailed;
  }
  return status;
}

}  // namespace lexmill::cli
