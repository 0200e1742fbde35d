#include "differential.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string_view>
#include <vector>

#include "lexmill/lexmill.h"
#include "lexmill/wordlist_config.h"
#include "support.h"

namespace lexmill_fuzz {
namespace {

using lexmill::TLexmill;
using lexmill_test::Config;
using lexmill_test::Escaped;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> input) : input_(input) {}

  std::uint8_t Byte() { return at_ < input_.size() ? input_[at_++] : 0; }
  std::uint16_t Word() {
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::string Bytes(std::size_t count) {
    const std::size_t n = std::min(count, input_.size() - at_);
    std::string bytes(reinterpret_cast<const char*>(input_.data() + at_), n);
    at_ += n;
    return bytes;
  }
  std::string Rest() { return Bytes(input_.size() - at_); }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t at_ = 0;
};

enum Flags : std::uint8_t {
  kCommonActive = 1,
  kWordListCommonWords = 2,
  kSizeMask = 12,
  kSizeUnknown = 4,
  kSizeFromInput = 8,
  kSizeOneMore = 12,
  kSwitchAfterOneWord = 16,
  kReadFails = 32,
};

constexpr const char* kStreamName = "fuzz stream";

struct Case {
  Config config;
  std::size_t blockSize;
  std::int64_t streamSize;
  bool switchAfterOneWord;
  std::size_t failOnRead;          // this read and every later one of the failing stream fail
  std::vector<std::size_t> reads;  // most bytes each read delivers, in turn; empty: no limit
  std::string text;
};

Case Decode(std::span<const std::uint8_t> input) {
  Reader in(input);
  Case c;
  const std::uint8_t flags = in.Byte();
  c.config.commonActive = (flags & kCommonActive) != 0;
  c.switchAfterOneWord = (flags & kSwitchAfterOneWord) != 0;
  c.config.min = static_cast<std::int16_t>(in.Word());
  c.config.max = static_cast<std::int16_t>(in.Word());
  c.blockSize = 1 + in.Word() % 300u;
  c.config.normal = in.Bytes(in.Byte() % 16u);
  c.config.significant = in.Bytes(in.Byte() % 16u);
  c.config.insignificant = in.Bytes(in.Byte() % 16u);
  if ((flags & kWordListCommonWords) != 0) {
    c.config.commonWords.assign(lexmill::kWordListCommonWords.begin(),
                                lexmill::kWordListCommonWords.end());
  } else {
    for (unsigned n = in.Byte() % 5u; n > 0; --n)
      c.config.commonWords.push_back(in.Bytes(in.Byte() % 9u));
  }
  for (unsigned n = in.Byte() % 8u; n > 0; --n) c.reads.push_back(1u + in.Byte());
  const std::uint8_t sizeByte = (flags & kSizeMask) == kSizeFromInput ? in.Byte() : 0;
  c.failOnRead = (flags & kReadFails) != 0 ? 1u + in.Byte() : 0;
  c.text = in.Rest();
  const auto exact = static_cast<std::int64_t>(c.text.size());
  switch (flags & kSizeMask) {
    case kSizeUnknown:
      c.streamSize = -1;
      break;
    case kSizeFromInput:
      c.streamSize = sizeByte;
      break;
    case kSizeOneMore:
      c.streamSize = exact + 1;
      break;
    default:
      c.streamSize = exact;
      break;
  }
  return c;
}

// What a ScriptedStream did; outlives the stream, which the parser owns.
struct StreamLog {
  std::size_t reads = 0;
  std::size_t delivered = 0;
};

// Delivers the text in the short reads the input asks for, and claims the
// size it asks for: neither may change the words. From read `failOn` on
// (0: never) it fails as a file does that cannot be read.
class ScriptedStream final : public lexmill::TStream {
 public:
  ScriptedStream(const Case& c, std::size_t failOn, StreamLog& log)
      : case_(c), failOn_(failOn), log_(log) {}

