#include "lexmill/stream.h"

#include <cerrno>

#include "lexmill/error.h"

namespace lexmill {
namespace {

std::int64_t SizeOf(std::FILE* file) {
  const long start = std::ftell(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) {
    std::clearerr(file);
    return -1;
  }
  const long end = std::ftell(file);
  std::fseek(file, start, SEEK_SET);
  std::clearerr(file);
  return end < start ? -1 : end - start;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName)
    : file_(std::fopen(fileName.c_str(), "rb")), ownsFile_(true), fileName_(fileName) {
  if (file_ == nullptr) throw EFOpenError(fileName_, errno);
  // The parser reads in large blocks already; a second buffer would only copy.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  size_ = SizeOf(file_);
}

TFileStream::TFileStream(std::FILE* file, std::string fileName)
    : file_(file), ownsFile_(false), fileName_(std::move(fileName)), size_(SizeOf(file)) {}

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

}  // namespace lexmill
