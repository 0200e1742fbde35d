// The table behind --freq alone, over the words of a real text taken once
// into memory: counting them, and handing them out in their order. The
// text's path comes from LEXMILL_BENCH_TEXT (bench/text.sh makes one).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lexmill/error.h"
#include "lexmill/frequency_table.h"
#include "lexmill/lexmill.h"
#include "lexmill/wordlist_config.h"

namespace {

// The text's words as the command's --freq takes them: in batches of
// lengths, each batch's bytes back to back in one text.
struct Words {
  std::vector<std::vector<std::uint8_t>> batches;
  std::vector<std::string> texts;
  std::size_t count = 0;
};

// No words when the text cannot be read: the benchmarks then say so.
const Words& TextWords() {
  static const Words words = [] {
    const char* path = std::getenv("LEXMILL_BENCH_TEXT");
    lexmill::TLexmill parser;
    lexmill::ApplyWordListConfig(parser);
    parser.AfterLoad();
    Words taken;
    try {
      parser.SetFileToParse(path != nullptr ? path : "build/gcide.txt");
    } catch (const lexmill::Exception& e) {
      std::cerr << "frequency_bench: " << e.what() << "\n";
      return taken;
    }
    constexpr std::size_t kWords = 4096, kText = std::size_t{1} << 16;
    std::vector<std::uint8_t> lengths(kWords);
    std::string text(kText, '\0');
    for (std::size_t n;
         (n = parser.ReadPackedWords(lengths.data(), kWords, text.data(), kText)) > 0;) {
      taken.batches.emplace_back(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(n));
      std::size_t bytes = 0;
      for (std::size_t i = 0; i < n; ++i) bytes += lengths[i];
      taken.texts.push_back(text.substr(0, bytes));
      taken.texts.back().append(lexmill::FrequencyTable::kTextPadding, '\0');
      taken.count += n;
    }
    return taken;
  }();
  return words;
}

void CountAll(lexmill::FrequencyTable& table, const Words& words) {
  for (std::size_t b = 0; b < words.batches.size(); ++b)
    table.AddWords(words.batches[b], words.texts[b].data());
}

// Whether there are words to count; says why not if not.
bool HaveWords(benchmark::State& state) {
  if (TextWords().count != 0) return true;
  state.SkipWithError("no words: set LEXMILL_BENCH_TEXT (bench/text.sh makes one)");
  return false;
}

void BM_CountWords(benchmark::State& state) {
  const Words& words = TextWords();
  if (!HaveWords(state)) return;
  for (auto _ : state) {
    lexmill::FrequencyTable table;
    CountAll(table, words);
    benchmark::DoNotOptimize(table.Distinct());
    state.PauseTiming();  // the table's release is no part of the counting
    table = {};
    state.ResumeTiming();
  }
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(words.count),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountWords)->Unit(benchmark::kMillisecond);

// The same counting with every entry in the first level of cache: one
// batch's words, about 1,500 distinct, counted again and again, as many
// words as the whole text has. What BM_CountWords takes beyond this is
// the wait for memory.
void BM_CountWordsInCache(benchmark::State& state) {
  const Words& words = TextWords();
  if (!HaveWords(state)) return;
  const std::size_t batch = words.batches.size() / 2;
  for (auto _ : state) {
    lexmill::FrequencyTable table;
    for (std::size_t b = 0; b < words.batches.size(); ++b)
      table.AddWords(words.batches[batch], words.texts[batch].data());
    benchmark::DoNotOptimize(table.Distinct());
  }
  state.counters["words/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(words.batches[batch].size()) *
          static_cast<double>(words.batches.size()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountWordsInCache)->Unit(benchmark::kMillisecond);

void BM_DrainWords(benchmark::State& state) {
  const Words& words = TextWords();
  if (!HaveWords(state)) return;
  std::size_t distinct = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lexmill::FrequencyTable table;
    CountAll(table, words);
    distinct = table.Distinct();
    state.ResumeTiming();
    std::uint64_t sum = 0;
    table.Drain([&sum](std::uint64_t count, std::string_view word) { sum += count + word.size(); });
    benchmark::DoNotOptimize(sum);
  }
  state.counters["distinct"] = static_cast<double>(distinct);
}
BENCHMARK(BM_DrainWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
