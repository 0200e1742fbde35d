// The scanner's view of CommonWords: the list's distinct entries with A..Z
// lowered, which the scanner's words (already lowered) are looked up in.
// Built once for a list's strings and shared, read-only, by every parser
// whose list shares them, on any thread.
#ifndef LEXMILL_SRC_COMMON_WORD_SET_H_
#define LEXMILL_SRC_COMMON_WORD_SET_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "short_key.h"

namespace lexmill {
class TStringList;
}

namespace lexmill::detail {

// How the entries are folded, as the words they are compared with are:
// A..Z lowered (the byte mode), or Unicode's full case folding and NFC,
// with nonspacing marks dropped or not (the UTF-8 mode).
enum class WordFolding : unsigned char { kAscii, kUnicode, kUnicodeWithoutDiacritics };
constexpr std::size_t kWordFoldings = 3;

class CommonWordSet {
 public:
  // The set of `list`'s entries folded as `folding` says, compiled on the
  // first call for the strings the list holds and shared with every later
  // one. An entry that folds to more than any word holds (255 bytes) is
  // never a word, nor is an empty one, nor, in the UTF-8 mode, one that is
  // not UTF-8.
  static std::shared_ptr<const CommonWordSet> Of(const TStringList& list,
                                                 WordFolding folding = WordFolding::kAscii);

  explicit CommonWordSet(const TStringList& list, WordFolding folding = WordFolding::kAscii);
  CommonWordSet(const CommonWordSet&) = delete;
  CommonWordSet& operator=(const CommonWordSet&) = delete;

  // `word` holds `length` bytes with no A..Z in them.
  LEXMILL_ALWAYS_INLINE bool Contains(const char* word, std::size_t length) const {
    if ((lengths_ & LengthBit(length)) == 0) return false;
    const std::uint64_t hash = Hash(word, length);
    const std::uint64_t want = Tagged(hash, length);
    for (std::size_t at = SlotOf(hash);; at = at + 1 == slots_.size() ? 0 : at + 1) {
      const std::uint64_t slot = slots_[at];
      if (slot == kEmptySlot) return false;
      if ((slot & ~kOffsetMask) == want &&
          std::memcmp(keys_.data() + (slot & kOffsetMask), word, length) == 0)
        return true;
    }
  }

  // Two short keys as their 16 bytes, in one cache line; a top byte no
  // length reaches marks a key as empty, or the bucket as overflowed.
 private:
  struct alignas(32) Bucket {
    std::uint8_t keys[2][16];
  };
  static constexpr std::uint8_t kEmpty = 0xff;
  static constexpr std::uint8_t kOverflowed = 0xfe;

 public:
  // A small list's short keys (short_key.h), two in each bucket, where a
  // look-up finds a key with no guess the processor could get wrong. Held
  // by value, in registers across the words of a scan.
  class Buckets {
   public:
    // Whether `key` is in its bucket; one whose length byte is kNoKey is
    // in none.
    LEXMILL_ALWAYS_INLINE bool Hold(ShortKey key) const {
#ifdef LEXMILL_SSE2_KEYS
      const Bucket& b = at_[Of(static_cast<std::uint64_t>(
          _mm_cvtsi128_si64(_mm_xor_si128(key, _mm_unpackhi_epi64(key, key)))))];
#ifdef __AVX2__
      // Both keys at once, a bit of the mask for each 8 bytes.
      const __m256i eq =
          _mm256_cmpeq_epi64(_mm256_broadcastsi128_si256(key),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&b)));
      return kBothHalves[_mm256_movemask_pd(_mm256_castsi256_pd(eq))] != 0;
#else
      const auto same = [&](const std::uint8_t* k) LEXMILL_LAMBDA_ALWAYS_INLINE {
        const __m128i eq = _mm_cmpeq_epi8(key, _mm_load_si128(reinterpret_cast<const __m128i*>(k)));
        return static_cast<unsigned>(_mm_movemask_epi8(eq)) + 1;  // 0x10000 when all 16 are
      };
      return ((same(b.keys[0]) | same(b.keys[1])) >> 16) != 0;
#endif
#else
      const Bucket& b = at_[Of(KeyLow(key) ^ KeyHigh(key))];
      bool hit = false;
      for (const auto& k : b.keys)
        hit |= ((LoadLittle64(k) ^ KeyLow(key)) | (LoadLittle64(k + 8) ^ KeyHigh(key))) == 0;
      return hit;
#endif
    }

    Buckets() = default;

