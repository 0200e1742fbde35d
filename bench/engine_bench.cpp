// NextWord over a real text, by default the dictionary text of Debian's
// dict-gcide package (bench/text.sh makes it). The text's path comes from
// LEXMILL_BENCH_TEXT.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lexmill/lexmill.h"
#include "lexmill/wordlist_config.h"

namespace {

const char* TextPath() {
  const char* path = std::getenv("LEXMILL_BENCH_TEXT");
  return path != nullptr ? path : "build/gcide.txt";
}

const std::string& Text() {
  static const std::string text = [] {
    std::ifstream file(TextPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }();
  return text;
}

void Configure(lexmill::TLexmill& parser, bool commonWords,
               lexmill::TEncoding encoding = lexmill::TEncoding::kBytes) {
  lexmill::ApplyWordListConfig(parser);
  parser.CmnWrdsActive = commonWords;
  parser.Encoding = encoding;
  parser.AfterLoad();
}

// Loads the text with `load`, then `take` takes all of its words and says
// how many `unit`s it took (words, or bytes written), counted per second.
template <typename Load, typename Take>
void Measure(benchmark::State& state, Load load, Take take, const char* unit = "words/s") {
  const std::string& text = Text();
  if (text.empty()) {
    state.SkipWithError("no text: set LEXMILL_BENCH_TEXT (bench/text.sh makes one)");
    return;
  }
  double taken = 0;
  for (auto _ : state) {
    load();
    taken += static_cast<double>(take());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters[unit] = benchmark::Counter(taken, benchmark::Counter::kIsRate);
}

std::size_t NextWords(lexmill::TLexmill& parser) {
  std::size_t words = 0;
  while (!parser.NextWord().empty()) ++words;
  return words;
}

void BM_NextWordFromMemory(benchmark::State& state) {
  lexmill::TLexmill parser;
  Configure(parser, state.range(0) != 0);
  Measure(
      state, [&] { parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(Text())); },
      [&] { return NextWords(parser); });
}
BENCHMARK(BM_NextWordFromMemory)->ArgName("common")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same words in bulk: counted, and written out as lines.
void BM_SkipWordsFromMemory(benchmark::State& state) {
  lexmill::TLexmill parser;
  Configure(parser, state.range(0) != 0);
  Measure(
      state, [&] { parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(Text())); },
      [&] {
        std::int64_t words = 0;
        for (std::int64_t n; (n = parser.SkipWords(1 << 16)) > 0;) words += n;
        return words;
      });
}
BENCHMARK(BM_SkipWordsFromMemory)->ArgName("common")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ReadWordsFromMemory(benchmark::State& state) {
  lexmill::TLexmill parser;
  Configure(parser, true);
  std::vector<char> out(std::size_t{1} << 18);
  Measure(
      state, [&] { parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(Text())); },
      [&] {
        std::size_t bytes = 0;
        for (std::size_t n; (n = parser.ReadWords(out.data(), out.size())) > 0;) bytes += n;
        benchmark::DoNotOptimize(out.data());
        return bytes;
      },
      "out bytes/s");
}
BENCHMARK(BM_ReadWordsFromMemory)->Unit(benchmark::kMillisecond);

// The same words by a bulk call that fills an array of slots, a slot a
// word, and back-to-back bytes.
template <typename Slot,
          std::size_t (lexmill::TLexmill::*Read)(Slot*, std::size_t, char*, std::size_t)>
void MeasureBulk(benchmark::State& state) {
  lexmill::TLexmill parser;
  Configure(parser, true);
  std::vector<Slot> slots(std::size_t{1} << 12);
  std::vector<char> text(std::size_t{1} << 16);
  Measure(
      state, [&] { parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(Text())); },
      [&] {
        std::size_t words = 0;
        for (std::size_t n;
             (n = (parser.*Read)(slots.data(), slots.size(), text.data(), text.size())) > 0;)
          words += n;
        benchmark::DoNotOptimize(slots.data());
        return words;
      });
}

// With their spans, as records.
void BM_ReadSpansFromMemory(benchmark::State& state) {
  MeasureBulk<lexmill::WordRecord, &lexmill::TLexmill::ReadSpans>(state);
}
BENCHMARK(BM_ReadSpansFromMemory)->Unit(benchmark::kMillisecond);

// Without their spans, as lengths.
void BM_ReadPackedWordsFromMemory(benchmark::State& state) {
  MeasureBulk<std::uint8_t, &lexmill::TLexmill::ReadPackedWords>(state);
}
BENCHMARK(BM_ReadPackedWordsFromMemory)->Unit(benchmark::kMillisecond);

// The UTF-8 mode beside the byte mode over the same text (bench/utf8_text.sh
// makes texts in three scripts): the words counted, and written out.
lexmill::TEncoding EncodingOf(benchmark::State& state) {
  return state.range(0) != 0 ? lexmill::TEncoding::kUtf8 : lexmill::TEncoding::kBytes;
}

void BM_SkipWordsByEncoding(benchmark::State& state) {
  lexmill::TLexmill parser;
  Configure(parser, true, EncodingOf(state));
  Measure(
      state, [&] { parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(Text())); },
      [&] {
        std::int64_t words = 0;
        for (std::int64_t n; (n = parser.SkipWords(1 << 16)) > 0;) words += n;
        return words;
      });
}
BENCHMARK(BM_SkipWordsByEncoding)->ArgName("utf8")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadWordsByEncoding(benchmark::State& state) {
  lexmill::TLexmill parser;
  Configure(parser, true, EncodingOf(state));
  std::vector<char> out(std::size_t{1} << 18);
  Measure(
      state, [&] { parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(Text())); },
      [&] {
        std::size_t bytes = 0;
        for (std::size_t n; (n = parser.ReadWords(out.data(), out.size())) > 0;) bytes += n;
        benchmark::DoNotOptimize(out.data());
        return bytes;
      },
      "out bytes/s");
}
BENCHMARK(BM_ReadWordsByEncoding)->ArgName("utf8")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NextWordFromFile(benchmark::State& state) {
  lexmill::TLexmill parser;
  Configure(parser, true);
  Measure(
      state, [&] { parser.SetFileToParse(TextPath()); }, [&] { return NextWords(parser); });
}
BENCHMARK(BM_NextWordFromFile)->Unit(benchmark::kMillisecond);

// A common-word list of a million entries, a tenth of them repeated in
// another case, built by the first word after it is set.
void BM_BuildCommonWords(benchmark::State& state) {
  lexmill::TStringList list;
  const auto entries = static_cast<int>(state.range(0));
  for (int i = 0; i < entries; ++i)
    list.Add(i % 10 == 9 ? "WORD" + std::to_string(i / 2) : "word" + std::to_string(i));
  lexmill::TLexmill parser;
  Configure(parser, true);
  for (auto _ : state) {
    parser.SetCommonWords(list);
    parser.LoadString("word1 other");
    benchmark::DoNotOptimize(parser.NextWord());
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildCommonWords)->ArgName("entries")->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
