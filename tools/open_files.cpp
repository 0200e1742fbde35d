#include "open_files.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <limits>

#include "lexmill/error.h"

namespace lexmill::cli {

OpenFiles::OpenFiles(std::size_t most) : most_(most == 0 ? 1 : most) {}

std::shared_ptr<const TOpenFile> OpenFiles::TryOpen(const std::string& name) {
  const std::uint64_t closesBefore = closes_.load();
  // Counted before the open, so that the limit holds meanwhile.
  if (open_.fetch_add(1) >= most_) {
    --open_;
    closesAtRefusal_ = closesBefore;
    return nullptr;
  }
  std::shared_ptr<const TOpenFile> file;
  try {
    file = TOpenFile::Open(name);
  } catch (const EFOpenError& e) {
    const std::size_t othersOpen = --open_;
    const bool outOfDescriptors = e.SystemError() == EMFILE || e.SystemError() == ENFILE;
    // With others of these open, or one closed meanwhile, another try
    // will come; with none, nothing will free a descriptor.
    if (!outOfDescriptors || (othersOpen == 0 && closes_.load() == closesBefore)) throw;
    closesAtRefusal_ = closesBefore;
    return nullptr;
  } catch (...) {
    --open_;
    throw;
  }
  // The holders share one that counts the close when the last goes; should
  // making it fail, the close is counted then.
  const TOpenFile* const opened = file.get();
  return std::shared_ptr<const TOpenFile>(opened,
                                          [this, file = std::move(file)](const TOpenFile*) mutable {
                                            file.reset();
                                            Closed();
                                          });
}

void OpenFiles::AwaitClose() {
  std::unique_lock<std::mutex> hold(lock_);
  awaited_ = true;
  closed_.wait(hold, [this] { return closes_.load() != closesAtRefusal_ || open_.load() == 0; });
  awaited_ = false;
}

void OpenFiles::Closed() {
  --open_;
  ++closes_;
  if (awaited_.load()) {
    // Under the lock, so that the waiter sees the change or the call.
    const std::lock_guard<std::mutex> hold(lock_);
    closed_.notify_all();
  }
}

std::size_t DescriptorsLeft() {
  constexpr std::size_t kKeptBack = 4;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  std::size_t open = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(fds)) open += e->d_name[0] != '.';
    ::closedir(fds);
  } else {
    open = 3;
  }
  const auto most = static_cast<std::size_t>(limit.rlim_cur);
  return most > open + kKeptBack ? most - open - kKeptBack : 1;
}

}  // namespace lexmill::cli
