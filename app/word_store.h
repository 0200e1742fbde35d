// TWordStore: words in one compact store, for lists of millions of them.
//
//   TWordStore store;
//   store.Append("quick");
//   store.Append(bytes, lengths);       // many at once, as ReadSpans gives them
//   std::string_view w = store.Item(0);  // "quick"
//
// Words are kept in chunks of kChunkEntries: each chunk holds its words'
// bytes back to back and, per word, the 32-bit end of its bytes in the
// chunk. Four bytes a word beyond its own, where a QStringList takes 24
// for each QString and a heap block besides; and a chunk is the most that
// one append ever copies, so that a list of a billion bytes grows without
// moving them.
#ifndef WORDLIST_WORD_STORE_H_
#define WORDLIST_WORD_STORE_H_

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace wordlist {

class TWordStore {
 public:
  static constexpr int kChunkBits = 16;
  static constexpr int kChunkEntries = 1 << kChunkBits;
  // A word's most bytes: what the engine gives.
  static constexpr std::size_t kMaxWordBytes = 255;

  TWordStore() = default;
  TWordStore(TWordStore&&) noexcept = default;
  TWordStore& operator=(TWordStore&&) noexcept = default;

  // Appends `word` (at most kMaxWordBytes). Throws std::bad_alloc with the
  // store as it was.
  void Append(std::string_view word);
  // Appends the words whose bytes lie back to back in `bytes`, their
  // lengths in `lengths`. Throws std::bad_alloc, with some of the words
  // appended: those Count() tells.
  void Append(const char* bytes, std::span<const std::uint8_t> lengths);
  void Clear();

  int Count() const { return count_; }
  std::string_view Item(int index) const {
    const Chunk& chunk = chunks_[static_cast<std::size_t>(index >> kChunkBits)];
    const int at = index & (kChunkEntries - 1);
    const std::uint32_t start = at == 0 ? 0 : chunk.ends[static_cast<std::size_t>(at - 1)];
    return {chunk.bytes.data() + start, chunk.ends[static_cast<std::size_t>(at)] - start};
  }

  // The entries `rows` (indices, ascending or not), each followed by a line
  // feed: what a list of words looks like in a text file.
  QByteArray Lines(std::span<const int> rows) const;
  // The `count` entries from `first` on, each followed by a line feed.
  QByteArray Lines(int first, int count) const;

  // The chunks, for scans over every byte (the filter).
  struct ChunkView {
    const char* bytes;
    const std::uint32_t* ends;
    int first;  // the index of its first entry
    int count;
  };
  int ChunkCount() const { return static_cast<int>(chunks_.size()); }
  ChunkView ChunkAt(int chunk) const;

  // Memory that the store holds, the entries' own bytes included.
  std::size_t StoreBytes() const;

 private:
  struct Chunk {
    std::vector<char> bytes;
    std::unique_ptr<std::uint32_t[]> ends;
  };
  // The chunk that the next word goes to, a new one when the last is full.
  Chunk& Tail();

  std::vector<Chunk> chunks_;
  int count_ = 0;
};

}  // namespace wordlist

#endif  // WORDLIST_WORD_STORE_H_
