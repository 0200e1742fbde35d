// The UTF-8 mode's differential check: the lists of the input read in the
// mode's syntax, its text as UTF-8, ill-formed or not, and every source,
// reader and range partition of it must give the words, the spans and the
// count of ill-formed sequences of the model in tests/engine/utf8_model.h.
// Every word the engine gives must be valid UTF-8, in NFC and folded; and
// where text and lists are ASCII, the byte mode must give the same words.
//
//   cmake --preset fuzz -DLEXMILL_UTF8_ENGINE_TESTS=ON
//   cmake --build --preset fuzz --target lexmill_fuzz_utf8
//   mkdir -p build/corpus_utf8 && cp tests/fuzz/corpus_utf8/* build/corpus_utf8/
//   build/fuzz/tests/fuzz/lexmill_fuzz_utf8 -dict=tests/fuzz/utf8.dict -max_len=4096
//       -jobs=4 -workers=4 -max_total_time=600 build/corpus_utf8      (one line)
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "differential.h"
#include "fuzz_case.h"
#include "lexmill/lexmill.h"
#include "support.h"
#include "utf8_model.h"
#include "utf8_support.h"

namespace lexmill_fuzz {
namespace {

using lexmill::TLexmill;
using lexmill_test::Escaped;
using lexmill_test::Utf8Config;
using lexmill_test::Utf8IllFormed;

std::string Described(const Utf8IllFormed& found) {
  return std::to_string(found.count) + " ill-formed, the first at " + std::to_string(found.first);
}

// What the engine says of the ill-formed sequences, against the model's.
std::optional<std::string> CheckIllFormed(const TLexmill& parser, const Utf8IllFormed& expected) {
  const Utf8IllFormed found = lexmill_test::IllFormedOf(parser);
  if (found == expected) return std::nullopt;
  return Described(found) + ", the model's " + Described(expected);
}

// The forms every word of the mode has, whatever the model says.
std::optional<std::string> CheckForms(const Words& words, bool strip) {
  for (const std::string& w : words) {
    const char* fault = !lexmill_test::IsValidUtf8(w)                  ? "not valid UTF-8"
                        : w.size() > lexmill::ShortString::kCapacity   ? "over 255 bytes"
                        : !lexmill_test::IsNfc(w)                      ? "not in NFC"
                        : !lexmill_test::IsFolded(w)                   ? "not folded"
                        : strip && lexmill_test::HasNonspacingMarks(w) ? "with a nonspacing mark"
                                                                       : nullptr;
    if (fault != nullptr) return "the word \"" + Escaped(w) + "\" is " + fault;
  }
  return std::nullopt;
}

std::optional<std::string> CheckSources(const Case& c, const Utf8Config& config, const Words& model,
                                        TLexmill& parser) {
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
  // leave nothing of the previous source behind, its count included.
  const std::size_t limit = c.text.size() + 1;
  const Words expectedFirst(model.begin(), model.begin() + (model.empty() ? 0 : 1));
  const Utf8IllFormed illFormed = lexmill_test::ModelIllFormed(c.text);
  for (const Source& source : sources) {
    const std::string name = source.name;
    if (c.switchAfterOneWord) {
      source.load(parser);
      Words first;
      if (auto fault = Take(parser, limit, 1, first)) return name + ": " + *fault;
      if (first != expectedFirst)
        return name + ": first word " + Shown(first) + ", the model's " + Shown(expectedFirst);
    }
    source.load(parser);
    Words words;
    if (auto fault = Take(parser, limit, SIZE_MAX, words)) return name + ": " + *fault;
    if (auto fault = CheckForms(words, config.stripDiacritics)) return name + ": " + *fault;
    if (words != model) return name + ": words " + Shown(words) + ", the model's " + Shown(model);
    if (auto fault = CheckIllFormed(parser, illFormed)) return name + ": " + *fault;
  }

  // The packed words, as --freq takes them, from the file.
  parser.SetFileToParse(FileHolding(c.text));
  std::uint8_t lengths[7];
  std::vector<char> text(TLexmill::kMinReadSize + 20);
  Words packed;
  for (std::size_t calls = 0; calls <= limit; ++calls) {
    const std::size_t n =
        parser.ReadPackedWords(lengths, std::size(lengths), text.data(), text.size());
    if (n == 0) break;
    for (std::size_t i = 0, at = 0; i < n; at += lengths[i++])
      packed.emplace_back(text.data() + at, lengths[i]);
  }
  if (packed != model) return "packed words " + Shown(packed) + ", the model's " + Shown(model);
  return CheckIllFormed(parser, illFormed);
}

// A stream that fails part way: every word that the bytes delivered
// before the failure decide comes out, then the stream's error.
std::optional<std::string> CheckFailingStream(const Case& c,
                                              const std::vector<lexmill_test::ModelWord>& model,
                                              TLexmill& parser) {
  StreamLog log;
  Words words;
  std::string error;
  try {
    parser.LoadStream(std::make_unique<ScriptedStream>(c, c.failOnRead, log));
    if (auto fault = Take(parser, c.text.size() + 1, SIZE_MAX, words))
      return "failing stream: " + *fault;
  } catch (const lexmill::EReadError& e) {
    error = e.what();
  }
  const bool failed = log.reads >= c.failOnRead;
  Words decided;
  for (const lexmill_test::ModelWord& w : model)
    if (!failed || w.decidedAt < log.delivered) decided.push_back(w.text);
  if (error != (failed ? std::string("Cannot read file ") + kStreamName : ""))
    return "failing stream: error \"" + error + "\" after " + std::to_string(log.reads) + " reads";
  if (words != decided)
    return "failing stream: words " + Shown(words) + " before the error, the model decides " +
           Shown(decided) + " in the " + std::to_string(log.delivered) + " bytes delivered";
  return std::nullopt;
}

// Spans: the model's, by NextWord and in bulk, and the raw bytes of each
// make that word alone. Ranges: the text cut at points drawn from the
// input, inside characters as often as not, each range read from the
// file (which seeks back) or the scripted stream (which cannot), give the
// whole text's words in order, and each counts the ill-formed sequences
// that begin in it.
std::optional<std::string> CheckSpansAndRanges(const Case& c, const Utf8Config& config,
                                               const Spanned& model, TLexmill& parser) {
  for (const lexmill_test::SpannedWord& w : model) {
    const auto start = static_cast<std::size_t>(w.span.start);
    const std::string raw = c.text.substr(start, static_cast<std::size_t>(w.span.end) - start);
    if (lexmill_test::Utf8ModelTexts(raw, config) != Words{w.text})
      return "the model's span of \"" + Escaped(w.text) + "\" holds \"" + Escaped(raw) + "\"";
  }
  const std::size_t limit = c.text.size() + 1;
  const std::string path = FileHolding(c.text);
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
    if (auto fault =
            CheckIllFormed(parser, lexmill_test::ModelIllFormed(c.text, cuts[i], cuts[i + 1])))
      return "ranges:" + ranges + ": " + *fault;
  }
  if (words != model)
    return "ranges" + ranges + ": " + Shown(words) + ", the model's " + Shown(model);
  return std::nullopt;
}

bool PlainAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char b) { return b != '\\' && (b & 0x80) == 0; });
}

