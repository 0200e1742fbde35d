/*
 * Reads bytes from descriptors, stdio files and memory through a common Read and Seek. A TOpenFile
 * owns one descriptor and can be shared by several TFileStreams; for a regular file each stream
 * keeps its own offset and reads with pread, so they do not disturb one another. A file size of -1
 * marks a length that is unknown, and Seek then refuses. A read error is kept in error_, and later
 * reads throw it again without touching the file.
 */
#include "lexmill/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "lexmill/error.h"

namespace lexmill {
namespace {

// The bytes from the file's offset `origin` to its end, -1 when unknown.
std::int64_t SizeOf(std::FILE* file, std::int64_t origin) {
  // Measures by seeking to the end and back: an origin of 10 in a file of 50 bytes gives 40. The
  // flags are cleared on each way out, so that a failed probe does not show up in ReadStdio's
  // ferror test.
  if (origin < 0 || fseeko(file, 0, SEEK_END) != 0) {
    std::clearerr(file);
    return -1;
  }
  const off_t end = ftello(file);
  fseeko(file, origin, SEEK_SET);
  std::clearerr(file);
  return end < origin ? -1 : end - origin;
}

std::int64_t OriginOf(std::FILE* file) {
  const off_t at = ftello(file);
  std::clearerr(file);
  return at;
}

// One read or pread can move at most this much.
constexpr std::size_t kMostRead = SSIZE_MAX;

}  // namespace

TOpenFile::TOpenFile(std::string name, int fd, std::int64_t size)
    : name_(std::move(name)), fd_(fd), size_(size) {}

TOpenFile::~TOpenFile() {
  ::close(fd_);
}

std::shared_ptr<const TOpenFile> TOpenFile::Open(const std::string& name) {
  int fd;
  do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EFOpenError(name, errno);
  struct stat st {};
  const std::int64_t size =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
  try {
    return std::shared_ptr<const TOpenFile>(new TOpenFile(name, fd, size));
  } catch (...) {
    ::close(fd);
    throw;
  }
}

TFileStream::TFileStream(const std::string& fileName) : TFileStream(TOpenFile::Open(fileName)) {}

TFileStream::TFileStream(std::shared_ptr<const TOpenFile> file)
    : open_(std::move(file)), fileName_(open_->Name()), size_(open_->Size()) {}

// Members initialise in declaration order and SizeOf reads offset_, so offset_ must be declared
// before size_.
TFileStream::TFileStream(std::FILE* file, std::string fileName)
    : stdio_(file),
      fileName_(std::move(fileName)),
      offset_(OriginOf(file)),
      size_(SizeOf(file, offset_)) {}

TFileStream::~TFileStream() = default;

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  if (error_ != 0) throw EReadError(fileName_, error_);
  return open_ ? ReadOpenFile(buffer, count) : ReadStdio(buffer, count);
}

// A regular file at the stream's own offset, whatever other streams of the
// same open file do; anything else from where it stands.
std::size_t TFileStream::ReadOpenFile(void* buffer, std::size_t count) {
  count = std::min(count, kMostRead);
  // Past the largest offset there is nothing to read, and pread would refuse.
  if (size_ >= 0) {
    constexpr std::int64_t kLargest = std::numeric_limits<off_t>::max();
    if (offset_ >= kLargest) return 0;
    count = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(kLargest - offset_)));
  }
  for (;;) {
    const ssize_t n = size_ >= 0 ? ::pread(open_->Descriptor(), buffer, count, offset_)
                                 : ::read(open_->Descriptor(), buffer, count);
    if (n >= 0) {
      offset_ += n;
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      error_ = errno;
      throw EReadError(fileName_, error_);
    }
  }
}

std::size_t TFileStream::ReadStdio(void* buffer, std::size_t count) {
  for (;;) {
    // A failure that leaves errno at 0 is reported as EIO; without this reset an old value would
    // be blamed.
    errno = 0;
    const std::size_t n = std::fread(buffer, 1, count, stdio_);
    if (n == count || !std::ferror(stdio_)) return n;
    const int error = errno;
    std::clearerr(stdio_);
    // Bytes that arrived before a failure are still delivered; the failure
    // is raised by the next read.
    if (error != EINTR) error_ = error == 0 ? EIO : error;
    if (n > 0) return n;
    if (error_ != 0) throw EReadError(fileName_, error_);
  }
}

bool TStream::Seek(std::int64_t) {
  return false;
}

bool TFileStream::Seek(std::int64_t offset) {
  if (size_ < 0) return false;
  if (open_) {
    offset_ = std::max<std::int64_t>(offset, 0);
    return true;
  }
  // For stdio, offset_ stays at the origin, which ReadStdio never moves: with an origin of 100,
  // Seek(20) goes to 120.
  if (offset_ < 0 || fseeko(stdio_, static_cast<off_t>(offset_ + offset), SEEK_SET) != 0) {
    std::clearerr(stdio_);
    return false;
  }
  return true;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  // Cannot wrap, as Seek clamps offset_ to the size and Read adds no more than is left: at 8 of 10
  // bytes, a count of 5 gives 2.
  const std::size_t n = std::min(count, bytes_.size() - offset_);
  std::memcpy(buffer, bytes_.data() + offset_, n);
  offset_ += n;
  return n;
}

bool TMemoryStream::Seek(std::int64_t offset) {
  offset_ = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, Size()));
  return true;
}

}  // namespace lexmill
