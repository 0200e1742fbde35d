#include "lexmill/string_list.h"

#include <algorithm>
#include <utility>

#include "filter.h"

namespace lexmill {
namespace {

constexpr std::size_t kMaxLength = 255;

bool FoldedEqual(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return detail::LowerAscii(static_cast<std::uint8_t>(x)) ==
           detail::LowerAscii(static_cast<std::uint8_t>(y));
  });
}

}  // namespace

TStringList::TStringList(std::initializer_list<std::string_view> strings) {
  for (std::string_view s : strings) Add(s);
}

TStringList::TStringList(TStringList&& other) noexcept
    : strings_(std::move(other.strings_)), changes_(other.changes_) {
  other.strings_.clear();
  ++other.changes_;
}

TStringList& TStringList::operator=(const TStringList& other) {
  Assign(other);
  return *this;
}

TStringList& TStringList::operator=(TStringList&& other) noexcept {
  if (this != &other) {
    strings_ = std::move(other.strings_);
    ++changes_;
    other.strings_.clear();
    ++other.changes_;
  }
  return *this;
}

int TStringList::Add(std::string_view s) {
  strings_.emplace_back(s.substr(0, kMaxLength));
  ++changes_;
  return Count() - 1;
}

void TStringList::Clear() {
  strings_.clear();
  ++changes_;
}

void TStringList::Assign(const TStringList& other) {
  if (this == &other) return;
  strings_ = other.strings_;
  ++changes_;
}

int TStringList::IndexOf(std::string_view s) const {
  const auto it = std::ranges::find_if(
      strings_, [s](const std::string& entry) { return FoldedEqual(entry, s); });
  return it == strings_.end() ? -1 : static_cast<int>(it - strings_.begin());
}

}  // namespace lexmill
