// Text conversion between Python and the engine: the bytes of a text
// argument, and words, spans and lists as Python objects. Used with the
// GIL held.
#ifndef LEXMILL_PYTHON_TEXT_H_
#define LEXMILL_PYTHON_TEXT_H_

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string_view>

#include "lexmill/lexmill.h"

namespace lexmill::python {

namespace py = pybind11;

// What a word becomes in Python.
enum class WordForm {
  kStr,      // str decoded from the bytes as UTF-8 with "surrogateescape"
  kBytes,    // bytes
  kUtf8Str,  // str decoded strictly: the UTF-8 mode's words are well formed
};

// The form of the words of a parser of `encoding`: bytes, or str as the
// mode decodes its words.
WordForm FormOf(TEncoding encoding, bool asBytes);

// What a call of the C API made, or py::error_already_set for the error
// it set when it made nothing.
PyObject* Checked(PyObject* made);

// A word as a new reference; throws py::error_already_set.
PyObject* NewWord(const char* bytes, std::size_t size, WordForm form);

// (start, end, word) for a span, with a new reference to `word`.
py::object NewSpan(const WordSpan& span, py::handle word);

// Lists and tuples are made with the C API, which reports memory that ran
// out as MemoryError (pybind11's constructors would fail otherwise).
py::list NewList();
void Append(py::list& list, py::handle item);

// The bytes of a text argument, held unchanged while the engine reads them
// without the GIL: an ASCII str's own characters, any other str's UTF-8
// form (with "surrogateescape", so that a str decoded that way parses as
// its bytes did) in a copy of the call's own, or the buffer of a
// bytes-like object, which cannot be resized while it is held. Nothing is
// left cached on the caller's str. Throws BufferError for a buffer that
// is not contiguous, TypeError for anything else.
class TextBytes {
 public:
  explicit TextBytes(py::handle text);
  ~TextBytes();
  TextBytes(const TextBytes&) = delete;
  TextBytes& operator=(const TextBytes&) = delete;

  std::string_view view() const { return bytes_; }

 private:
  py::object encoded_;
  Py_buffer buffer_{};
  bool held_ = false;
  std::string_view bytes_;
};

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_TEXT_H_