  std::int64_t Size() const override { return case_.streamSize; }
  std::size_t Read(void* buffer, std::size_t count) override {
    if (++log_.reads == failOn_ || (failOn_ != 0 && log_.reads > failOn_))
      throw lexmill::EReadError(kStreamName);
    std::size_t n = std::min(count, case_.text.size() - log_.delivered);
    if (!case_.reads.empty()) n = std::min(n, case_.reads[(log_.reads - 1) % case_.reads.size()]);
    std::memcpy(buffer, case_.text.data() + log_.delivered, n);
    log_.delivered += n;
    return n;
  }

 private:
  const Case& case_;
  std::size_t failOn_;
  StreamLog& log_;
};

// One in-memory file for the whole run, rewritten for each input, so that
// the file source reads through TFileStream without touching a disk.
std::string FileHolding(const std::string& bytes) {
  static const int fd = memfd_create("lexmill-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) throw std::runtime_error("no in-memory file");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) throw std::runtime_error("cannot write the in-memory file");
    done += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string Shown(const std::vector<std::string>& words) {
  std::string shown = "[";
  for (const std::string& w : words) shown += " \"" + Escaped(w) + "\"";
  return shown + " ]";
}

// Takes words until the end, or until `stopAfter` words, checking that
// progress stays within 0..100, never goes down and is 100 at the end.
std::optional<std::string> Take(TLexmill& parser, std::size_t limit, std::size_t stopAfter,
                                std::vector<std::string>& words) {
  int last = parser.PercentDone();
  if (last < 0 || last > 100) return "progress " + std::to_string(last) + " after the load";
  while (words.size() < stopAfter) {
    const lexmill::ShortString w = parser.NextWord();
    const int now = parser.PercentDone();
    if (now < last || now > 100)
      return "progress went from " + std::to_string(last) + " to " + std::to_string(now);
    last = now;
    if (w.empty()) {
      if (now != 100) return "progress " + std::to_string(now) + " at the end";
      return std::nullopt;
    }
    words.push_back(w.str());
    if (words.size() > limit) return "more words than bytes: the source never ends";
  }
  return std::nullopt;
}

std::optional<std::string> CheckSources(const Case& c, const std::vector<std::string>& model) {
  StreamLog log;
  struct Source {
    const char* name;
    std::function<void(TLexmill&)> load;
  };
  std::vector<Source> sources = {
      {"stream",
       [&](TLexmill& p) {
         log = StreamLog{};
         p.LoadStream(std::make_unique<ScriptedStream>(c, 0, log));
       }},
      {"file", [&](TLexmill& p) { p.SetFileToParse(FileHolding(c.text)); }},
  };
  if (c.text.size() <= lexmill::ShortString::kCapacity)
    sources.push_back({"string", [&](TLexmill& p) { p.LoadString(std::string_view(c.text)); }});
  if (c.text.find('\0') == std::string::npos)
    sources.push_back({"text", [&](TLexmill& p) { p.LoadPChar(c.text.c_str()); }});

  // One parser reads every source in turn, so that each load must also
  // leave nothing of the previous source behind.
  TLexmill parser;
  parser.SetBlockSize(c.blockSize);
  lexmill_test::Configure(parser, c.config);
  const std::size_t limit = c.text.size() + 1;
  const std::vector<std::string> expectedFirst(model.begin(),
                                               model.begin() + (model.empty() ? 0 : 1));
  for (const Source& source : sources) {
    if (c.switchAfterOneWord) {
      source.load(parser);
      std::vector<std::string> first;
      if (auto fault = Take(parser, limit, 1, first))
        return std::string(source.name) + ": " + *fault;
      if (first != expectedFirst)
        return std::string(source.name) + ": first word " + Shown(first) + ", the model's " +
               Shown(expectedFirst);
    }
    source.load(parser);
    std::vector<std::string> words;
    if (auto fault = Take(parser, limit, SIZE_MAX, words))
      return std::string(source.name) + ": " + *fault;
    if (words != model)
      return std::string(source.name) + ": words " + Shown(words) + ", the model's " + Shown(model);
  }
  return std::nullopt;
}

// A stream that fails part way: every word that the bytes delivered
// before the failure decide comes out, then the stream's error; a failure
// never passes for the end of the source.
std::optional<std::string> CheckFailingStream(const Case& c,
                                              const std::vector<lexmill_test::ModelWord>& model) {
  TLexmill parser;
  parser.SetBlockSize(c.blockSize);
  lexmill_test::Configure(parser, c.config);
  StreamLog log;
  std::vector<std::string> words;
  std::string error;
  try {
    parser.LoadStream(std::make_unique<ScriptedStream>(c, c.failOnRead, log));
    if (auto fault = Take(parser, c.text.size() + 1, SIZE_MAX, words))
      return "failing stream: " + *fault;
  } catch (const lexmill::EReadError& e) {
    error = e.what();
  }
  const bool failed = log.reads >= c.failOnRead;
  std::vector<std::string> decided;
  for (const lexmill_test::ModelWord& w : model)
    if (!failed || w.decidedAt < log.delivered) decided.push_back(w.text);
  if (error != (failed ? std::string("Cannot read file ") + kStreamName : ""))
    return "failing stream: error \"" + error + "\" after " + std::to_string(log.reads) + " reads";
  if (words != decided)
    return "failing stream: words " + Shown(words) + " before the error, the model decides " +
           Shown(decided) + " in the " + std::to_string(log.delivered) + " bytes delivered";
  return std::nullopt;
}

// The cursor under the scanner gives every byte of the stream, then the
// closing NUL, then the end.
std::optional<std::string> CheckCursor(const Case& c) {
  TLexmill parser;
  parser.SetBlockSize(c.blockSize);
  StreamLog log;
  parser.LoadStream(std::make_unique<ScriptedStream>(c, 0, log));
  const std::string expected = c.text + '\0';
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (!parser.NextChar()) return "cursor: the end after " + std::to_string(k) + " steps";
    if (parser.CurrentChar() != static_cast<std::uint8_t>(expected[k]))
      return "cursor: step " + std::to_string(k + 1) + " gives byte " +
             std::to_string(parser.CurrentChar());
  }
  if (parser.NextChar() || parser.NextChar()) return "cursor: no end after the closing NUL";
  return std::nullopt;
}

using Spanned = std::vector<lexmill_test::SpannedWord>;

std::string Shown(const Spanned& words) {
  std::ostringstream os;
  os << '[';
  for (const lexmill_test::SpannedWord& w : words) os << ' ' << w;
  os << " ]";
  return os.str();
}

// Appends the words with their spans, by NextWord and LastSpan when
// `records` is 0, else by ReadSpans that many at a time.
std::optional<std::string> TakeSpans(TLexmill& parser, std::size_t records, std::size_t limit,
                                     Spanned& words) {
  std::vector<lexmill::WordRecord> batch(records);
  std::vector<char> text(TLexmill::kMinReadSize + 16 * records);
  for (std::size_t taken = 0;; ++taken) {
    if (taken > limit) return "more words than bytes: the source never ends";
    if (records == 0) {
      const lexmill::ShortString w = parser.NextWord();
      if (w.empty()) return std::nullopt;
      words.push_back({w.str(), parser.LastSpan()});
      continue;
    }
    const std::size_t n = parser.ReadSpans(batch.data(), batch.size(), text.data(), text.size());
    if (n == 0) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i)
      words.push_back({std::string(text.data() + batch[i].offset, batch[i].length), batch[i].span});
  }
}

// Spans: the model's, by NextWord and in bulk, and the raw bytes of each
// make that word alone. Ranges: the text cut at points drawn from the
// input, each range read from the file (which seeks back) or from the
// scripted stream (which cannot), give the whole text's words in order.
std::optional<std::string> CheckSpansAndRanges(const Case& c, const Spanned& model) {
  for (const lexmill_test::SpannedWord& w : model) {
    const auto start = static_cast<std::size_t>(w.span.start);
    const std::string raw = c.text.substr(start, static_cast<std::size_t>(w.span.end) - start);
    if (lexmill_test::ModelTexts(raw, c.config) != std::vector<std::string>{w.text})
      return "the model's span of \"" + Escaped(w.text) + "\" holds \"" + Escaped(raw) + "\"";
  }
  const std::size_t limit = c.text.size() + 1;
  const std::string path = FileHolding(c.text);
  TLexmill parser;
  parser.SetBlockSize(c.blockSize);
  lexmill_test::Configure(parser, c.config);
  for (const std::size_t records : {std::size_t{0}, std::size_t{1} + c.blockSize % 5}) {
    parser.SetFileToParse(path);
    Spanned words;
    if (auto fault = TakeSpans(parser, records, limit, words)) return "spans: " + *fault;
    if (words != model)
      return "spans, " + std::to_string(records) + " records: " + Shown(words) + ", the model's " +
             Shown(model);
  }

  std::mt19937_64 random(std::hash<std::string>{}(c.text) ^ c.blockSize);
  std::vector<std::int64_t> cuts{0, static_cast<std::int64_t>(c.text.size())};
  for (std::size_t n = random() % 6; n > 0; --n)
    cuts.push_back(static_cast<std::int64_t>(random() % (c.text.size() + 1)));
  std::sort(cuts.begin(), cuts.end());
  Spanned words;
  std::string ranges;
  std::vector<StreamLog> logs(cuts.size());  // each outlives its stream
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const bool fromFile = random() % 2 == 0;
    ranges += " [" + std::to_string(cuts[i]) + ", " + std::to_string(cuts[i + 1]) + ")" +
              (fromFile ? " file" : " stream");
    if (fromFile) {
      parser.SetFileToParse(path, cuts[i], cuts[i + 1]);
    } else {
      parser.LoadStream(std::make_unique<ScriptedStream>(c, 0, logs[i]), cuts[i], cuts[i + 1]);
    }
    if (auto fault = TakeSpans(parser, random() % 3, limit, words)) return "ranges: " + *fault;
    if (parser.PercentDone() != 100) return "ranges:" + ranges + ": progress below 100 at the end";
  }
  if (words != model)
    return "ranges" + ranges + ": " + Shown(words) + ", the model's " + Shown(model);
  return std::nullopt;
}

