#include "modes.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "frequency_table.h"

namespace lexmill::cli {
namespace {

void CountWords(SourceReader& reader, FrequencyTable& table) {
  constexpr std::size_t kRecords = 4096;
  constexpr std::size_t kTextSize = std::size_t{1} << 16;
  const std::unique_ptr<WordRecord[]> records(new WordRecord[kRecords]);
  const std::unique_ptr<char[]> text(new char[kTextSize + FrequencyTable::kTextPadding]());
  reader.ReadAll([&](TLexmill& parser) {
    const std::size_t n = parser.ReadSpans(records.get(), kRecords, text.get(), kTextSize);
    table.AddWords(std::span<const WordRecord>(records.get(), n), text.get());
    return n != 0;
  });
}

void PrintNumber(Output& output, std::uint64_t n) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  output.Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

void PrintWords(SourceReader& reader, Output& output, bool lineBuffered) {
  if (lineBuffered) {
    reader.ReadAll([&output](TLexmill& parser) {
      const ShortString word = parser.NextWord();
      if (word.empty()) return false;
      output.Line(word.view());
      return true;
    });
    return;
  }
  reader.ReadAll([&output](TLexmill& parser) {
    std::size_t room;
    char* to = output.Room(TLexmill::kMinReadSize, room);
    const std::size_t n = parser.ReadWords(to, room);
    output.Commit(n);
    return n != 0;
  });
}

void PrintCount(SourceReader& reader, Output& output) {
  std::uint64_t count = 0;
  reader.ReadAll([&count](TLexmill& parser) {
    // Words go by the batch; the bar is looked at between batches.
    constexpr std::int64_t kBatch = std::int64_t{1} << 16;
    const std::int64_t n = parser.SkipWords(kBatch);
    count += static_cast<std::uint64_t>(n);
    return n != 0;
  });
  PrintNumber(output, count);
  output.Append("\n");
}

void PrintFrequencies(SourceReader& reader, Output& output) {
  FrequencyTable table;
  CountWords(reader, table);
  table.Drain([&output](std::uint64_t count, std::string_view word) {
    PrintNumber(output, count);
    output.Append("\t");
    output.Line(word);
  });
}

void PrintDistinctCount(SourceReader& reader, Output& output) {
  FrequencyTable table;
  CountWords(reader, table);
  PrintNumber(output, table.Distinct());
  output.Append("\n");
}

}  // namespace lexmill::cli
