#include "modes.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frequency_table.h"

namespace lexmill::cli {
namespace {

std::uint8_t Lower(std::uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

// A byte that no word of `parser` can hold, to separate the words that
// ReadWords writes: one that no normal or significant byte becomes once
// lowered. None when every byte can be in a word.
std::optional<char> SeparatorOutsideWords(const TLexmill& parser) {
  std::array<bool, 256> inWords{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (parser.InNormalSet(byte) || parser.InSignificantSet(byte)) inWords[Lower(byte)] = true;
  }
  if (!inWords['\n']) return '\n';
  for (unsigned c = 0; c < 256; ++c)
    if (!inWords[c]) return static_cast<char>(c);
  return std::nullopt;
}

void CountWords(SourceReader& reader, FrequencyTable& table) {
  const std::optional<char> separator = SeparatorOutsideWords(reader.Parser());
  if (!separator) {
    reader.ReadAll([&table](TLexmill& parser) {
      const ShortString word = parser.NextWord();
      if (word.empty()) return false;
      table.Add(word.view());
      return true;
    });
    return;
  }
  constexpr std::size_t kBlockSize = std::size_t{1} << 16;
  const std::unique_ptr<char[]> block(new char[kBlockSize + FrequencyTable::kBlockPadding]());
  reader.ReadAll([&](TLexmill& parser) {
    const std::size_t n = parser.ReadWords(block.get(), kBlockSize, *separator);
    table.AddWords(std::string_view(block.get(), n), *separator);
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
