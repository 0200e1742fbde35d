#include "lexmill/detail/common_word_set.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lexmill/string_list.h"

namespace lexmill::detail {
void CommonWordSet::Build(const TStringList& list) {
  keys_.clear();
  lengths_ = 0;
  for (int i = 0; i < list.Count(); ++i) {
    std::string key = list[i];
    if (key.empty()) continue;  // no word is empty
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    keys_.push_back(std::move(key));
  }
  const unsigned bits =
      static_cast<unsigned>(std::bit_width(std::max<std::size_t>(keys_.size() * 8, 4)));
  shift_ = 64 - bits;
  slots_.assign(std::size_t{1} << bits, Slot{0, 0, -1});
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    const std::string& key = keys_[k];
    char first[8] = {};
    key.copy(first, sizeof first);
    const std::uint64_t head = Head(first, key.size());
    std::size_t slot = SlotOf(head, key.size());
    for (;; slot = (slot + 1) & mask) {
      Slot& s = slots_[slot];
      if (s.key < 0) {
        s = Slot{head, static_cast<std::uint32_t>(key.size()), static_cast<std::int32_t>(k)};
        break;
      }
      if (keys_[static_cast<std::size_t>(s.key)] == key) break;
    }
    lengths_ |= LengthBit(key.size());
  }
}

}  // namespace lexmill::detail
