/*
 * Checks one fuzz input against the byte mode's model. CheckInput decodes the bytes to a case,
 * computes the model's words once and runs the checks in a fixed order, stopping at the first that
 * returns a description. Each check sets up its own parser and loads it from scripted streams, the
 * shared in-memory file or the text itself. A std::exception from engine or model becomes a
 * description too, and the case is appended to whatever fault is returned.
 */
#include "differential.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "fuzz_case.h"
#include "lexmill/lexmill.h"
#include "support.h"

namespace lexmill_fuzz {
namespace {

using lexmill::TLexmill;
using lexmill_test::Config;
using lexmill_test::Escaped;

std::optional<std::string> CheckSources(const Case& c, const std::vector<std::string>& model) {
  StreamLog log;
  struct Source {
    const char* name;
    std::function<void(TLexmill&)> load;
  };
  std::vector<Source> sources = {
      {"stream",
       [&](TLexmill& p) {
         // The log doubles as the stream's read position, so a second load with the old log would
         // start where the first stopped.
         log = StreamLog{};
         p.LoadStream(std::make_unique<ScriptedStream>(c, 0, log));
       }},
      {"file", [&](TLexmill& p) { p.SetFileToParse(FileHolding(c.text)); }},
  };
  if (c.text.size() <= lexmill::ShortString::kCapacity)
    sources.push_back({"string", [&](TLexmill& p) { p.LoadString(std::string_view(c.text)); }});
  // LoadPChar gets a pointer and no length, so a NUL inside the text would cut it short and lose
  // words the model has.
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
    // The source is dropped after one word and loaded again, so bytes still buffered from the
    // first load would show as wrong words in the second.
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
  // The failing read is counted before it throws, so with failOnRead 3 a failure leaves reads at
  // 3. A parser that reaches the end in 2 reads never meets it, and must then give every word and
  // no error.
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
    // The cursor starts before the first byte, so each step moves first and reads after; an empty
    // text still takes one step, to the NUL.
    if (!parser.NextChar()) return "cursor: the end after " + std::to_string(k) + " steps";
    if (parser.CurrentChar() != static_cast<std::uint8_t>(expected[k]))
      return "cursor: step " + std::to_string(k + 1) + " gives byte " +
             std::to_string(parser.CurrentChar());
  }
  if (parser.NextChar() || parser.NextChar()) return "cursor: no end after the closing NUL";
  return std::nullopt;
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
  // With 0 the words come by NextWord, with the other value by ReadSpans, 1 to 5 at a time: a
  // block size of 13 gives 4.
  for (const std::size_t records : {std::size_t{0}, std::size_t{1} + c.blockSize % 5}) {
    parser.SetFileToParse(path);
    Spanned words;
    if (auto fault = TakeSpans(parser, records, limit, words)) return "spans: " + *fault;
    if (words != model)
      return "spans, " + std::to_string(records) + " records: " + Shown(words) + ", the model's " +
             Shown(model);
  }

  // The seed comes from the case alone, so a replayed input draws the same cuts as long as
  // std::hash gives the same value.
  std::mt19937_64 random(std::hash<std::string>{}(c.text) ^ c.blockSize);
  // Both ends are cuts, so the ranges cover the text without gaps. Equal cuts are kept: 0, 4, 4,
  // 10 gives [0, 4), [4, 4) and [4, 10).
  std::vector<std::int64_t> cuts{0, static_cast<std::int64_t>(c.text.size())};
  for (std::size_t n = random() % 6; n > 0; --n)
    cuts.push_back(static_cast<std::int64_t>(random() % (c.text.size() + 1)));
  std::sort(cuts.begin(), cuts.end());
  Spanned words;
  std::string ranges;
  // One log for each range, as every stream must start at byte 0; sized once, because the streams
  // keep references into the vector.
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
    // TakeSpans does not look at progress, so it is checked here; a range that stops short of the
    // text's end must reach 100 as well.
    if (parser.PercentDone() != 100) return "ranges:" + ranges + ": progress below 100 at the end";
  }
  // The words pile up over all ranges, so one that straddles a cut must come from exactly one of
  // them: lost or doubled, it shows here.
  if (words != model)
    return "ranges" + ranges + ": " + Shown(words) + ", the model's " + Shown(model);
  return std::nullopt;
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
    // A failOnRead of 0 means no failure, but the check would take it for one, since reads >= 0
    // holds for any count.
    if (!fault && c.failOnRead != 0) fault = CheckFailingStream(c, model);
  } catch (const std::exception& e) {
    fault = std::string("raised: ") + e.what();
  }
  if (fault) *fault += "\n  with " + Describe(c);
  return fault;
}

}  // namespace lexmill_fuzz
