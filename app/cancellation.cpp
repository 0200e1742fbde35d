#include "cancellation.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace wordlist {
namespace {

// Polls `fds` for up to `timeout` ms (-1: no limit), through interrupts.
int Poll(pollfd* fds, nfds_t count, int timeout) {
  for (;;) {
    const int ready = poll(fds, count, timeout);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

}  // namespace

TCancellation::TCancellation() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

TCancellation::~TCancellation() {
  close(wake_);
}

void TCancellation::Cancel() {
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  const std::uint64_t one = 1;
  // The counter cannot overflow at one write; a failure would leave only
  // the flag, which every read looks at too.
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

bool TCancellation::WaitFor(int fd, short events) const {
  pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
  while (!Cancelled()) {
    if (Poll(fds, 2, -1) < 0) return true;  // let the read itself tell what is wrong
    if (fds[1].revents != 0) break;
    if (fds[0].revents != 0) return true;
  }
  return false;
}

bool TCancellation::Pause(std::chrono::milliseconds duration) const {
  pollfd wake{wake_, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + duration;
  while (!Cancelled()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    if (Poll(&wake, 1, static_cast<int>(left.count())) < 0) return true;
  }
  return false;
}

}  // namespace wordlist
