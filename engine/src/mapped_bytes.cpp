#include "mapped_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

#include <cstring>

namespace lexmill::detail {

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedBytes::~MappedBytes() {
  Release();
}

void MappedBytes::Release() noexcept {
  if (data_ != nullptr) ::munmap(data_, size_);
}

void MappedBytes::Reserve(std::size_t bytes) {
  if (bytes <= size_) return;
  // Doubling keeps the remaps few: some twenty up to the largest sizes.
  constexpr std::size_t kFirstBytes = std::size_t{64} << 10;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t wanted = std::max({bytes, 2 * size_, kFirstBytes});
  if (wanted > SIZE_MAX - page) throw std::bad_alloc();
  const std::size_t mapped = (wanted + page - 1) / page * page;
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer sees mmap and munmap but not mremap: a range a mapping
  // left would keep its accesses, and their locks, for the next mapping
  // there, which it would take for a race. It sees a new mapping and a
  // copy instead.
  void* const at =
      ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  if (data_ != nullptr) {
    std::memcpy(at, data_, size_);
    ::munmap(data_, size_);
    data_ = nullptr;
  }
#else
  void* const at = data_ == nullptr ? ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : ::mremap(data_, size_, mapped, MREMAP_MAYMOVE);
  if (at == MAP_FAILED) throw std::bad_alloc();
#endif
  // Huge pages would bring in up to 2 MiB at a write, where the bytes
  // written so far are all that should be held; a remap keeps the advice.
  if (data_ == nullptr) ::madvise(at, mapped, MADV_NOHUGEPAGE);
  data_ = static_cast<std::uint8_t*>(at);
  size_ = mapped;
}

}  // namespace lexmill::detail
