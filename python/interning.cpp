/*
 * Makes the Python objects for a batch of words, using one object again for equal words.
 * WordObjects is an open-addressed hash table: Make hashes the whole batch, looks each word up
 * with Locate and creates those it does not find. Up to limit_ words are kept, with their bytes in
 * keys_; further new words are made afresh each time. The table holds one reference to each kept
 * word and out another, so the GIL must be held.
 */
#include "interning.h"

#include <cstring>

namespace lexmill::python {
namespace {

// Reads up to 7 bytes past the word, which a worker's padding holds.
std::uint64_t HashOf(const char* bytes, std::size_t size) {
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15u;
  std::uint64_t h = (size + 1) * kMix;
  for (std::size_t at = 0; at < size; at += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, bytes + at, 8);
    // Clears what lies past the word: with 11 bytes the second chunk keeps 3 under the mask
    // 0xFFFFFF, so equal words hash alike whatever follows them.
    if (size - at < 8) chunk &= (std::uint64_t{1} << (8 * (size - at))) - 1;
    h = (h ^ chunk) * kMix;
    h ^= h >> 29;
  }
  return h ^ (h >> 32);
}

constexpr std::size_t kFirstSlots = 64;

}  // namespace

WordObjects::~WordObjects() {
  for (const Slot& slot : slots_) Py_XDECREF(slot.word);
}

WordObjects::Slot& WordObjects::Locate(const char* bytes, std::size_t size, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  // Ends because Make keeps the table at most half full; wrapping by the mask needs a size that is
  // a power of two.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.word == nullptr || (slot.hash == hash && slot.length == size &&
                                 std::memcmp(keys_.data() + slot.keyAt, bytes, size) == 0))
      return slot;
  }
}

void WordObjects::Grow() {
  std::vector<Slot> old(slots_.empty() ? kFirstSlots : 2 * slots_.size());
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.word == nullptr) continue;
    std::size_t at = slot.hash & mask;
    while (slots_[at].word != nullptr) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

void WordObjects::Make(const Worker& worker, std::size_t n, std::vector<PyObject*>& out) {
  out.resize(n);
  hashes_.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    hashes_[i] = HashOf(worker.Bytes(worker.records[i]), worker.records[i].length);
  if (slots_.empty()) Grow();
  std::size_t filled = 0;  // out[0, filled) holds references
  try {
    // The slots some words ahead are fetched before they are needed, so
    // that the waits for memory overlap.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < n; ++i) {
      // Comes before Locate, since growing would invalidate the slot it returns. With 64 slots it
      // happens once 32 words are kept: 66 > 64.
      if (kept_ < limit_ && (kept_ + 1) * 2 > slots_.size()) Grow();
      if (i + kAhead < n) __builtin_prefetch(&slots_[hashes_[i + kAhead] & (slots_.size() - 1)]);
      const char* bytes = worker.Bytes(worker.records[i]);
      const std::size_t size = worker.records[i].length;
      Slot& slot = Locate(bytes, size, hashes_[i]);
      if (slot.word != nullptr) {
        Py_INCREF(slot.word);
        out[i] = slot.word;
        filled = i + 1;
        continue;
      }
      out[i] = NewWord(bytes, size, form_);
      // Counted before keys_ can throw, so that the handler releases this word too.
      filled = i + 1;
      if (kept_ == limit_) continue;
      const auto keyAt = static_cast<std::uint32_t>(keys_.size());
      keys_.append(bytes, size);
      slot = {hashes_[i], out[i], keyAt, static_cast<std::uint32_t>(size)};
      Py_INCREF(out[i]);
      ++kept_;
    }
  } catch (...) {
    for (std::size_t i = 0; i < filled; ++i) Py_DECREF(out[i]);
    out.clear();
    throw;
  }
}

}  // namespace lexmill::python
