// Bytes in pages of their own, for memory that grows a long way.
#ifndef LEXMILL_SRC_MAPPED_BYTES_H_
#define LEXMILL_SRC_MAPPED_BYTES_H_

#include <cstddef>
#include <cstdint>

namespace lexmill::detail {

// A growable run of bytes mapped from the kernel rather than the heap. It
// grows by a remap, which moves its pages whole where there is no room to
// grow in place: nothing is copied, and the old and the new are never held
// at once, as they would be for a heap block. A page takes memory when it
// is first written, so the size mapped ahead costs none.
class MappedBytes {
 public:
  MappedBytes() = default;
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  ~MappedBytes();

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Makes size() at least `bytes`, keeping the bytes held; data() may move.
  // Throws std::bad_alloc, with nothing changed.
  void Reserve(std::size_t bytes);

 private:
  void Release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_MAPPED_BYTES_H_