// Where both modes read the input alike (ASCII text, ASCII lists and
// common words, no backslash in a list), they give the same words.
std::optional<std::string> CheckAsciiAgreement(const Case& c, const Utf8Config& config,
                                               const Spanned& model) {
  const auto ascii = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char b) { return (b & 0x80) == 0; });
  };
  if (!ascii(c.text) || !PlainAscii(config.normal) || !PlainAscii(config.significant) ||
      !PlainAscii(config.insignificant) ||
      !std::all_of(config.commonWords.begin(), config.commonWords.end(), ascii))
    return std::nullopt;
  const Spanned bytes = lexmill_test::ModelSpans(c.text, config);
  if (bytes != model)
    return "on ASCII, the UTF-8 model " + Shown(model) + ", the byte mode's " + Shown(bytes);
  TLexmill parser;
  parser.SetBlockSize(c.blockSize);
  lexmill_test::Configure(parser, config);
  parser.SetFileToParse(FileHolding(c.text));
  Spanned words;
  if (auto fault = TakeSpans(parser, 0, c.text.size() + 1, words)) return "bytes: " + *fault;
  if (words != model)
    return "on ASCII, the byte mode " + Shown(words) + ", the UTF-8 mode's " + Shown(model);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckInput(std::span<const std::uint8_t> input) {
  const Case c = Decode(input);
  Utf8Config config;
  static_cast<lexmill_test::Config&>(config) = c.config;
  config.stripDiacritics = c.stripDiacritics;
  std::optional<std::string> fault;
  try {
    const std::vector<lexmill_test::ModelWord> model = lexmill_test::Utf8ModelWords(c.text, config);
    Words texts;
    for (const lexmill_test::ModelWord& w : model) texts.push_back(w.text);
    const Spanned spans = lexmill_test::Utf8ModelSpans(c.text, config);
    fault = CheckForms(texts, config.stripDiacritics);
    if (fault) *fault = "the model: " + *fault;
    // One parser for all the checks, each load a new source for it: the
    // mode's tables are built once an input.
    TLexmill parser;
    parser.SetBlockSize(c.blockSize);
    lexmill_test::ConfigureUtf8(parser, config);
    if (!fault) fault = CheckSources(c, config, texts, parser);
    if (!fault) fault = CheckSpansAndRanges(c, config, spans, parser);
    if (!fault) fault = CheckAsciiAgreement(c, config, spans);
    if (!fault && c.failOnRead != 0) fault = CheckFailingStream(c, model, parser);
  } catch (const std::exception& e) {
    fault = std::string("raised: ") + e.what();
  }
  if (fault) *fault += "\n  with " + Describe(c) + " in the UTF-8 mode";
  return fault;
}

}  // namespace lexmill_fuzz
