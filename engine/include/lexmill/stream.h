// Byte streams that a TLexmill reads its text from.
#ifndef LEXMILL_STREAM_H_
#define LEXMILL_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// A file opened read-only. Throws EFOpenError when it cannot be opened.
class TFileStream final : public TStream {
 public:
  explicit TFileStream(const std::string& fileName);
  // Reads an already open file, such as stdin, under the name `fileName`
  // (used in messages); the file is not closed.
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
  std::FILE* file_;
  bool ownsFile_;
  std::string fileName_;
  std::int64_t origin_;  // the file offset the stream starts at, -1 where it cannot seek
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
