#include "input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "lexmill/error.h"

namespace lexmill::cli {

InputStream::InputStream(std::FILE* file, std::string name, Output* flushFirst)
    : InputStream(FileOwner(nullptr, &std::fclose), file, std::move(name), flushFirst) {}

InputStream::InputStream(FileOwner owned, std::FILE* file, std::string name, Output* flushFirst)
    : owned_(std::move(owned)), file_(file), name_(std::move(name)), flushFirst_(flushFirst) {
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

std::unique_ptr<InputStream> InputStream::Open(const std::string& path, Output* flushFirst) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw EFOpenError(path, errno);
  return std::unique_ptr<InputStream>(
      new InputStream(FileOwner(file, &std::fclose), file, path, flushFirst));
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

void AppendWordList(TStream& stream, TStringList& words) {
  std::string text;
  char block[1 << 14];
  for (std::size_t n; (n = stream.Read(block, sizeof block)) != 0;) text.append(block, n);
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    words.Add(line);
  }
}

}  // namespace lexmill::cli
