/*
 * Keeps a list of strings packed end to end in one byte buffer, with the end position of each, and
 * shares that storage between copies until one changes. Copying and Assign hand over the same
 * pointer; Add goes through Own, which first gives the list storage of its own, and Clear swaps in
 * a fresh one. A null strings_ is what a move leaves behind and counts as empty.
 */
#include "lexmill/string_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common_word_set.h"
#include "filter.h"
#include "list_strings.h"

namespace lexmill {
namespace {

// Compares byte by byte through LowerAscii; the casts keep bytes above 127 from turning negative
// where char is signed.
bool FoldedEqual(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return detail::LowerAscii(static_cast<std::uint8_t>(x)) ==
           detail::LowerAscii(static_cast<std::uint8_t>(y));
  });
}

}  // namespace

TStringList::TStringList() : strings_(std::make_shared<Strings>()) {}

TStringList::TStringList(std::initializer_list<std::string_view> strings) : TStringList() {
  for (std::string_view s : strings) Add(s);
}

TStringList::TStringList(const TStringList& other) : strings_(other.strings_) {}

TStringList::TStringList(TStringList&& other) noexcept
    : strings_(std::exchange(other.strings_, nullptr)), changes_(other.changes_) {
  ++other.changes_;
}

TStringList& TStringList::operator=(const TStringList& other) {
  if (this != &other) Assign(other);
  return *this;
}

TStringList& TStringList::operator=(TStringList&& other) noexcept {
  if (this != &other) {
    strings_ = std::exchange(other.strings_, nullptr);
    ++changes_;
    ++other.changes_;
  }
  return *this;
}

TStringList::~TStringList() = default;

// A list moved from holds no strings until it next changes; shared ones are
// copied before a change, and compiled sets dropped.
TStringList::Strings& TStringList::Own() {
  if (!strings_)
    strings_ = std::make_shared<Strings>();
  else if (strings_.use_count() > 1)
    strings_ = std::make_shared<Strings>(*strings_);
  else
    for (auto& set : strings_->compiled) set.reset();
  ++changes_;
  return *strings_;
}

int TStringList::Count() const {
  return strings_ ? static_cast<int>(strings_->Count()) : 0;
}

std::string_view TStringList::operator[](int index) const {
  return (*strings_)[static_cast<std::size_t>(index)];
}

int TStringList::Add(std::string_view s) {
  // Ends are 32-bit, so the bytes may total at most 4294967295; subtracting instead of adding
  // keeps the test itself from overflowing. Both limits are tested before Own, so a refused string
  // leaves the list as it was.
  if (s.size() >
      std::numeric_limits<std::uint32_t>::max() - (strings_ ? strings_->bytes.size() : 0))
    throw std::length_error("a list holds at most 4 GiB of strings");
  if (strings_ && strings_->Count() >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("a list holds at most 2^31 - 1 strings");
  Strings& strings = Own();
  // Room for the end first, so that a failure leaves the two alike.
  if (strings.ends.size() == strings.ends.capacity())
    strings.ends.reserve(std::max<std::size_t>(16, 2 * strings.ends.size()));
  strings.bytes.append(s);
  strings.ends.push_back(static_cast<std::uint32_t>(strings.bytes.size()));
  return Count() - 1;
}

void TStringList::Clear() {
  // Storage that is empty and unshared is kept, which saves an allocation.
  if (strings_ && strings_.use_count() == 1 && strings_->Count() == 0) {
    ++changes_;
    return;
  }
  strings_ = std::make_shared<Strings>();
  ++changes_;
}

void TStringList::Assign(const TStringList& other) {
  if (this == &other) return;
  strings_ = other.strings_ ? other.strings_ : std::make_shared<Strings>();
  ++changes_;
}

// Linear, and the first match wins: in a list of "b", "A", "a", looking for "a" gives 1.
int TStringList::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (FoldedEqual((*this)[i], s)) return i;
  return -1;
}

bool operator==(const TStringList& a, const TStringList& b) {
  // Copies that still share storage are equal without a comparison; otherwise order and case
  // count, unlike in IndexOf.
  if (a.strings_ == b.strings_) return true;
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace lexmill
