// FrequencyTable: counts words, such as the batches ReadPackedWords gives,
// and hands them out the most frequent first.
//
//   #include <lexmill/frequency_table.h>
//
//   lexmill::FrequencyTable table;
//   std::uint8_t lengths[4096];
//   char text[65536 + lexmill::FrequencyTable::kTextPadding] = {};
//   for (std::size_t n; (n = parser.ReadPackedWords(lengths, 4096, text, 65536)) != 0;)
//     table.AddWords({lengths, n}, text);
//   table.Drain([](std::uint64_t count, std::string_view word) {
//     std::cout << count << '\t' << word << '\n';   // 3 cats, 2 chase, 2 dogs, ...
//   });
//
// Memory grows with the distinct words alone: each one's bytes once and at
// most 16 bytes more. A count holds up to 2^40 - 1; the words' bytes up to
// 8 GiB. Not thread-safe: one table per thread, or a lock around it.
#ifndef LEXMILL_FREQUENCY_TABLE_H_
#define LEXMILL_FREQUENCY_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace lexmill {

namespace detail {
class CountTable;
}  // namespace detail

class FrequencyTable {
 public:
  // Bytes after the text that AddWords may read, and ignores.
  static constexpr std::size_t kTextPadding = 16;

  FrequencyTable();
  ~FrequencyTable();
  // A table moved from is left empty, to count anew.
  FrequencyTable(FrequencyTable&& other) noexcept;
  FrequencyTable& operator=(FrequencyTable&& other) noexcept;

  // Counts the words whose bytes are back to back in `text`, their
  // lengths in `lengths`; the kTextPadding bytes after the last word must
  // be readable. Throws std::bad_alloc, and std::length_error when the
  // table is full, with the words before the one it failed at counted.
  void AddWords(std::span<const std::uint8_t> lengths, const char* text);

  // Adds `other`'s counts to this table's. Throws as AddWords does.
  void Absorb(const FrequencyTable& other);

  // The distinct words counted.
  std::size_t Distinct() const;

  // Hands every word with its count to `visit`: the most frequent first,
  // equal counts in ascending byte order. The table's last use: it is
  // left empty.
  void Drain(const std::function<void(std::uint64_t count, std::string_view word)>& visit);

  // Drain in two steps, for a caller that merges the orders of several
  // tables: Sort puts the words in Drain's order, the table's last use
  // but Next, and Next gives them one at a time (the word valid until the
  // next call), false after the last, leaving the table empty. Sort
  // throws std::bad_alloc.
  void Sort();
  bool Next(std::uint64_t& count, std::string_view& word);

  // Which of `parts` tables (up to 65536) each word goes to when the words
  // are split among several by hash, each word counted in one of them (so
  // that their orders, merged, are that of one table); every part's share
  // spreads over its own index as well as a whole table's would. The
  // words are as AddWords takes them; `part` gets one entry a word.
  static void PartsOf(std::span<const std::uint8_t> lengths, const char* text, std::size_t parts,
                      std::uint16_t* part);

 private:
  detail::CountTable& Table();

  std::unique_ptr<detail::CountTable> table_;  // none once moved from or drained
};

}  // namespace lexmill

#endif  // LEXMILL_FREQUENCY_TABLE_H_
