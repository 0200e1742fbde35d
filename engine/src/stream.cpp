#include "lexmill/stream.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lexmill/error.h"

namespace lexmill {
namespace {

// The bytes from the file's offset `origin` to its end, -1 when unknown.
std::int64_t SizeOf(std::FILE* file, std::int64_t origin) {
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

}  // namespace

TFileStream::TFileStream(const std::string& fileName)
    : file_(std::fopen(fileName.c_str(), "rb")), ownsFile_(true), fileName_(fileName) {
  if (file_ == nullptr) throw EFOpenError(fileName_, errno);
  // The parser reads in large blocks already; a second buffer would only copy.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  origin_ = OriginOf(file_);
  size_ = SizeOf(file_, origin_);
}

TFileStream::TFileStream(std::FILE* file, std::string fileName)
    : file_(file),
      ownsFile_(false),
      fileName_(std::move(fileName)),
      origin_(OriginOf(file)),
      size_(SizeOf(file, origin_)) {}

TFileStream::~TFileStream() {
  if (ownsFile_) std::fclose(file_);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  if (error_ != 0) throw EReadError(fileName_, error_);
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(buffer, 1, count, file_);
    if (n == count || !std::ferror(file_)) return n;
    const int error = errno;
    std::clearerr(file_);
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
  if (origin_ < 0 || size_ < 0) return false;
  if (fseeko(file_, static_cast<off_t>(origin_ + offset), SEEK_SET) != 0) {
    std::clearerr(file_);
    return false;
  }
  return true;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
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
