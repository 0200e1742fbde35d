#include "allocation_countdown.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace lexmill_faults {
namespace {

// Atomic: the command's jobs allocate on threads of their own while armed.
std::atomic<bool> gArmed{false};
std::atomic<std::size_t> gFailAt{0};
std::atomic<std::size_t> gCount{0};

bool CountsAsFailed() {
  return gArmed.load(std::memory_order_relaxed) && ++gCount == gFailAt.load();
}

void* Allocate(std::size_t size, std::size_t alignment) {
  if (CountsAsFailed()) throw std::bad_alloc();
  if (size == 0) size = 1;
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void FailAllocation(std::size_t k) {
  gFailAt = k;
  gCount = 0;
}

std::size_t ArmedAllocations() {
  return gCount;
}

void Arm(bool armed) {
  gArmed = armed;
}

}  // namespace lexmill_faults

using lexmill_faults::Allocate;
using lexmill_faults::AllocateOrNull;
using lexmill_faults::CountsAsFailed;

// The C and C++ run-times take their own bookkeeping from calloc (a
// thread_local's destructor, a thread's TLS), which a failure must reach
// too. A sanitizer's run-time has a calloc of its own, whose blocks its
// free alone takes: there calloc is left to it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The C library's own, which the one below stands in front of.
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);

extern "C" void* calloc(std::size_t count, std::size_t size) {
  if (CountsAsFailed()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}
#endif

constexpr std::size_t kPlain = alignof(std::max_align_t);

void* operator new(std::size_t size) {
  return Allocate(size, kPlain);
}
void* operator new[](std::size_t size) {
  return Allocate(size, kPlain);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
