/*
 * Stores words in chunks of 65,536 entries and finds a word's chunk and slot from its index by
 * shift and mask. Both Appends get their chunk from Tail, which goes by count_ alone, so count_
 * moves only once the bytes and ends are in place. Lines and ChunkAt read the same ends, where an
 * entry starts at the end of the one before.
 */
#include "word_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace wordlist {

TWordStore::Chunk& TWordStore::Tail() {
  if ((count_ & (kChunkEntries - 1)) == 0) {
    // The chunk before is full: its bytes take no more room than they need.
    if (!chunks_.empty()) chunks_.back().bytes.shrink_to_fit();
    Chunk chunk;
    chunk.ends = std::make_unique<std::uint32_t[]>(kChunkEntries);
    chunks_.push_back(std::move(chunk));
  }
  return chunks_.back();
}

void TWordStore::Append(std::string_view word) {
  // A longer word is cut to 255 bytes, so a full chunk holds at most 65,536 * 255 = 16,711,680
  // bytes and its ends fit in 32 bits.
  word = word.substr(0, kMaxWordBytes);
  Chunk& chunk = Tail();
  chunk.bytes.insert(chunk.bytes.end(), word.begin(), word.end());
  chunk.ends[static_cast<std::size_t>(count_ & (kChunkEntries - 1))] =
      static_cast<std::uint32_t>(chunk.bytes.size());
  ++count_;
}

void TWordStore::Append(const char* bytes, std::span<const std::uint8_t> lengths) {
  std::size_t done = 0;
  while (done < lengths.size()) {
    Chunk& chunk = Tail();
    const int at = count_ & (kChunkEntries - 1);
    // No more words than the chunk has slots left: with count_ at 65,530, ten words go in as 6
    // here and 4 in a new chunk.
    const std::size_t n =
        std::min<std::size_t>(lengths.size() - done, static_cast<std::size_t>(kChunkEntries - at));
    std::size_t size = 0;
    for (std::size_t i = 0; i < n; ++i) size += lengths[done + i];
    std::uint32_t end = static_cast<std::uint32_t>(chunk.bytes.size());
    chunk.bytes.insert(chunk.bytes.end(), bytes, bytes + size);
    std::uint32_t* ends = chunk.ends.get() + at;
    // A running sum: after 10 bytes already held, lengths 3 and 5 give the ends 13 and 18.
    for (std::size_t i = 0; i < n; ++i) ends[i] = end += lengths[done + i];
    bytes += size;
    done += n;
    count_ += static_cast<int>(n);
  }
}

void TWordStore::Clear() {
  // The swap also frees the vector's own array, which clear() would keep.
  std::vector<Chunk>().swap(chunks_);
  count_ = 0;
}

QByteArray TWordStore::Lines(int first, int count) const {
  if (count <= 0) return {};
  // One byte an entry for its line feed; the words' bytes are added chunk by chunk.
  qsizetype size = count;
  for (int chunk = first >> kChunkBits; chunk <= (first + count - 1) >> kChunkBits; ++chunk) {
    const ChunkView view = ChunkAt(chunk);
    const int from = std::max(first, view.first) - view.first;
    const int to = std::min(first + count, view.first + view.count) - view.first;
    size += view.ends[to - 1] - (from == 0 ? 0 : view.ends[from - 1]);
  }
  // Sized once and filled entry by entry: appending would check the room
  // and move the end for every one of millions of words.
  QByteArray lines(size, Qt::Uninitialized);
  char* out = lines.data();
  for (int index = first; index < first + count; ++index) {
    const std::string_view entry = Item(index);
    out = std::copy(entry.begin(), entry.end(), out);
    *out++ = '\n';
  }
  return lines;
}

QByteArray TWordStore::Lines(std::span<const int> rows) const {
  qsizetype size = static_cast<qsizetype>(rows.size());
  for (const int row : rows) size += static_cast<qsizetype>(Item(row).size());
  QByteArray lines(size, Qt::Uninitialized);
  char* out = lines.data();
  for (const int row : rows) {
    const std::string_view entry = Item(row);
    out = std::copy(entry.begin(), entry.end(), out);
    *out++ = '\n';
  }
  return lines;
}

TWordStore::ChunkView TWordStore::ChunkAt(int chunk) const {
  const Chunk& c = chunks_[static_cast<std::size_t>(chunk)];
  const int first = chunk << kChunkBits;
  // The last chunk may be partly filled: of 70,000 entries, chunk 1 has 4,464.
  return {c.bytes.data(), c.ends.get(), first, std::min(kChunkEntries, count_ - first)};
}

std::size_t TWordStore::StoreBytes() const {
  std::size_t bytes = chunks_.capacity() * sizeof(Chunk);
  for (const Chunk& chunk : chunks_)
    bytes += chunk.bytes.capacity() + kChunkEntries * sizeof(std::uint32_t);
  return bytes;
}

}  // namespace wordlist
