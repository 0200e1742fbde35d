#include "mapped_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer sees mmap and munmap but not mremap: the range a mapping
// left would keep its accesses, and their locks, for the next mapping
// there, and so would the range it moved to. Both are told to it as new.
extern "C" void AnnotateNewMemory(const char* file, int line, const volatile void* memory,
                                  long size);
#endif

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
  void* const at = data_ == nullptr ? ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : ::mremap(data_, size_, mapped, MREMAP_MAYMOVE);
  if (at == MAP_FAILED) throw std::bad_alloc();
#if defined(__SANITIZE_THREAD__)
  if (data_ != nullptr) {
    AnnotateNewMemory(__FILE__, __LINE__, data_, static_cast<long>(size_));
    AnnotateNewMemory(__FILE__, __LINE__, at, static_cast<long>(mapped));
  }
#endif
  // Huge pages would bring in up to 2 MiB at a write, where the bytes
  // written so far are all that should be held; a remap keeps the advice.
  if (data_ == nullptr) ::madvise(at, mapped, MADV_NOHUGEPAGE);
  data_ = static_cast<std::uint8_t*>(at);
  size_ = mapped;
}

}  // namespace lexmill::detail
