#include "common_word_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "code_points.h"
#include "lexmill/short_string.h"
#include "lexmill/string_list.h"
#include "list_strings.h"

namespace lexmill::detail {
namespace {

// A fixed series of odd multipliers, so that a list always gets the same table.
std::uint64_t Seed(unsigned attempt) {
  std::uint64_t z = 0x9e3779b97f4a7c15u * (attempt + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return (z ^ (z >> 31)) | 1;
}

// Slots a key, so that a probe mostly ends at its first or second slot.
constexpr double kSlotsAKey = 1.4;

// Always one empty slot at least, where a probe for a word not held ends.
std::size_t SlotsFor(std::size_t keys) {
  return static_cast<std::size_t>(static_cast<double>(keys) * kSlotsAKey) + 1;
}

}  // namespace

std::shared_ptr<const CommonWordSet> CommonWordSet::Of(const TStringList& list,
                                                       WordFolding folding) {
  if (!list.strings_) return std::make_shared<const CommonWordSet>(list, folding);
  TStringList::Strings& strings = *list.strings_;
  const std::lock_guard<std::mutex> hold(strings.compiledLock);
  std::shared_ptr<const CommonWordSet>& set = strings.compiled[static_cast<std::size_t>(folding)];
  if (!set) set = std::make_shared<const CommonWordSet>(list, folding);
  return set;
}

CommonWordSet::CommonWordSet(const TStringList& list, WordFolding folding) {
  // An entry as the words it is compared with are folded; empty for one
  // that is no word.
  std::string folded;
  char lowered[ShortString::kCapacity];
  const auto fold = [&](std::string_view entry) -> std::string_view {
    if (folding == WordFolding::kAscii) {
      if (entry.size() > ShortString::kCapacity) return {};
      for (std::size_t at = 0; at < entry.size(); ++at)
        lowered[at] = static_cast<char>(LowerAscii(static_cast<std::uint8_t>(entry[at])));
      return {lowered, entry.size()};
    }
    folded = FoldUtf8(entry, folding == WordFolding::kUnicodeWithoutDiacritics);
    if (folded.size() > ShortString::kCapacity) return {};
    return folded;
  };
  std::size_t keys = 0, bytes = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const std::size_t length = list[i].size();
    if (length == 0 || length > 3 * ShortString::kCapacity) continue;
    ++keys;
    bytes += std::min(length, ShortString::kCapacity);
  }
  keys_.reserve(bytes);
  slots_.assign(SlotsFor(keys), kEmptySlot);
  for (int i = 0; i < list.Count(); ++i) {
    const std::string_view key = fold(list[i]);
    if (!key.empty()) Insert(key.data(), key.size());
  }
  // Duplicates take no slots: a list of one word a million times is one key.
  if (SlotsFor(distinct_) < slots_.size()) {
    std::vector<std::uint64_t> held;
    held.swap(slots_);
    slots_.assign(SlotsFor(distinct_), kEmptySlot);
    for (const std::uint64_t slot : held) {
      if (slot == kEmptySlot) continue;
      const std::size_t length = (slot >> 32) & 0xff;
      std::size_t at = SlotOf(Hash(keys_.data() + (slot & kOffsetMask), length));
      while (slots_[at] != kEmptySlot) at = at + 1 == slots_.size() ? 0 : at + 1;
      slots_[at] = slot;
    }
  }
  keys_.shrink_to_fit();
  BuildBuckets();
}

bool CommonWordSet::Insert(const char* key, std::size_t length) {
  const std::uint64_t hash = Hash(key, length);
  const std::uint64_t want = Tagged(hash, length);
  std::size_t at = SlotOf(hash);
  for (;; at = at + 1 == slots_.size() ? 0 : at + 1) {
    const std::uint64_t slot = slots_[at];
    if (slot == kEmptySlot) break;
    if ((slot & ~kOffsetMask) == want &&
        std::memcmp(keys_.data() + (slot & kOffsetMask), key, length) == 0)
      return false;
  }
  slots_[at] = want | keys_.size();
  keys_.append(key, length);
  for (std::size_t i = 0; i < length; ++i)
    if (static_cast<std::uint8_t>(key[i]) >= 0x80) asciiOnly_ = false;
  lengths_ |= LengthBit(length);
  ++distinct_;
  return true;
}

// Four buckets a key, and the first of a few multipliers that leaves no
// bucket with more than two keys: for a list of some hundred words one of
// the first few does. Failing that, the one that overflows fewest buckets.
// A larger list keeps one overflowed bucket, and its lookups go to the
// slots.
void CommonWordSet::BuildBuckets() {
  struct Key {
    std::uint8_t bytes[16];
    std::uint64_t lo() const { return LoadLittle64(bytes); }
    std::uint64_t hi() const { return LoadLittle64(bytes + 8); }
  };
  std::vector<Key> keys;  // the slots hold each word once, so these are distinct
  for (const std::uint64_t slot : slots_) {
    const std::size_t length = (slot >> 32) & 0xff;
    if (slot == kEmptySlot || length > kLongestKeyedWord) continue;
    Key& k = keys.emplace_back();
    WriteKey(k.bytes, ShortKeyOf(keys_.data() + (slot & kOffsetMask), length));
    if (keys.size() > kMostBucketedKeys) {
      overflowed_ = true;
      bucketStore_.assign(2, EmptyBucket());
      for (Bucket& b : bucketStore_) b.keys[1][15] = kOverflowed;
      buckets_ = Buckets(bucketStore_.data(), 1, 63);
      return;
    }
  }
  const unsigned bits =
      static_cast<unsigned>(std::bit_width(std::max<std::size_t>(keys.size() * 4, 2) - 1));
  buckets_.shift_ = 64 - bits;
  constexpr unsigned kAttempts = 32;
  std::size_t fewest = static_cast<std::size_t>(-1);
  std::uint64_t best = 1;
  std::vector<unsigned char> fill;
  for (unsigned attempt = 0; attempt < kAttempts && fewest != 0; ++attempt) {
    buckets_.seed_ = Seed(attempt);
    fill.assign(std::size_t{1} << bits, 0);
    std::size_t overflowed = 0;
    for (const Key& k : keys)
      if (++fill[buckets_.Of(k.lo() ^ k.hi())] == 3) ++overflowed;
    if (overflowed < fewest) {
      fewest = overflowed;
      best = buckets_.seed_;
    }
  }
  buckets_.seed_ = best;
  overflowed_ = fewest != 0;
  bucketStore_.assign(std::size_t{1} << bits, EmptyBucket());
  buckets_.at_ = bucketStore_.data();
  for (const Key& k : keys) {
    Bucket& b = bucketStore_[buckets_.Of(k.lo() ^ k.hi())];
    if (b.keys[0][15] == kEmpty) {
      std::memcpy(b.keys[0], k.bytes, 16);
    } else if (b.keys[1][15] == kEmpty) {
      std::memcpy(b.keys[1], k.bytes, 16);
    } else {  // every key is in the slots too
      std::memset(b.keys[1], 0, 16);
      b.keys[1][15] = kOverflowed;
    }
  }
}

bool CommonWordSet::ContainsShort(std::uint64_t lo, std::uint64_t hi) const {
#ifdef LEXMILL_SSE2_KEYS
  return ContainsShort(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
#else
  return ContainsShort(ShortKey{lo, hi});
#endif
}

bool CommonWordSet::ContainsOverflowed(ShortKey key) const {
  if (buckets_.Hold(key)) return true;
  const std::uint64_t lo = KeyLow(key), hi = KeyHigh(key);
  const auto length = static_cast<std::size_t>(hi >> 56);
  const Bucket& b = buckets_.at_[buckets_.Of(lo ^ hi)];
  if (b.keys[1][15] != kOverflowed || length > kLongestKeyedWord) return false;
  char word[16];
  StoreLittle64(word, lo);
  StoreLittle64(word + 8, hi);
  return Contains(word, length);
}

}  // namespace lexmill::detail
