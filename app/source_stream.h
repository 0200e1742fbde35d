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
#include <chrono>
#include <cstdint>
#include <exception>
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

// Thrown by a watched read once the reader's time is up: a bulk call of
// the parser then returns the words it has, and the reader, which catches
// it, calls again and reads on where it was.
class EYield final : public std::exception {
 public:
  const char* what() const noexcept override { return "Yield"; }
};

// What the reads of a listing answer to: its cancellation, the count of
// bytes read so far, which another thread looks at, and the time after
// which a read yields (none by default).
struct TReadWatch {
  using Clock = std::chrono::steady_clock;
  const TCancellation& cancellation;
  std::atomic<std::int64_t>& bytesRead;
  Clock::time_point yieldAt = Clock::time_point::max();
};

class TWatchedStream final : public lexmill::TStream {
 public:
  TWatchedStream(std::unique_ptr<lexmill::TStream> stream, TReadWatch& watch)
      : stream_(std::move(stream)), watch_(watch) {}

  std::int64_t Size() const override { return stream_->Size(); }
  // Throws ECancelled once the listing is cancelled, EYield once its time
  // is up, and what the stream throws.
  std::size_t Read(void* buffer, std::size_t count) override;
  bool Seek(std::int64_t offset) override { return stream_->Seek(offset); }

 private:
  std::unique_ptr<lexmill::TStream> stream_;
  TReadWatch& watch_;
};

}  // namespace wordlist

#endif  // WORDLIST_SOURCE_STREAM_H_