   private:
    friend class CommonWordSet;
    Buckets(const Bucket* at, std::uint64_t seed, unsigned shift)
        : at_(at), seed_(seed), shift_(shift) {}
    // The bucket of a key's halves folded into one: any number of them,
    // from a multiplier chosen for the list.
    LEXMILL_ALWAYS_INLINE std::size_t Of(std::uint64_t folded) const {
      return static_cast<std::size_t>((folded * seed_) >> shift_);
    }
    const Bucket* at_ = nullptr;
    std::uint64_t seed_ = 1;
    unsigned shift_ = 63;
  };
  LEXMILL_ALWAYS_INLINE Buckets ShortKeys() const {
    return buckets_;
  }
  // Whether a key the buckets do not hold may be in the set all the same:
  // a large list's, or one that overflowed a bucket.
  LEXMILL_ALWAYS_INLINE bool Overflowed() const {
    return overflowed_;
  }

  // The answer of Contains for a word's short key.
  LEXMILL_ALWAYS_INLINE bool ContainsShort(ShortKey key) const {
    if (overflowed_) [[unlikely]]
      return ContainsOverflowed(key);
    return buckets_.Hold(key);
  }
  // The same, with `lo` and `hi` the key's little-endian halves.
  bool ContainsShort(std::uint64_t lo, std::uint64_t hi) const;

  // Whether some key is longer than a short key holds: short of that, no
  // longer word is common.
  LEXMILL_ALWAYS_INLINE bool HasLongKeys() const {
    return (lengths_ >> (kLongestKeyedWord + 1)) != 0;
  }

  std::size_t Distinct() const {
    return distinct_;
  }
  // Whether every key is ASCII: then no word beyond it is common.
  LEXMILL_ALWAYS_INLINE bool AsciiOnly() const {
    return asciiOnly_;
  }
  // The bytes the set holds, for the memory bounds its callers state.
  std::size_t MemoryBytes() const {
    return keys_.capacity() + slots_.capacity() * sizeof(std::uint64_t) +
           bucketStore_.capacity() * sizeof(Bucket);
  }

 private:
  // A slot: a key's offset in keys_ (32 bits), its length (8) and 24 bits
  // of its hash, so that a probe compares bytes only where all of those
  // agree; 0 for an empty slot, which no key (never empty) makes.
  static constexpr std::uint64_t kOffsetMask = 0xffffffffu;
  static constexpr std::uint64_t kEmptySlot = 0;
  LEXMILL_ALWAYS_INLINE static std::uint64_t Tagged(std::uint64_t hash, std::size_t length) {
    return std::uint64_t{length} << 32 | hash << 40;
  }
  // Above this many short keys the buckets would cost more memory than
  // their speed is worth, and lookups go to the slots.
  static constexpr std::size_t kMostBucketedKeys = 4096;

  LEXMILL_ALWAYS_INLINE static std::uint64_t LengthBit(std::size_t length) {
    return std::uint64_t{1} << (length < 63 ? length : 63);
  }
  // Every byte counts, so that the many keys of a large list that share
  // their first bytes still spread over the slots.
  LEXMILL_ALWAYS_INLINE static std::uint64_t Hash(const char* word, std::size_t length) {
    std::uint64_t h = length;
    for (std::size_t at = 0; at < length; at += 16) {
      std::uint64_t pieces[2] = {0, 0};
      std::memcpy(pieces, word + at, std::min<std::size_t>(length - at, 16));
      h = Mix(h ^ pieces[0], pieces[1]);
    }
    return h;
  }
  static_assert(kNoKey != kEmpty && kNoKey != kOverflowed);
  // Any number of slots, so that their load stays near its aim.
  LEXMILL_ALWAYS_INLINE std::size_t SlotOf(std::uint64_t hash) const {
    return static_cast<std::size_t>((static_cast<UInt128>(hash) * slots_.size()) >> 64);
  }
  // For the bits of a compare of both keys' halves: whether both halves
  // of one key are the same.
  static constexpr std::uint8_t kBothHalves[16] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1};
  // Adds a lowered key not yet held; false for one that is.
  bool Insert(const char* key, std::size_t length);
  void BuildBuckets();
  // ContainsShort's answer for a key of a set that overflowed.
  bool ContainsOverflowed(ShortKey key) const;

  std::string keys_;                  // the distinct keys back to back
  std::vector<std::uint64_t> slots_;  // open addressing, probed in order
  std::size_t distinct_ = 0;
  bool asciiOnly_ = true;
  std::uint64_t lengths_ = 0;  // bit n: some key has n bytes (bit 63: 63 or more)
  std::vector<Bucket> bucketStore_ = std::vector<Bucket>(2, EmptyBucket());
  // The buckets with their first, so that a look-up calls nothing of the
  // vector's, which each build of the scan would otherwise share.
  Buckets buckets_{bucketStore_.data(), 1, 63};
  bool overflowed_ = false;

  static Bucket EmptyBucket() {
    Bucket b{};
    b.keys[0][15] = b.keys[1][15] = kEmpty;
    return b;
  }
};

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_COMMON_WORD_SET_H_
