// The scanner's view of CommonWords: a hash set of the entries with A..Z
// lowered, which the scanner's words (already lowered) are looked up in.
#ifndef LEXMILL_DETAIL_COMMON_WORD_SET_H_
#define LEXMILL_DETAIL_COMMON_WORD_SET_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lexmill {
class TStringList;
}

namespace lexmill::detail {

class CommonWordSet {
 public:
  void Build(const TStringList& list);

  // `word` holds `length` bytes with no A..Z in them, and 8 bytes at least
  // are readable from it whatever the length.
  bool Contains(const char* word, std::size_t length) const {
    if ((lengths_ & LengthBit(length)) == 0) return false;
    const std::uint64_t head = Head(word, length);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = SlotOf(head, length);; slot = (slot + 1) & mask) {
      const Slot& s = slots_[slot];
      if (s.head == head && s.length == length && s.key >= 0 &&
          (length <= 8 || std::memcmp(keys_[static_cast<std::size_t>(s.key)].data() + 8, word + 8,
                                      length - 8) == 0))
        return true;
      if (s.key < 0) return false;
    }
  }

 private:
  struct Slot {
    std::uint64_t head;  // the first 8 bytes, zero-padded
    std::uint32_t length;
    std::int32_t key;  // index into keys_, -1 for an empty slot
  };

  static std::uint64_t Head(const char* bytes, std::size_t length) {
    std::uint64_t head;
    std::memcpy(&head, bytes, sizeof head);
    if constexpr (std::endian::native == std::endian::big) head = __builtin_bswap64(head);
    return length >= 8 ? head : head & ((std::uint64_t{1} << (8 * length)) - 1);
  }
  static std::uint64_t LengthBit(std::size_t length) {
    return std::uint64_t{1} << (length < 63 ? length : 63);
  }
  std::size_t SlotOf(std::uint64_t head, std::size_t length) const {
    return static_cast<std::size_t>(((head ^ length) * 0x9e3779b97f4a7c15u) >> shift_);
  }

  std::vector<std::string> keys_;
  std::vector<Slot> slots_;
  std::uint64_t lengths_ = 0;  // bit n: some key has n bytes (bit 63: 63 or more)
  unsigned shift_ = 64;
};

}  // namespace lexmill::detail

#endif  // LEXMILL_DETAIL_COMMON_WORD_SET_H_
