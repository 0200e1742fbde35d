#include "count_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "bytes.h"
#include "short_key.h"

namespace lexmill::detail {
namespace {

// An entry: the next entry of its chain (4 bytes), its count (5 bytes,
// little-endian), its length (1 byte), then its bytes, padded to the unit.
// Once the counting is over, the link serves Drain.
static_assert(std::endian::native == std::endian::little);
constexpr std::size_t kCountAt = 4;
constexpr std::size_t kLengthAt = 9;
constexpr std::size_t kHeaderBytes = 10;
constexpr std::uint64_t kCountMask = (std::uint64_t{1} << 40) - 1;
constexpr std::size_t kUnitBytes = 2;
constexpr std::size_t kFirstBuckets = 1024;
// The index doubles past 8 words for every 5 buckets. Each word then has
// 2.5 to 5 bytes of it, which beside its entry's header and padding keeps
// it within 16 bytes, and a chain has 0.8 to 1.6 words on average: short
// enough that a word is mostly found at the first entry it reads.
constexpr std::size_t MostWords(std::size_t buckets) {
  return buckets * 8 / 5;
}
// Words of up to a short key's size are hashed and compared as two 8-byte
// pieces, without a loop or a call.
static_assert(CountTable::kTextPadding >= kShortKeyBytes);

// Masks that keep a piece's first 0 to 8 bytes. Word lengths follow no
// pattern, so the mask comes from a table rather than a branch.
constexpr std::uint64_t kKept[9] = {0,
                                    0xFF,
                                    0xFFFF,
                                    0xFFFFFF,
                                    0xFFFFFFFF,
                                    0xFFFFFFFFFF,
                                    0xFFFFFFFFFFFF,
                                    0xFFFFFFFFFFFFFF,
                                    0xFFFFFFFFFFFFFFFF};

std::uint64_t Load(const void* p) {
  std::uint64_t piece;
  std::memcpy(&piece, p, 8);
  return piece;
}

// The 8 bytes at `p`, those from the `bytes`-th on cleared.
std::uint64_t Piece(const void* p, std::size_t bytes) {
  return Load(p) & kKept[std::min<std::size_t>(bytes, 8)];
}

}  // namespace

// A word as its look-up takes it: for a short one its two pieces and their
// masks, made once for both its hash and its compares. Words are short and
// nobody chooses them against us: two pieces at a time, mixed, spread them
// well enough. Reads up to 15 bytes past the word.
struct CountTable::Probe {
  Probe() = default;
  explicit Probe(std::string_view w) : word(w) {
    const char* p = w.data();
    const std::size_t n = w.size();
    keepFirst = kKept[std::min<std::size_t>(n, 8)];
    keepSecond = kKept[n > 8 ? std::min<std::size_t>(n - 8, 8) : 0];
    first = Load(p) & keepFirst;
    second = Load(p + 8) & keepSecond;
    if (n <= kShortKeyBytes) {
      hash = Mix(n ^ first, second);
      return;
    }
    hash = n;
    for (std::size_t i = 0; i < n; i += 16)
      hash = Mix(hash ^ Piece(p + i, n - i), Piece(p + i + 8, n > i + 8 ? n - i - 8 : 0));
  }

  // Whether `entry` holds the word.
  bool HeldBy(const std::uint8_t* entry) const {
    const std::size_t n = word.size();
    if (entry[kLengthAt] != n) return false;
    const std::uint8_t* bytes = entry + kHeaderBytes;
    if (n > kShortKeyBytes) return std::memcmp(bytes, word.data(), n) == 0;
    return (((Load(bytes) & keepFirst) ^ first) | ((Load(bytes + 8) & keepSecond) ^ second)) == 0;
  }

