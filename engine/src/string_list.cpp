#include "lexmill/string_list.h"

#include <algorithm>

namespace lexmill {
namespace {

constexpr std::size_t kMaxLength = 255;

unsigned char Fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

std::size_t FoldedHash(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325u ^ s.size();
  for (char c : s) h = (h ^ Fold(static_cast<unsigned char>(c))) * 0x100000001b3u;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

TStringList::TStringList(std::initializer_list<std::string_view> strings) {
  for (std::string_view s : strings) Add(s);
}

int TStringList::Add(std::string_view s) {
  strings_.emplace_back(s.substr(0, kMaxLength));
  IndexLast();
  return Count() - 1;
}

void TStringList::Clear() {
  strings_.clear();
  slots_.clear();
  indexed_ = 0;
}

void TStringList::Assign(const TStringList& other) {
  if (this == &other) return;
  strings_ = other.strings_;
  slots_ = other.slots_;
  indexed_ = other.indexed_;
}

int TStringList::IndexOf(std::string_view s) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = FoldedHash(s) & mask;; slot = (slot + 1) & mask) {
    const std::int32_t index = slots_[slot];
    if (index < 0) return -1;
    if (FoldedEqual(strings_[static_cast<std::size_t>(index)], s)) return index;
  }
}

// Indexes the newest string unless an equal one came before it.
void TStringList::IndexLast() {
  if ((indexed_ + 1) * 2 > slots_.size()) Rehash(std::max<std::size_t>(16, slots_.size() * 2));
  const auto index = static_cast<std::int32_t>(strings_.size() - 1);
  const std::string& s = strings_.back();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = FoldedHash(s) & mask;; slot = (slot + 1) & mask) {
    std::int32_t& entry = slots_[slot];
    if (entry < 0) {
      entry = index;
      ++indexed_;
      return;
    }
    if (FoldedEqual(strings_[static_cast<std::size_t>(entry)], s)) return;
  }
}

void TStringList::Rehash(std::size_t slotCount) {
  std::vector<std::int32_t> old = std::move(slots_);
  slots_.assign(slotCount, -1);
  const std::size_t mask = slotCount - 1;
  for (std::int32_t index : old) {
    if (index < 0) continue;
    std::size_t slot = FoldedHash(strings_[static_cast<std::size_t>(index)]) & mask;
    while (slots_[slot] >= 0) slot = (slot + 1) & mask;
    slots_[slot] = index;
  }
}

}  // namespace lexmill