std::string Describe(const Case& c) {
  std::ostringstream os;
  os << c.config << ", block " << c.blockSize << ", stream size " << c.streamSize << ", reads [";
  for (const std::size_t r : c.reads) os << ' ' << r;
  os << " ]" << (c.switchAfterOneWord ? ", each source loaded twice" : "");
  if (c.failOnRead != 0) os << ", read " << c.failOnRead << " fails";
  os << ", text of " << c.text.size() << " bytes \"" << Escaped(c.text.substr(0, 400)) << "\"";
  return os.str();
}

}  // namespace

std::optional<std::string> CheckInput(std::span<const std::uint8_t> input) {
  const Case c = Decode(input);
  std::optional<std::string> fault;
  try {
    const std::vector<lexmill_test::ModelWord> model = lexmill_test::ModelWords(c.text, c.config);
    std::vector<std::string> texts;
    for (const lexmill_test::ModelWord& w : model) texts.push_back(w.text);
    fault = CheckSources(c, texts);
    if (!fault) fault = CheckCursor(c);
    if (!fault) fault = CheckSpansAndRanges(c, lexmill_test::ModelSpans(c.text, c.config));
    if (!fault && c.failOnRead != 0) fault = CheckFailingStream(c, model);
  } catch (const std::exception& e) {
    fault = std::string("raised: ") + e.what();
  }
  if (fault) *fault += "\n  with " + Describe(c);
  return fault;
}

}  // namespace lexmill_fuzz
