// What a call reads: the bytes of a text, or a byte range of a file, which
// is opened once and read through that descriptor with the GIL released.
// Every wait on a file (a FIFO that no writer has opened yet, a pipe or a
// terminal with no bytes yet) is cut into waits of kWaitMilliseconds, and
// Python's signal handlers run after each, or after the first wait that
// ends kWaitMilliseconds after they last ran, so that Ctrl-C ends a call
// however slowly the writer writes; an open or read that a signal
// interrupts is made again, as Python's own open() does.
#ifndef LEXMILL_PYTHON_SOURCES_H_
#define LEXMILL_PYTHON_SOURCES_H_

#include <Python.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lexmill/error.h"
#include "lexmill/lexmill.h"
#include "lexmill/stream.h"

namespace lexmill::python {

namespace py = pybind11;

// A file's name as the caller gave it: os.fspath's str or bytes, kept as
// the bytes the system takes.
struct FileName {
  std::string bytes;
  bool givenAsBytes = false;
};

// The name of the path-like object `path`; throws TypeError for one that
// is not (as open() does), ValueError for an embedded NUL.
FileName FileNameOf(py::handle path);

// A file that cannot be opened or read: the engine's error ("Cannot open
// file NAME", "Cannot read file NAME" and the errno), with the name as it
// was given, for the OSError that Python's open() would raise.
class FileError : public Exception {
 public:
  enum Step { kOpen, kRead };
  FileError(Step step, const FileName& name, int error);

  Step step() const { return step_; }
  const FileName& Name() const { return name_; }

 private:
  Step step_;
  FileName name_;
};

class InterruptibleFile final : public TStream {
 public:
  static constexpr int kWaitMilliseconds = 100;

  // Opens the file for reading; throws FileError, or the exception of a
  // signal handler.
  explicit InterruptibleFile(const FileName& name);
  ~InterruptibleFile() override;
  InterruptibleFile(const InterruptibleFile&) = delete;
  InterruptibleFile& operator=(const InterruptibleFile&) = delete;

  std::int64_t Size() const override { return size_; }
  // Throws FileError, and again at every later read, or the exception of
  // a signal handler.
  std::size_t Read(void* buffer, std::size_t count) override;
  bool Seek(std::int64_t offset) override;

 private:
  // Until the file has bytes to read, or an end or error to tell.
  void WaitReadable();

  FileName name_;
  int fd_ = -1;
  bool regular_ = false;  // a file of known size, which never keeps a reader waiting
  std::int64_t size_ = -1;
  int error_ = 0;
  std::chrono::steady_clock::time_point handlersRan_;  // when signal handlers last ran
};

struct Source {
  std::string_view text;
  const FileName* file = nullptr;  // a file's range, in place of the text
  std::int64_t start = 0;
  std::int64_t stop = TLexmill::kToEnd;

  void LoadInto(TLexmill& parser) const;
};

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_SOURCES_H_
