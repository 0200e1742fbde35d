#include "modes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "decimal.h"
#include "lexmill/frequency_table.h"

namespace lexmill::cli {
namespace {

// Bytes past a word that its readers may read: FrequencyTable's lookups,
// and PutSpan's copy of a short word. A batch's text has them after its
// last word, a short string's storage after any short word it holds.
constexpr std::size_t kWordPadding = FrequencyTable::kTextPadding;
static_assert(kWordPadding <= ShortString::kCapacity);

// A line of --offsets after its source's name, the fixed copy of a short
// word included.
constexpr std::size_t kSpanLineBytes =
    2 * (kMostDecimalDigits + 1) + ShortString::kCapacity + kWordPadding + 1;

// A batch of words and a slot each, as a bulk call gives them: records
// with their spans (ReadSpans), or lengths alone (ReadPackedWords) for the
// modes that want no spans.
template <typename Slot>
class WordBatch {
 public:
  WordBatch() : slots_(new Slot[kSlots]), text_(new char[kTextSize + kWordPadding]()) {}

  // The next slots of `parser`'s source; none once it is exhausted.
  std::span<const Slot> Read(TLexmill& parser) {
    if constexpr (std::is_same_v<Slot, WordRecord>)
      return {slots_.get(), parser.ReadSpans(slots_.get(), kSlots, text_.get(), kTextSize)};
    else
      return {slots_.get(), parser.ReadPackedWords(slots_.get(), kSlots, text_.get(), kTextSize)};
  }
  const char* Text() const { return text_.get(); }
  std::string_view Word(const WordRecord& record) const {
    return {text_.get() + record.offset, record.length};
  }

