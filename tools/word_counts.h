// The counts of --freq: one table a part, the words split among the parts
// by a hash of their bytes, each word counted in one of them, so that no
// table is ever merged into another and the memory is one table's
// however many jobs count; their orders are merged as the lines are
// written. One part for one job; one a job for several, which count
// into any part under its lock.
#ifndef LEXMILL_TOOLS_WORD_COUNTS_H_
#define LEXMILL_TOOLS_WORD_COUNTS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "lexmill/frequency_table.h"
#include "pieces.h"

namespace lexmill::cli {

class WordCounts {
 public:
  // `spareBytes`: the most room of words counted that Count keeps for a
  // later Keep.
  WordCounts(std::size_t parts, std::size_t spareBytes);

  std::size_t Parts() const { return parts_.size(); }

  // What a reader splits its batches among the parts with, kept by the
  // reader from one batch to the next.
  struct Split {
    std::vector<PackedWords> parts;
    std::vector<std::uint16_t> partOf;
    std::vector<std::size_t> bytes, words;
    std::vector<char*> textAt, lengthAt;
  };

  // Counts the words whose bytes are back to back in `text` (with
  // FrequencyTable::kTextPadding readable bytes after them), their lengths
  // in `lengths`. Any thread. Throws as FrequencyTable::AddWords does.
  void Count(std::span<const std::uint8_t> lengths, const char* text, Split& split);
  // Keeps the same words in `kept`, a PackedWords a part, to count later;
  // an empty `kept` takes the room of words counted before, if any is kept.
  void Keep(std::span<const std::uint8_t> lengths, const char* text, std::vector<PackedWords>& kept,
            Split& split);
  // Counts what Keep kept, and keeps its room for a later Keep, within
  // the spare bytes.
  void Count(std::vector<PackedWords>& kept);

  std::size_t Distinct() const;
  // Every word with its count, the most frequent first, equal counts in
  // ascending byte order, as one table drains; the tables' last use.
  // Throws std::bad_alloc.
  void Drain(const std::function<void(std::uint64_t count, std::string_view word)>& visit);

 private:
  struct Part {
    std::mutex lock;
    FrequencyTable table;
  };
  void CountParts(std::vector<PackedWords>& words);

  std::vector<std::unique_ptr<Part>> parts_;
  // The room of pieces' words once counted. A piece's words are counted
  // soon after they are kept, and the next piece's would otherwise take
  // the same memory afresh: the allocator gives the freed room back to
  // the system, and every page of the new room is a fault.
  std::mutex spareLock_;
  std::vector<std::vector<PackedWords>> spare_;
  std::size_t spareBytes_ = 0;
  const std::size_t mostSpareBytes_;
};

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_WORD_COUNTS_H_
