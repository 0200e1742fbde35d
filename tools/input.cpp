#include "input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "lexmill/error.h"
#include "lexmill/short_string.h"

namespace lexmill::cli {

InputStream::InputStream(std::FILE* file, std::string name, Output* flushFirst)
    : file_(file), name_(std::move(name)), flushFirst_(flushFirst) {
  std::clearerr(file_);  // an end of file seen by an earlier reader is not this one's
  if (flushFirst_ == nullptr) {
    blocks_.emplace(file_, name_);
    size_ = blocks_->Size();
    return;
  }
  struct stat st {};
  const int fd = ::fileno(file_);
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && at <= st.st_size)
    size_ = st.st_size - at;
}

std::size_t InputStream::Read(void* buffer, std::size_t count) {
  if (ended_) return 0;
  std::size_t n = 0;
  if (blocks_)
    n = blocks_->Read(buffer, count);
  else if (flushFirst_->Flush())  // once nobody reads the words, reading on is no use
    n = ReadArrived(buffer, count);
  // A large read stops at a terminal's end of file, but the next would
  // wait for more: the end is remembered here instead.
  ended_ = n == 0 || std::feof(file_) != 0;
  return n;
}

// stdio would wait for the whole count; read(2) returns what has arrived.
std::size_t InputStream::ReadArrived(void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(::fileno(file_), buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw EReadError(name_, errno);
  }
}

std::size_t FlushingStream::Read(void* buffer, std::size_t count) {
  return output_.Flush() ? inner_->Read(buffer, count) : 0;
}

std::size_t ReadAheadStream::Read(void* buffer, std::size_t count) {
  if (taken_ == ahead_.size()) return rest_->Read(buffer, count);
  const std::size_t n = std::min(count, ahead_.size() - taken_);
  std::memcpy(buffer, ahead_.data() + taken_, n);
  taken_ += n;
  if (taken_ == ahead_.size()) {  // no longer held
    ahead_ = std::string();
    taken_ = 0;
  }
  return n;
}

void AppendWordList(TStream& stream, TStringList& words) {
  // A line is held up to the longest word and a CR.
  constexpr std::size_t kLongest = ShortString::kCapacity;
  char line[kLongest + 1];
  std::size_t held = 0;
  bool tooLong = false;
  const auto endLine = [&] {
    std::size_t length = held;
    if (!tooLong && length > 0 && line[length - 1] == '\r') --length;
    if (!tooLong && length > 0 && length <= kLongest) words.Add({line, length});
    held = 0;
    tooLong = false;
  };
  const auto take = [&](const char* bytes, std::size_t n) {
    if (tooLong || held + n > sizeof line) {
      tooLong = true;
      return;
    }
    std::memcpy(line + held, bytes, n);
    held += n;
  };

  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::size_t markSeen = 0;  // of its bytes at the start, until the first other byte
  bool atStart = true;
  char block[1 << 16];
  for (std::size_t n; (n = stream.Read(block, sizeof block)) != 0;) {
    std::string_view rest(block, n);
    while (atStart && !rest.empty()) {
      if (rest.front() == kByteOrderMark[markSeen]) {
        rest.remove_prefix(1);
        atStart = ++markSeen < kByteOrderMark.size();
      } else {
        take(kByteOrderMark.data(), markSeen);  // bytes of a mark begun, and then not
        atStart = false;
      }
    }
    for (std::size_t eol; (eol = rest.find('\n')) != std::string_view::npos;) {
      take(rest.data(), eol);
      endLine();
      rest.remove_prefix(eol + 1);
    }
    take(rest.data(), rest.size());
  }
  if (atStart) take(kByteOrderMark.data(), markSeen);
  if (held > 0 || tooLong) endLine();
}

}  // namespace lexmill::cli