 private:
  static constexpr std::size_t kSlots = 4096;
  static constexpr std::size_t kTextSize = std::size_t{1} << 16;
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<char[]> text_;  // with kWordPadding bytes after the last word
};
using SpanBatch = WordBatch<WordRecord>;
using PackedBatch = WordBatch<std::uint8_t>;

void CountWords(SourceReader& reader, FrequencyTable& table) {
  PackedBatch batch;
  reader.ReadAll([&](TLexmill& parser, const Source&) {
    const std::span<const std::uint8_t> lengths = batch.Read(parser);
    table.AddWords(lengths, batch.Text());
    return !lengths.empty();
  });
}

void PrintNumber(Output& output, std::uint64_t n) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  output.Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// START<TAB>END<TAB>WORD, after `prefix`, at `at`; returns the end.
// `word` has kWordPadding readable bytes after it. `decimal` writes the
// offsets: the one that wrote the spans before, whose digits these mostly
// share.
char* PutSpan(char* at, std::string_view prefix, WordSpan span, std::string_view word,
              RisingDecimal& decimal) {
  at = std::copy(prefix.begin(), prefix.end(), at);
  at = decimal.Put(at, static_cast<std::uint64_t>(span.start));
  *at++ = '\t';
  at = decimal.Put(at, static_cast<std::uint64_t>(span.end));
  *at++ = '\t';
  // Most words are short: one fixed copy, of which the line keeps the
  // word's bytes, costs less than a copy of the word's own length.
  if (word.size() <= kWordPadding)
    std::memcpy(at, word.data(), kWordPadding);
  else
    std::memcpy(at, word.data(), word.size());
  at += word.size();
  *at++ = '\n';
  return at;
}

// COUNT<TAB>WORD, the table's words in its order, each line straight into
// the output block.
void PrintCounts(FrequencyTable& table, Output& output) {
  constexpr std::size_t kLongest = kMostDecimalDigits + 1 + ShortString::kCapacity + 1;
  table.Drain([&output](std::uint64_t count, std::string_view word) {
    std::size_t room;
    char* const line = output.Room(kLongest, room);
    char* at = PutDecimal(line, count);
    *at++ = '\t';
    at = std::copy(word.begin(), word.end(), at);
    *at++ = '\n';
    output.Commit(static_cast<std::size_t>(at - line));
  });
}

// The lines of `records` straight into the output block, a block's room
// asked for at a time rather than a line's.
void PrintSpans(Output& output, std::string_view prefix, std::span<const WordRecord> records,
                const SpanBatch& batch, RisingDecimal& decimal) {
  const std::size_t longest = prefix.size() + kSpanLineBytes;
  std::size_t room;
  char* begin = output.Room(longest, room);
  char* at = begin;
  for (const WordRecord& record : records) {
    if (begin + room - at < static_cast<std::ptrdiff_t>(longest)) {
      output.Commit(static_cast<std::size_t>(at - begin));
      at = begin = output.Room(longest, room);
    }
    at = PutSpan(at, prefix, record.span, batch.Word(record), decimal);
  }
  output.Commit(static_cast<std::size_t>(at - begin));
}

// A piece's words as --freq keeps them until its job counts them: their
// bytes back to back as ReadPackedWords gives them, each batch's with one copy,
// and each one's length in a byte.
void KeepWords(TLexmill& parser, Piece& piece) {
  // One a job's thread, as the parser is: a piece of a small file costs
  // no buffers of its own.
  thread_local PackedBatch batch;
  for (std::span<const std::uint8_t> lengths; !(lengths = batch.Read(parser)).empty();) {
    std::size_t bytes = 0;
    for (const std::uint8_t length : lengths) bytes += length;
    piece.text.append(batch.Text(), bytes);
    piece.lengths.append(reinterpret_cast<const char*>(lengths.data()), lengths.size());
  }
}

// The words that KeepWords kept, also those of a piece that failed.
void CountKeptWords(Piece& piece, FrequencyTable& table) {
  piece.text.append(kWordPadding, '\0');
  table.AddWords(
      {reinterpret_cast<const std::uint8_t*>(piece.lengths.data()), piece.lengths.size()},
      piece.text.data());
}

// The words of every piece counted in one table a job, then the tables
// added into the first: the counts do not depend on the order.
FrequencyTable CountWords(JobRunner& runner) {
  std::vector<FrequencyTable> tables(runner.Jobs());
  runner.Run({.read = KeepWords,
              .settle =
                  [&tables](std::size_t job, Piece& piece) {
                    CountKeptWords(piece, tables[job]);
                    piece.text = std::string();
                    piece.lengths = std::string();
                  },
              .merge = [](Piece&) {}});
  // Added in pairs, each round's pairs at once: the tables of 8 jobs take
  // 3 rounds rather than 7 additions one after another, each a pass over
  // the distinct words. A table added goes at once.
  for (std::size_t step = 1; step < tables.size(); step *= 2) {
    std::vector<std::exception_ptr> errors(tables.size());
    {
      std::vector<std::jthread> adders;
      for (std::size_t j = 0; j + step < tables.size(); j += 2 * step) {
        adders.emplace_back([&tables, &errors, j, step] {
          try {
            tables[j].Absorb(tables[j + step]);
            tables[j + step] = FrequencyTable();
          } catch (...) {
            errors[j] = std::current_exception();
          }
        });
      }
    }
    for (const std::exception_ptr& error : errors)
      if (error) std::rethrow_exception(error);
  }
  return std::move(tables.front());
}

}  // namespace

void PrintWords(SourceReader& reader, Output& output, bool lineBuffered) {
  if (lineBuffered) {
    reader.ReadAll([&output](TLexmill& parser, const Source&) {
      const ShortString word = parser.NextWord();
      if (word.empty()) return false;
      output.Line(word.view());
      return true;
    });
    return;
  }
  reader.ReadAll([&output](TLexmill& parser, const Source&) {
    std::size_t room;
    char* to = output.Room(TLexmill::kMinReadSize, room);
    const std::size_t n = parser.ReadWords(to, room);
    output.Commit(n);
    return n != 0;
  });
}

void PrintCount(SourceReader& reader, Output& output) {
  std::uint64_t count = 0;
  reader.ReadAll([&count](TLexmill& parser, const Source&) {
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
  PrintCounts(table, output);
}

void PrintDistinctCount(SourceReader& reader, Output& output) {
  FrequencyTable table;
  CountWords(reader, table);
  PrintNumber(output, table.Distinct());
  output.Append("\n");
}

void PrintOffsets(SourceReader& reader, Output& output, bool lineBuffered, bool named) {
  const auto prefix = [named](const Source& source) {
    return named ? SourceName(source) + '\t' : std::string();
  };
  if (lineBuffered) {
    RisingDecimal decimal;
    reader.ReadAll([&](TLexmill& parser, const Source& source) {
      const ShortString word = parser.NextWord();
      if (word.empty()) return false;
      const std::string name = prefix(source);
      std::size_t room;
      char* line = output.Room(name.size() + kSpanLineBytes, room);
      output.Commit(static_cast<std::size_t>(
          PutSpan(line, name, parser.LastSpan(), word.view(), decimal) - line));
      return true;
    });
    return;
  }
  SpanBatch batch;
  RisingDecimal decimal;
  reader.ReadAll([&](TLexmill& parser, const Source& source) {
    const std::span<const WordRecord> records = batch.Read(parser);
    PrintSpans(output, prefix(source), records, batch, decimal);
    return !records.empty();
  });
}

void PrintWords(JobRunner& runner, Output& output) {
  runner.Run({.read =
                  [](TLexmill& parser, Piece& piece) {
                    // A job's words go through its own block, so that a
                    // small piece holds only the bytes of its words.
                    constexpr std::size_t kStep = std::size_t{1} << 16;
                    thread_local const std::unique_ptr<char[]> block(new char[kStep]);
                    for (std::size_t n; (n = parser.ReadWords(block.get(), kStep)) != 0;)
                      piece.text.append(block.get(), n);
                  },
              .settle = nullptr,
              .merge = [&output](Piece& piece) { output.Write(piece.text); }});
}

void PrintCount(JobRunner& runner, Output& output) {
  std::uint64_t count = 0;
  runner.Run({.read =
                  [](TLexmill& parser, Piece& piece) {
                    constexpr std::int64_t kBatch = std::int64_t{1} << 16;
                    for (std::int64_t n; (n = parser.SkipWords(kBatch)) != 0;)
                      piece.count += static_cast<std::uint64_t>(n);
                  },
              .settle = nullptr,
              .merge = [&count](Piece& piece) { count += piece.count; }});
  PrintNumber(output, count);
  output.Append("\n");
}

void PrintFrequencies(JobRunner& runner, Output& output) {
  FrequencyTable table = CountWords(runner);
  PrintCounts(table, output);
}

void PrintDistinctCount(JobRunner& runner, Output& output) {
  const FrequencyTable table = CountWords(runner);
  PrintNumber(output, table.Distinct());
  output.Append("\n");
}

void PrintOffsets(JobRunner& runner, Output& output, bool named) {
  runner.Run(
      {.read =
           [named](TLexmill& parser, Piece& piece) {
             const std::string prefix = named ? SourceName(*piece.source) + '\t' : std::string();
             const std::size_t longest = prefix.size() + kSpanLineBytes;
             thread_local SpanBatch batch;  // one a job's thread, as in KeepWords
             RisingDecimal decimal;
             for (std::span<const WordRecord> records; !(records = batch.Read(parser)).empty();) {
               const std::size_t old = piece.text.size();
               piece.text.resize(old + records.size() * longest);
               char* at = piece.text.data() + old;
               for (const WordRecord& record : records) {
                 // A chunk of standard input is parsed on its own.
                 const WordSpan span{record.span.start + piece.base, record.span.end + piece.base};
                 at = PutSpan(at, prefix, span, batch.Word(record), decimal);
               }
               piece.text.resize(static_cast<std::size_t>(at - piece.text.data()));
             }
           },
       .settle = nullptr,
       .merge = [&output](Piece& piece) { output.Write(piece.text); }});
}

}  // namespace lexmill::cli
