// Byte streams that a TLexmill reads its text from.
#ifndef LEXMILL_STREAM_H_
#define LEXMILL_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace lexmill {

class TStream {
 public:
  virtual ~TStream() = default;

  // Size in bytes when known, -1 otherwise (a pipe, a terminal).
  virtual std::int64_t Size() const = 0;
  // Reads up to `count` bytes into `buffer` and returns how many arrived:
  // 0 only at the end, possibly fewer than asked before it. Throws
  // EReadError when the source cannot be read.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Moves to byte `offset` from the stream's start and returns true, or
  // returns false where the stream cannot move (a pipe): then its reader
  // reads on and discards instead. Throws EReadError.
  virtual bool Seek(std::int64_t offset);
};

// A file opened once, by name, read-only, and read through that one
// descriptor by any number of streams at once, each at an offset of its
// own: what becomes of the name afterwards (a file renamed over it, an
// unlink) changes nothing for them. Closed with its last holder.
class TOpenFile {
 public:
  // Throws EFOpenError.
  static std::shared_ptr<const TOpenFile> Open(const std::string& name);
  ~TOpenFile();

  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;

  const std::string& Name() const { return name_; }
  int Descriptor() const { return fd_; }
  // The size of a regular file, read when it was opened; -1 for any other
  // kind (a pipe, a terminal, a device), which is read from where it
  // stands, by one stream at a time.
  std::int64_t Size() const { return size_; }

 private:
  TOpenFile(std::string name, int fd, std::int64_t size);

  std::string name_;
  int fd_;
  std::int64_t size_;
};

// A file read-only, from its start: by name (throws EFOpenError when it
// cannot be opened), or an open file that other streams may read too.
class TFileStream final : public TStream {
 public:
  explicit TFileStream(const std::string& fileName);
  explicit TFileStream(std::shared_ptr<const TOpenFile> file);
  // Reads an already open stdio file, such as stdin, from where it stands,
  // under the name `fileName` (used in messages); the file is not closed.
  TFileStream(std::FILE* file, std::string fileName);
  ~TFileStream() override;

  // A file stream is the one owner of its open file.
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Size() const override { return size_; }
  std::size_t Read(void* buffer, std::size_t count) override;
  bool Seek(std::int64_t offset) override;
  const std::string& FileName() const { return fileName_; }

 private:
  std::size_t ReadOpenFile(void* buffer, std::size_t count);
  std::size_t ReadStdio(void* buffer, std::size_t count);

  std::shared_ptr<const TOpenFile> open_;  // or, for a stdio file, none
  std::FILE* stdio_ = nullptr;
  std::string fileName_;
  // Where the next read of a regular open file starts; for a stdio file,
  // the offset it started at (-1 where it cannot seek).
  std::int64_t offset_ = 0;
  std::int64_t size_ = -1;
  int error_ = 0;  // errno of a failed read, raised again by every later one
};

// Bytes the caller keeps alive for as long as the stream reads them; no
// copy is made.
class TMemoryStream final : public TStream {
 public:
  explicit TMemoryStream(std::string_view bytes) : bytes_(bytes) {}

  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t Read(void* buffer, std::size_t count) override;
  bool Seek(std::int64_t offset) override;

 private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};

}  // namespace lexmill

#endif  // LEXMILL_STREAM_H_
