// The table behind FrequencyTable (lexmill/frequency_table.h).
#ifndef LEXMILL_SRC_COUNT_TABLE_H_
#define LEXMILL_SRC_COUNT_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "mapped_bytes.h"

namespace lexmill::detail {

// Counts words in memory that grows with the distinct words alone: each
// one's bytes once, in one arena of pages, behind a 10-byte header (its
// chain link, its count and its length) and at most one byte of padding,
// found through a chained hash index of 2.5 to 5 bytes a word. At most 16
// bytes of bookkeeping a distinct word, then, while the index grows and
// while the words are sorted too (in place of the index, 4 bytes a word
// and one more for each word of the count most words share).
// A count holds up to 2^40 - 1; the arena up to 8 GiB.
class CountTable {
 public:
  // Bytes after the text that AddWords may read, and ignores.
  static constexpr std::size_t kTextPadding = 16;

  CountTable();
  // A table moved from is left empty, to count anew.
  CountTable(CountTable&& other) noexcept;
  CountTable& operator=(CountTable&& other) noexcept;

  // Counts the words whose bytes are back to back in `text`, their
  // lengths in `lengths`, as ReadPackedWords gives them; the kTextPadding
  // bytes after the last word must be readable. Throws std::bad_alloc, and
  // std::length_error when the arena is full, with the words before the
  // one it failed at counted.
  void AddWords(std::span<const std::uint8_t> lengths, const char* text);

  // Adds `other`'s counts to this table's. Throws as AddWords does.
  void Absorb(const CountTable& other);

  std::size_t Distinct() const { return distinct_; }

  // Which of `parts` tables each word goes to when words are split among
  // tables by hash: by the bits of its hash that no index of fewer than
  // 2^32 buckets uses, so that each table spreads its share over all of
  // its own. The words as AddWords takes them.
  static void PartsOf(std::span<const std::uint8_t> lengths, const char* text, std::size_t parts,
                      std::uint16_t* part);

  // Hands every word with its count to `visit`: the most frequent first,
  // equal counts in ascending byte order. The table's last use: its index
  // makes way for the order.
  void Drain(const std::function<void(std::uint64_t count, std::string_view word)>& visit);

  // Drain in two steps, for a caller that merges several tables' orders:
  // Sort puts the words in that order (the table's last use but Next),
  // and Next gives them one at a time, false after the last.
  void Sort();
  bool Next(std::uint64_t& count, std::string_view& word);

 private:
  // An entry's place: 2-byte units from the arena's start, 0 for none.
  using Ref = std::uint32_t;

  struct Probe;

  // The probe's word, with kTextPadding readable bytes after it, seen
  // `times` more times.
  void Count(const Probe& probe, std::uint64_t times = 1);
  // Count's path for a word not held yet.
  void Insert(const Probe& probe, std::uint64_t times);
  std::uint8_t* At(Ref ref) const;
  Ref Allocate(std::size_t bytes);
  void Rebuild(std::size_t buckets);
  template <typename Visit>
  void ForEachEntry(Visit visit) const;
  void SortByWord(Ref* first, Ref* last, std::size_t depth, std::uint8_t* bytes) const;

  // One arena: an entry's place is its offset alone, with no address of
  // a part of it to load first, twice a word.
  MappedBytes arena_;
  Ref next_ = 1;  // the next free unit; unit 0 stands for none
  std::unique_ptr<Ref[]> heads_;
  std::size_t mask_ = 0;  // buckets - 1
  std::size_t distinct_ = 0;

  // The order Sort made: the places of the words, and where each count's
  // run of them starts, the most frequent first, with one more start at
  // the end; Next's place in it.
  struct CountRun {
    std::uint64_t count;
    std::size_t start;
  };
  std::vector<Ref> order_;
  std::vector<CountRun> runs_;
  std::size_t run_ = 0;
  std::size_t orderAt_ = 0;
};

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_COUNT_TABLE_H_
