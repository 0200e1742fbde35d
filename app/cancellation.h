// TCancellation: tells a job on another thread that it is to stop, and
// wakes it from a wait on a file descriptor or a pause, so that it stops
// within moments whatever it waits for.
//
//   auto cancellation = std::make_shared<TCancellation>();
//   // on the job's thread:
//   while (cancellation->WaitFor(fd, POLLIN)) read(fd, ...);
//   // on any other:
//   cancellation->Cancel();
#ifndef WORDLIST_CANCELLATION_H_
#define WORDLIST_CANCELLATION_H_

#include <atomic>
#include <chrono>
#include <exception>

namespace wordlist {

// Thrown by a job's reads once it is cancelled, to leave whatever called
// them; the job catches it.
class ECancelled final : public std::exception {
 public:
  const char* what() const noexcept override { return "Cancelled"; }
};

class TCancellation {
 public:
  // Throws std::system_error when the system has no descriptor to spare.
  TCancellation();
  ~TCancellation();
  TCancellation(const TCancellation&) = delete;
  TCancellation& operator=(const TCancellation&) = delete;

  // From any thread; once cancelled, it stays so.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Throws ECancelled once cancelled.
  void Check() const {
    if (Cancelled()) throw ECancelled();
  }

  // Waits until `fd` is ready for `events` (as poll takes them): true
  // then, false as soon as the job is cancelled instead.
  bool WaitFor(int fd, short events) const;
  // Sleeps for `duration`: true when it has slept, false as soon as the
  // job is cancelled instead.
  bool Pause(std::chrono::milliseconds duration) const;

 private:
  std::atomic<bool> cancelled_{false};
  int wake_;  // an eventfd that becomes readable at the cancel
};

}  // namespace wordlist

#endif  // WORDLIST_CANCELLATION_H_
