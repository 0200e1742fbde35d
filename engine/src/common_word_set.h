// The scanner's view of CommonWords: a hash set of the entries with A..Z
// lowered, which the scanner's words (already lowered) are looked up in.
#ifndef LEXMILL_SRC_COMMON_WORD_SET_H_
#define LEXMILL_SRC_COMMON_WORD_SET_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter.h"

namespace lexmill {
class TStringList;
}

namespace lexmill::detail {

class CommonWordSet {
 public:
  // Words of up to kShortKey bytes also have a short key: their bytes as
  // two little-endian halves, zero beyond the word, with the length in the
  // top byte of `hi`.
  static constexpr std::size_t kShortKey = kShortKeyLength;

  void Build(const TStringList& list);

  // `word` holds `length` bytes with no A..Z in them, and 8 bytes at least
  // are readable from it whatever the length.
  LEXMILL_ALWAYS_INLINE bool Contains(const char* word, std::size_t length) const {
    if ((lengths_ & LengthBit(length)) == 0) return false;
    const std::uint64_t head = Head(word, length);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = SlotOf(word, length, head);; slot = (slot + 1) & mask) {
      const Slot& s = slots_[slot];
      if (s.head == head && s.length == length && s.key >= 0 &&
          (length <= 8 || std::memcmp(keys_[static_cast<std::size_t>(s.key)].data() + 8, word + 8,
                                      length - 8) == 0))
        return true;
      if (s.key < 0) return false;
    }
  }

  // The same answer for a word's short key, with `lo` and `hi` its
  // little-endian halves, found in one bucket without a guess the processor
  // could get wrong; only a list that overflowed a bucket looks further.
  LEXMILL_ALWAYS_INLINE bool ContainsShort(std::uint64_t lo, std::uint64_t hi) const {
    const Bucket& b = buckets_[BucketOf(lo, hi)];
    bool hit = false;
    for (const auto& key : b.keys)
      hit |= ((LoadLittle64(key) ^ lo) | (LoadLittle64(key + 8) ^ hi)) == 0;
    if (overflowed_) [[unlikely]]
      return hit || ContainsOverflowed(b, lo, hi);
    return hit;
  }
#ifdef LEXMILL_SSE2_KEYS
  LEXMILL_ALWAYS_INLINE bool ContainsShort(__m128i key) const {
    const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(key));
    const auto hi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)));
    const Bucket& b = buckets_[BucketOf(lo, hi)];
    const auto same = [&](const std::uint8_t* k) {
      const __m128i eq = _mm_cmpeq_epi8(key, _mm_load_si128(reinterpret_cast<const __m128i*>(k)));
      return static_cast<unsigned>(_mm_movemask_epi8(eq)) + 1;  // 0x10000 when all 16 are
    };
    const bool hit = ((same(b.keys[0]) | same(b.keys[1])) >> 16) != 0;
    if (overflowed_) [[unlikely]]
      return hit || ContainsOverflowed(b, lo, hi);
    return hit;
  }
#endif

 private:
  struct Slot {
    std::uint64_t head;  // the first 8 bytes, zero-padded
    std::uint32_t length;
    std::int32_t key;  // index into keys_, -1 for an empty slot
  };
  // Two short keys as their 16 bytes; a top byte no length reaches marks a
  // key as empty, or the bucket as overflowed.
  struct alignas(16) Bucket {
    std::uint8_t keys[2][16];
  };
  static constexpr std::uint8_t kEmpty = 0xff;
  static constexpr std::uint8_t kOverflowed = 0xfe;

  LEXMILL_ALWAYS_INLINE static std::uint64_t Head(const char* bytes, std::size_t length) {
    const std::uint64_t head = LoadLittle64(bytes);
    return length >= 8 ? head : head & ((std::uint64_t{1} << (8 * length)) - 1);
  }
  LEXMILL_ALWAYS_INLINE static std::uint64_t LengthBit(std::size_t length) {
    return std::uint64_t{1} << (length < 63 ? length : 63);
  }
  // Every byte counts, so that the many keys of a large list that share
  // their first eight bytes still spread over the slots.
  LEXMILL_ALWAYS_INLINE std::size_t SlotOf(const char* word, std::size_t length,
                                           std::uint64_t head) const {
    constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15u;
    std::uint64_t h = (head ^ length) * kMix;
    for (std::size_t at = 8; at < length; at += 8) {
      std::uint64_t chunk = 0;
      std::memcpy(&chunk, word + at, length - at < 8 ? length - at : 8);
      h = (h ^ chunk) * kMix;
    }
    return static_cast<std::size_t>(h >> shift_);
  }
  LEXMILL_ALWAYS_INLINE std::size_t BucketOf(std::uint64_t lo, std::uint64_t hi) const {
    return static_cast<std::size_t>(((lo ^ hi) * seed_) >> bucketShift_);
  }
  void BuildBuckets();
  bool ContainsOverflowed(const Bucket& b, std::uint64_t lo, std::uint64_t hi) const;

  std::vector<std::string> keys_;
  std::vector<Slot> slots_;
  std::uint64_t lengths_ = 0;  // bit n: some key has n bytes (bit 63: 63 or more)
  unsigned shift_ = 64;
  std::vector<Bucket> buckets_ = std::vector<Bucket>(2, EmptyBucket());
  std::uint64_t seed_ = 1;
  unsigned bucketShift_ = 63;
  bool overflowed_ = false;

  static Bucket EmptyBucket() {
    Bucket b{};
    b.keys[0][15] = b.keys[1][15] = kEmpty;
    return b;
  }
};

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_COMMON_WORD_SET_H_
