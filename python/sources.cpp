#include "sources.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "gil.h"

namespace lexmill::python {

FileName FileNameOf(py::handle path) {
  const auto name = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!name) throw py::error_already_set();
  FileName file;
  if (PyBytes_Check(name.ptr())) {
    file.bytes.assign(PyBytes_AS_STRING(name.ptr()),
                      static_cast<std::size_t>(PyBytes_GET_SIZE(name.ptr())));
    file.givenAsBytes = true;
  } else {
    const auto encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(name.ptr()));
    if (!encoded) throw py::error_already_set();
    file.bytes.assign(PyBytes_AS_STRING(encoded.ptr()),
                      static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
  }
  if (file.bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return file;
}

FileError::FileError(Step step, const FileName& name, int error)
    : Exception(step == kOpen ? EFOpenError(name.bytes).what() : EReadError(name.bytes).what(),
                error),
      step_(step),
      name_(name) {}

InterruptibleFile::InterruptibleFile(const FileName& name) : name_(name) {
  // Without O_NONBLOCK, the open of a FIFO would wait for a writer where
  // no signal handler can run; with it, the first read waits instead.
  for (;;) {
    fd_ = ::open(name_.bytes.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0) break;
    if (const int error = errno; error != EINTR) throw FileError(FileError::kOpen, name_, error);
    RunSignalHandlersWithoutGil();
  }
  struct stat status {};
  if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
    regular_ = true;
    size_ = status.st_size;
  }
  handlersRan_ = std::chrono::steady_clock::now();
}

InterruptibleFile::~InterruptibleFile() {
  ::close(fd_);
}

std::size_t InterruptibleFile::Read(void* buffer, std::size_t count) {
  if (error_ != 0) throw FileError(FileError::kRead, name_, error_);
  for (;;) {
    if (!regular_) WaitReadable();
    const ssize_t n = ::read(fd_, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) {
      RunSignalHandlersWithoutGil();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {  // another reader took the bytes
      error_ = errno;
      throw FileError(FileError::kRead, name_, error_);
    }
  }
}

// A FIFO opened before any writer reports neither bytes nor a hang-up
// until one has come and gone, and its reads until then find nothing: the
// wait is on poll alone.
void InterruptibleFile::WaitReadable() {
  constexpr std::chrono::milliseconds kWait(kWaitMilliseconds);
  pollfd watched{fd_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, kWaitMilliseconds);
    const int error = errno;
    const auto now = std::chrono::steady_clock::now();
    if (ready <= 0 || now - handlersRan_ >= kWait) {
      RunSignalHandlersWithoutGil();
      handlersRan_ = now;
    }
    if (ready > 0 || (ready < 0 && error != EINTR)) return;  // the read tells what came
  }
}

bool InterruptibleFile::Seek(std::int64_t offset) {
  return regular_ && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void Source::LoadInto(TLexmill& parser) const {
  if (file != nullptr)
    parser.LoadStream(std::make_unique<InterruptibleFile>(*file), start, stop);
  else
    parser.LoadStream(std::make_unique<TMemoryStream>(text));
}

}  // namespace lexmill::python
