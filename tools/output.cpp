/*
 * Gathers output in one block, handed to stdio on Flush or when the next piece does not fit, and
 * asks for a pipe as large as that block.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lexmill::cli {

Output::Output(std::FILE* file) : file_(file), data_(new char[kOutputBlockBytes]) {}

void Output::Append(std::string_view text) {
  if (kOutputBlockBytes - used_ < text.size()) Flush();
  std::copy(text.begin(), text.end(), data_.get() + used_);
  used_ += text.size();
}

void Output::Write(std::string_view text) {
  if (text.size() < kOutputBlockBytes - used_) {
    Append(text);
    return;
  }
  // What is held goes out first, to keep the order; then the text is written uncopied. With
  // 1,000,000 bytes held, that happens from 48,576 bytes on.
  if (Flush()) Put(text);
}

char* Output::Room(std::size_t least, std::size_t& size) {
  if (kOutputBlockBytes - used_ < least) Flush();
  size = kOutputBlockBytes - used_;
  return data_.get() + used_;
}

bool Output::Flush() {
  if (used_ != 0) Put({data_.get(), used_});
  // Emptied after a failure too, so that Append and Room still find space.
  used_ = 0;
  if (ok_ && std::fflush(file_) != 0) Fail();
  return ok_;
}

bool Output::Put(std::string_view bytes) {
  if (!ok_ || bytes.empty()) return ok_;
  if (beforeWrite_) beforeWrite_();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail();
  return ok_;
}

void Output::Fail() {
  ok_ = false;
  // Put and Flush leave stdio alone once ok_ is false, so the first errno stays.
  error_ = errno;
}

void WidenPipe(std::FILE* file) {
#ifdef F_SETPIPE_SZ
  struct stat st {};
  const int fd = ::fileno(file);
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
    ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kOutputBlockBytes));  // a refusal changes nothing
#else
  (void)file;
#endif
}

}  // namespace lexmill::cli
