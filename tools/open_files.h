// The files a run holds open: each opened once, by name, and read through
// that one descriptor by whatever job reads it, so that what becomes of
// the name afterwards (a file renamed over it, an unlink) changes nothing.
#ifndef LEXMILL_TOOLS_OPEN_FILES_H_
#define LEXMILL_TOOLS_OPEN_FILES_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "lexmill/stream.h"

namespace lexmill::cli {

// Holds at most `most` open at once, fewer where the process has fewer
// descriptors left; one that finds none left while others of these are
// open waits for one of them to close instead of failing.
class OpenFiles {
 public:
  explicit OpenFiles(std::size_t most);
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  // `name` opened, closed with the last holder of what is returned; or
  // nothing while as many as allowed are open, or while the process has
  // no descriptor left and one of these is open: then try again once one
  // has closed. Throws EFOpenError (and std::bad_alloc).
  std::shared_ptr<const TOpenFile> TryOpen(const std::string& name);

  // Waits until one of the files open when TryOpen last gave nothing has
  // closed, or none is open.
  void AwaitClose();

 private:
  void Closed();

  std::size_t most_;
  // Counted without the lock, which only a wait for a close takes: a
  // file a job reads closes in that job, thousands a second.
  std::atomic<std::size_t> open_{0};
  std::atomic<std::uint64_t> closes_{0};
  std::uint64_t closesAtRefusal_ = 0;  // of the one thread that opens
  std::mutex lock_;
  std::condition_variable closed_;
  std::atomic<bool> awaited_{false};
};

// The descriptors this process may still open, with a few kept back for
// what else it opens.
std::size_t DescriptorsLeft();

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_OPEN_FILES_H_
