#include "frequency_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace lexmill::cli {
namespace {

// An entry: the next entry of its chain (4 bytes), its count (6 bytes,
// little-endian), its length (1 byte), then its bytes, padded to the unit.
static_assert(std::endian::native == std::endian::little);
constexpr std::size_t kCountAt = 4;
constexpr std::size_t kLengthAt = 10;
constexpr std::size_t kHeaderBytes = 11;
constexpr std::uint64_t kCountMask = (std::uint64_t{1} << 48) - 1;
constexpr std::size_t kUnitBytes = 2;
constexpr std::size_t kChunkBits = 19;  // units a chunk: 1 MiB
constexpr std::size_t kMaxChunks = std::size_t{1} << (32 - kChunkBits);
constexpr std::size_t kFirstBuckets = 1024;

// Words are short and nobody chooses them against us: a multiply-and-fold
// over 8-byte pieces spreads them well enough.
std::uint64_t Hash(std::string_view word) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t h = word.size() * kMultiplier;
  const char* p = word.data();
  std::size_t n = word.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t piece;
    std::memcpy(&piece, p, 8);
    h = (h ^ piece) * kMultiplier;
    h ^= h >> 29;
  }
  if (n != 0) {
    std::uint64_t piece = 0;
    std::memcpy(&piece, p, n);
    h = (h ^ piece) * kMultiplier;
  }
  h ^= h >> 32;
  h *= kMultiplier;
  return h ^ (h >> 29);
}

std::string_view WordOf(const std::uint8_t* entry) {
  return {reinterpret_cast<const char*>(entry) + kHeaderBytes, entry[kLengthAt]};
}

std::uint64_t CountOf(const std::uint8_t* entry) {
  std::uint64_t packed = 0;
  std::memcpy(&packed, entry + kCountAt, 6);
  return packed;
}

}  // namespace

FrequencyTable::FrequencyTable() {
  Rebuild(kFirstBuckets);
}

void FrequencyTable::Add(std::string_view word) {
  if (heads_ == nullptr) Rebuild(mask_ + 1);  // a growth that failed left no index
  const std::uint64_t hash = Hash(word);
  for (Ref ref = heads_[hash & mask_]; ref != 0;) {
    std::uint8_t* entry = At(ref);
    if (entry[kLengthAt] == word.size() &&
        std::memcmp(entry + kHeaderBytes, word.data(), word.size()) == 0) {
      // The count and the length byte above it in one load: a count below
      // its limit never carries into the length.
      std::uint64_t packed;
      std::memcpy(&packed, entry + kCountAt, 8);
      if ((packed & kCountMask) == kCountMask)
        throw std::overflow_error("a word counted 2^48 - 1 times");
      ++packed;
      std::memcpy(entry + kCountAt, &packed, 8);
      return;
    }
    std::memcpy(&ref, entry, sizeof ref);
  }
  if (distinct_ + 1 > 2 * (mask_ + 1)) Rebuild(2 * (mask_ + 1));
  const Ref ref = Allocate(kHeaderBytes + word.size());
  std::uint8_t* entry = At(ref);
  Ref& head = heads_[hash & mask_];
  std::memcpy(entry, &head, sizeof head);
  const std::uint64_t first = 1 | std::uint64_t{word.size()} << 48;
  std::memcpy(entry + kCountAt, &first, 7);
  std::memcpy(entry + kHeaderBytes, word.data(), word.size());
  head = ref;
  ++distinct_;
}

std::uint8_t* FrequencyTable::At(Ref ref) const {
  constexpr std::size_t kWithin = (std::size_t{1} << kChunkBits) - 1;
  return chunks_[ref >> kChunkBits].get() + (ref & kWithin) * kUnitBytes;
}

FrequencyTable::Ref FrequencyTable::Allocate(std::size_t bytes) {
  const std::size_t units = (bytes + kUnitBytes - 1) / kUnitBytes;
  if (chunks_.empty() || next_ + units > chunks_.size() << kChunkBits) {
    if (chunks_.size() == kMaxChunks) throw std::length_error("too many distinct words to count");
    chunks_.emplace_back(new std::uint8_t[kUnitBytes << kChunkBits]);
    // The first chunk starts at unit 1, so that 0 stands for none.
    if (chunks_.size() > 1) next_ = static_cast<Ref>((chunks_.size() - 1) << kChunkBits);
    chunkEnds_.push_back(next_);
  }
  const Ref ref = next_;
  next_ = static_cast<Ref>(next_ + units);
  chunkEnds_.back() = next_;
  return ref;
}

// The old index goes before the new one is made, so that the two are never
// held at once. Should the new one fail, none is left, and the next Add
// makes one again.
void FrequencyTable::Rebuild(std::size_t buckets) {
  heads_.reset();
  heads_ = std::make_unique<Ref[]>(buckets);
  mask_ = buckets - 1;
  ForEachEntry([this](Ref ref, std::uint8_t* entry) {
    Ref& head = heads_[Hash(WordOf(entry)) & mask_];
    std::memcpy(entry, &head, sizeof head);
    head = ref;
  });
}

template <typename Visit>
void FrequencyTable::ForEachEntry(Visit visit) const {
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    for (Ref ref = c == 0 ? 1 : static_cast<Ref>(c << kChunkBits); ref < chunkEnds_[c];) {
      std::uint8_t* entry = At(ref);
      visit(ref, entry);
      ref = static_cast<Ref>(ref + (kHeaderBytes + entry[kLengthAt] + kUnitBytes - 1) / kUnitBytes);
    }
  }
}

void FrequencyTable::Drain(
    const std::function<void(std::uint64_t count, std::string_view word)>& visit) {
  heads_.reset();  // the order takes the index's place
  std::vector<Ref> order;
  order.reserve(distinct_);
  ForEachEntry([&order](Ref ref, const std::uint8_t*) { order.push_back(ref); });
  std::sort(order.begin(), order.end(), [this](Ref a, Ref b) {
    const std::uint8_t* x = At(a);
    const std::uint8_t* y = At(b);
    const std::uint64_t countX = CountOf(x), countY = CountOf(y);
    if (countX != countY) return countX > countY;
    return WordOf(x) < WordOf(y);
  });
  for (const Ref ref : order) visit(CountOf(At(ref)), WordOf(At(ref)));
}

}  // namespace lexmill::cli
