#include "common_word_set.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lexmill/string_list.h"

namespace lexmill::detail {
namespace {

// A fixed series of odd multipliers, so that a list always gets the same table.
std::uint64_t Seed(unsigned attempt) {
  std::uint64_t z = 0x9e3779b97f4a7c15u * (attempt + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return (z ^ (z >> 31)) | 1;
}

}  // namespace

void CommonWordSet::Build(const TStringList& list) {
  keys_.clear();
  lengths_ = 0;
  // At most half the slots taken, so that a probe ends after a slot or two.
  const unsigned bits = static_cast<unsigned>(
      std::bit_width(std::max<std::size_t>(static_cast<std::size_t>(list.Count()) * 2, 4) - 1));
  shift_ = 64 - bits;
  slots_.assign(std::size_t{1} << bits, Slot{0, 0, -1});
  const std::size_t mask = slots_.size() - 1;
  for (int i = 0; i < list.Count(); ++i) {
    std::string key = list[i];
    if (key.empty()) continue;  // no word is empty
    for (char& c : key) c = static_cast<char>(LowerAscii(static_cast<std::uint8_t>(c)));
    char first[8] = {};
    key.copy(first, sizeof first);
    const std::uint64_t head = Head(first, key.size());
    for (std::size_t slot = SlotOf(key.data(), key.size(), head);; slot = (slot + 1) & mask) {
      Slot& s = slots_[slot];
      if (s.key < 0) {
        s = Slot{head, static_cast<std::uint32_t>(key.size()),
                 static_cast<std::int32_t>(keys_.size())};
        lengths_ |= LengthBit(key.size());
        keys_.push_back(std::move(key));
        break;
      }
      if (keys_[static_cast<std::size_t>(s.key)] == key) break;  // a duplicate
    }
  }
  BuildBuckets();
}

// Four buckets a key, and the first of a few multipliers that leaves no
// bucket with more than two keys: for a list of some hundred words one of
// the first few does. Failing that, the one that overflows fewest buckets.
// A list of many thousands overflows some bucket under any multiplier: it
// takes the first, with a bucket a key to keep its memory in proportion,
// and its lookups go on to the slots now and then.
void CommonWordSet::BuildBuckets() {
  struct Key {
    std::uint8_t bytes[16];
    std::uint64_t lo() const { return LoadLittle64(bytes); }
    std::uint64_t hi() const { return LoadLittle64(bytes + 8); }
  };
  std::vector<Key> keys;  // keys_ holds each word once, so these are distinct
  for (const std::string& key : keys_) {
    if (key.size() > kShortKey) continue;
    Key& k = keys.emplace_back();
    WriteKey(k.bytes, ShortKeyOf(key.data(), key.size()));
  }
  const bool small = keys.size() <= 4096;
  const unsigned bits = static_cast<unsigned>(
      std::bit_width(std::max<std::size_t>(keys.size() * (small ? 4 : 1), 2) - 1));
  bucketShift_ = 64 - bits;
  const unsigned kAttempts = small ? 32 : 1;
  std::size_t fewest = static_cast<std::size_t>(-1);
  std::uint64_t best = 1;
  std::vector<unsigned char> fill;
  for (unsigned attempt = 0; attempt < kAttempts && fewest != 0; ++attempt) {
    seed_ = Seed(attempt);
    fill.assign(std::size_t{1} << bits, 0);
    std::size_t overflowed = 0;
    for (const Key& k : keys)
      if (++fill[BucketOf(k.lo(), k.hi())] == 3) ++overflowed;
    if (overflowed < fewest) {
      fewest = overflowed;
      best = seed_;
    }
  }
  seed_ = best;
  overflowed_ = fewest != 0;
  buckets_.assign(std::size_t{1} << bits, EmptyBucket());
  for (const Key& k : keys) {
    Bucket& b = buckets_[BucketOf(k.lo(), k.hi())];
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

bool CommonWordSet::ContainsOverflowed(const Bucket& b, std::uint64_t lo, std::uint64_t hi) const {
  if (b.keys[1][15] != kOverflowed) return false;
  char word[16];
  StoreLittle64(word, lo);
  StoreLittle64(word + 8, hi);
  return Contains(word, static_cast<std::size_t>(hi >> 56));
}

}  // namespace lexmill::detail