  std::string_view word;
  std::uint64_t first = 0, second = 0, keepFirst = 0, keepSecond = 0;
  std::uint64_t hash = 0;
};

namespace {

std::string_view WordOf(const std::uint8_t* entry) {
  return {reinterpret_cast<const char*>(entry) + kHeaderBytes, entry[kLengthAt]};
}

std::uint64_t CountOf(const std::uint8_t* entry) {
  return Piece(entry + kCountAt, 5);
}

// The entry's word's four bytes from `from` on, the first the most
// significant, NULs past its end.
std::uint32_t FourBytes(const std::uint8_t* entry, std::size_t from) {
  std::uint32_t bytes = 0;
  for (std::size_t b = from; b < from + 4; ++b)
    bytes = bytes << 8 | (b < entry[kLengthAt] ? entry[kHeaderBytes + b] : 0u);
  return bytes;
}

}  // namespace

// Forced inline: it is called at every step of a chain, and out of line its
// call cost the counting some 15% of its time (bench/frequency_bench).
[[gnu::always_inline]] inline std::uint8_t* CountTable::At(Ref ref) const {
  return arena_.data() + std::size_t{ref} * kUnitBytes;
}

// A word found moves to the front of its chain: the frequent words, which
// come early in a text, would otherwise end up behind every rare word
// that came after them. Forced inline, with the new word's path out of
// line: a call at every word cost the counting a sixth of its
// instructions.
[[gnu::always_inline]] inline void CountTable::Count(const Probe& probe, std::uint64_t times) {
  Ref& head = heads_[probe.hash & mask_];
  std::uint8_t* previous = nullptr;
  for (Ref ref = head; ref != 0;) {
    std::uint8_t* entry = At(ref);
    if (probe.HeldBy(entry)) {
      // The count and the length byte above it in one load: a count below
      // its limit never carries into the length.
      std::uint64_t packed;
      std::memcpy(&packed, entry + kCountAt, 8);
      if (kCountMask - (packed & kCountMask) < times)
        throw std::overflow_error("a word counted 2^40 - 1 times");
      packed += times;
      std::memcpy(entry + kCountAt, &packed, 8);
      if (previous != nullptr) {
        std::memcpy(previous, entry, sizeof ref);
        std::memcpy(entry, &head, sizeof head);
        head = ref;
      }
      return;
    }
    previous = entry;
    std::memcpy(&ref, entry, sizeof ref);
  }
  Insert(probe, times);
}

CountTable::CountTable() {
  Rebuild(kFirstBuckets);
}

// The index is left to the next AddWords to make, as after a growth that
// failed.
CountTable::CountTable(CountTable&& other) noexcept
    : arena_(std::move(other.arena_)),
      next_(std::exchange(other.next_, 1)),
      heads_(std::move(other.heads_)),
      mask_(std::exchange(other.mask_, kFirstBuckets - 1)),
      distinct_(std::exchange(other.distinct_, 0)),
      order_(std::exchange(other.order_, {})),
      runs_(std::exchange(other.runs_, {})),
      run_(std::exchange(other.run_, 0)),
      orderAt_(std::exchange(other.orderAt_, 0)) {}

CountTable& CountTable::operator=(CountTable&& other) noexcept {
  if (this != &other) {
    arena_ = std::move(other.arena_);
    next_ = std::exchange(other.next_, 1);
    heads_ = std::move(other.heads_);
    mask_ = std::exchange(other.mask_, kFirstBuckets - 1);
    distinct_ = std::exchange(other.distinct_, 0);
    order_ = std::exchange(other.order_, {});
    runs_ = std::exchange(other.runs_, {});
    run_ = std::exchange(other.run_, 0);
    orderAt_ = std::exchange(other.orderAt_, 0);
  }
  return *this;
}

void CountTable::AddWords(std::span<const std::uint8_t> lengths, const char* text) {
  if (heads_ == nullptr) Rebuild(mask_ + 1);  // a growth that failed left no index
  // A group's index slots are fetched ahead of its lookups, and then the
  // first entries of their chains, so that the waits for memory overlap
  // instead of coming one after the other. 128 words give a fetch time to
  // arrive even from memory that other processes keep busy: groups of 32,
  // as fast on an idle machine, made --freq up to a tenth slower on a
  // loaded one.
  constexpr std::size_t kGroup = 128;
  Probe probes[kGroup];
  for (std::size_t first = 0; first < lengths.size(); first += kGroup) {
    const std::span<const std::uint8_t> group =
        lengths.subspan(first, std::min(kGroup, lengths.size() - first));
    for (std::size_t i = 0; i < group.size(); ++i) {
      probes[i] = Probe({text, group[i]});
      text += group[i];
      __builtin_prefetch(&heads_[probes[i].hash & mask_]);
    }
    for (std::size_t i = 0; i < group.size(); ++i)
      if (const Ref ref = heads_[probes[i].hash & mask_]; ref != 0) __builtin_prefetch(At(ref));
    for (std::size_t i = 0; i < group.size(); ++i) Count(probes[i]);
  }
}

void CountTable::Absorb(const CountTable& other) {
  if (heads_ == nullptr) Rebuild(mask_ + 1);
  // An entry's word has the padding a Probe reads: the arena keeps
  // kShortKeyBytes bytes past its last entry.
  other.ForEachEntry(
      [this](Ref, const std::uint8_t* entry) { Count(Probe(WordOf(entry)), CountOf(entry)); });
}

[[gnu::noinline]] void CountTable::Insert(const Probe& probe, std::uint64_t times) {
  const std::string_view word = probe.word;
  if (distinct_ + 1 > MostWords(mask_ + 1)) Rebuild(2 * (mask_ + 1));
  const Ref ref = Allocate(kHeaderBytes + word.size());
  std::uint8_t* entry = At(ref);
  Ref& head = heads_[probe.hash & mask_];
  std::memcpy(entry, &head, sizeof head);
  const std::uint64_t first = times | std::uint64_t{word.size()} << 40;
  std::memcpy(entry + kCountAt, &first, 6);
  std::memcpy(entry + kHeaderBytes, word.data(), word.size());
  head = ref;
  ++distinct_;
}

CountTable::Ref CountTable::Allocate(std::size_t bytes) {
  const std::size_t units = (bytes + kUnitBytes - 1) / kUnitBytes;
  const std::size_t end = next_ + units;
  if (end > std::numeric_limits<Ref>::max())
    throw std::length_error("too many distinct words to count");
  // Holds compares a short word's bytes as two pieces, which may reach
  // past the last entry.
  arena_.Reserve(end * kUnitBytes + kShortKeyBytes);
  return std::exchange(next_, static_cast<Ref>(end));
}

// The old index goes before the new one is made, so that the two are never
// held at once. Should the new one fail, none is left, and the next
// AddWords makes one again.
void CountTable::Rebuild(std::size_t buckets) {
  heads_.reset();
  heads_ = std::make_unique<Ref[]>(buckets);
  mask_ = buckets - 1;
  ForEachEntry([this](Ref ref, std::uint8_t* entry) {
    Ref& head = heads_[Probe(WordOf(entry)).hash & mask_];
    std::memcpy(entry, &head, sizeof head);
    head = ref;
  });
}

template <typename Visit>
void CountTable::ForEachEntry(Visit visit) const {
  for (Ref ref = 1; ref < next_;) {
    std::uint8_t* entry = At(ref);
    visit(ref, entry);
    ref = static_cast<Ref>(ref + (kHeaderBytes + entry[kLengthAt] + kUnitBytes - 1) / kUnitBytes);
  }
}

// Sorts the entries at [first, last), whose words agree before byte
// `depth`, by their words: a byte a pass, each pass putting the places in
// their byte's run where they stand (a comparison sort would read two
// entries a compare, a radix pass reads each once), then short runs by
// four bytes at once, and words alike over their first kDeepest bytes by
// a compare of whole words. A word stands as if followed by NULs, which a
// compare of whole words then sets apart. `bytes` has room for a byte a
// place.
void CountTable::SortByWord(Ref* first, Ref* last, std::size_t depth, std::uint8_t* bytes) const {
  // FourBytes of the word from `from` on; Drain left the first four in
  // its link.
  const auto key = [this](Ref ref, std::size_t from) {
    const std::uint8_t* entry = At(ref);
    if (from != 0) return FourBytes(entry, from);
    std::uint32_t leading;
    std::memcpy(&leading, entry, sizeof leading);
    return leading;
  };
  const auto byWord = [this](Ref a, Ref b) { return WordOf(At(a)) < WordOf(At(b)); };
  constexpr std::size_t kDeepest = 32;
  if (depth == kDeepest) {
    std::sort(first, last, byWord);
    return;
  }
  const std::size_t from = depth & ~std::size_t{3};
  // A short run is sorted with its keys beside its places, read all at
  // once rather than two a compare, each waiting for the one before.
  constexpr std::size_t kShortRun = 32;
  const auto n = static_cast<std::size_t>(last - first);
  if (n <= kShortRun) {
    struct Keyed {
      std::uint32_t key;
      Ref ref;
    } keyed[kShortRun];
    for (std::size_t i = 0; i < n; ++i) keyed[i] = {key(first[i], from), first[i]};
    std::sort(keyed, keyed + n, [&byWord](const Keyed& a, const Keyed& b) {
      return a.key != b.key ? a.key < b.key : byWord(a.ref, b.ref);
    });
    for (std::size_t i = 0; i < n; ++i) first[i] = keyed[i].ref;
    return;
  }
  // Each place's byte first, in a pass whose reads of the entries wait on
  // nothing but each other's memory: the moves below go from place to
  // place by their bytes, and would otherwise wait for an entry at every
  // step.
  const unsigned shift = 24 - 8 * static_cast<unsigned>(depth - from);
  constexpr std::size_t kAhead = 16;  // entries fetched ahead of their read
  std::size_t counts[256] = {};
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(At(first[i + kAhead]));
    bytes[i] = static_cast<std::uint8_t>(key(first[i], from) >> shift);
    ++counts[bytes[i]];
  }
  std::size_t next[256];
  std::size_t ends[256];
  for (std::size_t b = 0, run = 0; b < 256; ++b) {
    next[b] = run;
    run += counts[b];
    ends[b] = run;
  }
  // Each place goes straight to its run, and the one it displaces on.
  for (std::size_t b = 0; b < 256; ++b) {
    while (next[b] != ends[b]) {
      const std::size_t at = next[b];
      Ref moving = first[at];
      std::uint8_t byte = bytes[at];
      while (byte != b) {
        const std::size_t to = next[byte]++;
        std::swap(moving, first[to]);
        std::swap(byte, bytes[to]);
      }
      first[at] = moving;
      bytes[at] = byte;
      ++next[b];
    }
  }
  for (std::size_t b = 0; b < 256; ++b) {
    const std::size_t start = ends[b] - counts[b];
    if (counts[b] > 1) SortByWord(first + start, first + ends[b], depth + 1, bytes + start);
  }
}

