// The streams a listing reads through, on the listing's thread.
//
// TSourceFileStream opens a file by the bytes of its name and never waits
// on the open: a FIFO that no writer has opened, a terminal or a socket
// is waited on in Read, under the listing's cancellation, so that a
// cancel ends the wait at once. TWatchedStream puts the cancellation and
// a count of the bytes read around any stream.
#ifndef WORDLIST_SOURCE_STREAM_H_
#define WORDLIST_SOURCE_STREAM_H_

#include <lexmill/stream.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cancellation.h"

namespace wordlist {

class TSourceFileStream final : public lexmill::TStream {
 public:
  // Throws lexmill::EFOpenError with the errno behind it.
  TSourceFileStream(const std::string& fileName, const TCancellation& cancellation);
  ~TSourceFileStream() override;
  TSourceFileStream(const TSourceFileStream&) = delete;
  TSourceFileStream& operator=(const TSourceFileStream&) = delete;

  // The size of a regular file, -1 for any other kind.
  std::int64_t Size() const override { return size_; }
  // Throws lexmill::EReadError, ECancelled.
  std::size_t Read(void* buffer, std::size_t count) override;
  bool Seek(std::int64_t offset) override;

 private:
  std::string fileName_;
  const TCancellation& cancellation_;
  int fd_;
  std::int64_t size_ = -1;
  bool waits_ = false;  // not a regular file: data comes when it comes
  int error_ = 0;       // errno of a failed read, raised again by every later one
};

class TWatchedStream final : public lexmill::TStream {
 public:
  TWatchedStream(std::unique_ptr<lexmill::TStream> stream, const TCancellation& cancellation,
                 std::atomic<std::int64_t>& bytesRead)
      : stream_(std::move(stream)), cancellation_(cancellation), bytesRead_(bytesRead) {}

  std::int64_t Size() const override { return stream_->Size(); }
  // Throws ECancelled once the listing is cancelled, and what the stream
  // throws.
  std::size_t Read(void* buffer, std::size_t count) override;
  bool Seek(std::int64_t offset) override { return stream_->Seek(offset); }

 private:
  std::unique_ptr<lexmill::TStream> stream_;
  const TCancellation& cancellation_;
  std::atomic<std::int64_t>& bytesRead_;
};

}  // namespace wordlist

#endif  // WORDLIST_SOURCE_STREAM_H_
