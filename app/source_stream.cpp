#include "source_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lexmill/error.h>

#include <cerrno>

namespace wordlist {

TSourceFileStream::TSourceFileStream(const std::string& fileName, const TCancellation& cancellation)
    : fileName_(fileName),
      cancellation_(cancellation),
      // Without O_NONBLOCK, opening a FIFO waits for a writer, where no
      // cancel can reach it.
      fd_(open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
  if (fd_ < 0) throw lexmill::EFOpenError(fileName_, errno);
  struct stat status {};
  if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
    size_ = status.st_size;
    // A regular file is always ready; its reads wait for the disk alone.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  } else {
    waits_ = true;
  }
}

TSourceFileStream::~TSourceFileStream() {
  close(fd_);
}

std::size_t TSourceFileStream::Read(void* buffer, std::size_t count) {
  if (error_ != 0) throw lexmill::EReadError(fileName_, error_);
  for (;;) {
    cancellation_.Check();
    // A FIFO that no writer has opened yet is not ready, and becomes so
    // with the first bytes or when its writer goes.
    if (waits_ && !cancellation_.WaitFor(fd_, POLLIN)) throw ECancelled();
    const ssize_t n = read(fd_, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    error_ = errno;
    throw lexmill::EReadError(fileName_, error_);
  }
}

bool TSourceFileStream::Seek(std::int64_t offset) {
  return !waits_ && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
}

std::size_t TWatchedStream::Read(void* buffer, std::size_t count) {
  watch_.cancellation.Check();
  if (TReadWatch::Clock::now() >= watch_.yieldAt) throw EYield();
  const std::size_t n = stream_->Read(buffer, count);
  watch_.bytesRead.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  return n;
}

}  // namespace wordlist
