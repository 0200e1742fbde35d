/*
 * Forwards the counting to a CountTable held by pointer; null after a move, a Drain or the end of
 * Next, it stands for an empty table, which Table() makes anew when words are next added.
 */
#include "lexmill/frequency_table.h"

#include <utility>

#include "count_table.h"

namespace lexmill {

static_assert(FrequencyTable::kTextPadding == detail::CountTable::kTextPadding);

FrequencyTable::FrequencyTable() : table_(std::make_unique<detail::CountTable>()) {}
// Defaulted here, where CountTable is complete, as deleting it through the unique_ptr requires.
FrequencyTable::~FrequencyTable() = default;
FrequencyTable::FrequencyTable(FrequencyTable&& other) noexcept = default;
FrequencyTable& FrequencyTable::operator=(FrequencyTable&& other) noexcept = default;

detail::CountTable& FrequencyTable::Table() {
  if (!table_) table_ = std::make_unique<detail::CountTable>();
  return *table_;
}

void FrequencyTable::AddWords(std::span<const std::uint8_t> lengths, const char* text) {
  Table().AddWords(lengths, text);
}

void FrequencyTable::Absorb(const FrequencyTable& other) {
  if (other.table_) Table().Absorb(*other.table_);
}

std::size_t FrequencyTable::Distinct() const {
  return table_ ? table_->Distinct() : 0;
}

void FrequencyTable::Drain(
    const std::function<void(std::uint64_t count, std::string_view word)>& visit) {
  if (!table_) return;
  // Taken out first, so that the memory goes on return or when visit throws, and visit finds this
  // table empty.
  const std::unique_ptr<detail::CountTable> table = std::move(table_);
  table->Drain(visit);
}

void FrequencyTable::Sort() {
  Table().Sort();
}

bool FrequencyTable::Next(std::uint64_t& count, std::string_view& word) {
  // Sort must come first: without an order this ends at once and drops the counts. The end also
  // frees the bytes that earlier words view.
  if (table_ && table_->Next(count, word)) return true;
  table_.reset();
  return false;
}

void FrequencyTable::PartsOf(std::span<const std::uint8_t> lengths, const char* text,
                             std::size_t parts, std::uint16_t* part) {
  detail::CountTable::PartsOf(lengths, text, parts, part);
}

}  // namespace lexmill