void CountTable::Drain(
    const std::function<void(std::uint64_t count, std::string_view word)>& visit) {
  Sort();
  std::uint64_t count;
  std::string_view word;
  while (Next(count, word)) visit(count, word);
}

void CountTable::PartsOf(std::span<const std::uint8_t> lengths, const char* text, std::size_t parts,
                         std::uint16_t* part) {
  for (const std::uint8_t length : lengths) {
    *part++ = static_cast<std::uint16_t>(((Probe({text, length}).hash >> 32) * parts) >> 32);
    text += length;
  }
}

void CountTable::Sort() {
  heads_.reset();  // the order takes the index's place
  // The places of all the words, each count's together, the most frequent
  // count first: a counting sort in two passes over the arena in its
  // order, the first counting each count's words, the second putting each
  // place in its run and the word's first 4 bytes, most significant
  // first, in its link, which the index needs no more.
  std::unordered_map<std::uint64_t, std::size_t> sizes;
  ForEachEntry([&sizes](Ref, const std::uint8_t* entry) { ++sizes[CountOf(entry)]; });
  std::vector<CountRun> runs;
  runs.reserve(sizes.size() + 1);
  for (const auto& [count, size] : sizes) runs.push_back({count, size});
  std::sort(runs.begin(), runs.end(),
            [](const CountRun& a, const CountRun& b) { return a.count > b.count; });
  std::unordered_map<std::uint64_t, std::size_t>& next = sizes;  // a run's next place
  std::size_t start = 0, largest = 0;
  for (CountRun& same : runs) {
    largest = std::max(largest, same.start);
    next[same.count] = start;
    start += std::exchange(same.start, start);
  }
  runs.push_back({0, start});
  std::vector<Ref> order(distinct_);
  // A byte a word of the largest run, for its sort.
  const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(largest);
  ForEachEntry([&](Ref ref, std::uint8_t* entry) {
    order[next[CountOf(entry)]++] = ref;
    const std::uint32_t key = FourBytes(entry, 0);
    std::memcpy(entry, &key, sizeof key);
  });
  sizes = {};
  for (std::size_t r = 0; r + 1 < runs.size(); ++r)
    SortByWord(order.data() + runs[r].start, order.data() + runs[r + 1].start, 0, bytes.get());
  order_ = std::move(order);
  runs_ = std::move(runs);
  run_ = 0;
  orderAt_ = 0;
}

bool CountTable::Next(std::uint64_t& count, std::string_view& word) {
  if (orderAt_ == order_.size()) return false;
  while (orderAt_ == runs_[run_ + 1].start) ++run_;
  constexpr std::size_t kAhead = 8;  // entries fetched ahead of their visit
  if (orderAt_ + kAhead < order_.size()) __builtin_prefetch(At(order_[orderAt_ + kAhead]));
  count = runs_[run_].count;
  word = WordOf(At(order_[orderAt_++]));
  return true;
}

}  // namespace lexmill::detail
