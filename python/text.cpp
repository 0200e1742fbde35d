#include "text.h"

#include <cstring>
#include <string>

namespace lexmill::python {
namespace {

bool IsAscii(const char* bytes, std::size_t size) {
  unsigned char seen = 0;
  for (std::size_t i = 0; i < size; ++i) seen |= static_cast<unsigned char>(bytes[i]);
  return seen < 0x80;
}

}  // namespace

PyObject* Checked(PyObject* made) {
  if (made == nullptr) throw py::error_already_set();
  return made;
}

PyObject* NewWord(const char* bytes, std::size_t size, WordForm form) {
  const auto length = static_cast<Py_ssize_t>(size);
  if (form == WordForm::kBytes) return Checked(PyBytes_FromStringAndSize(bytes, length));
  if (IsAscii(bytes, size)) {
    // Most words are ASCII: a copy into a compact str, without a decoder.
    PyObject* word = Checked(PyUnicode_New(length, 127));
    std::memcpy(PyUnicode_DATA(word), bytes, size);
    return word;
  }
  return Checked(PyUnicode_DecodeUTF8(bytes, length,
                                      form == WordForm::kUtf8Str ? "strict" : "surrogateescape"));
}

WordForm FormOf(TEncoding encoding, bool asBytes) {
  if (asBytes) return WordForm::kBytes;
  return encoding == TEncoding::kUtf8 ? WordForm::kUtf8Str : WordForm::kStr;
}

py::object NewSpan(const WordSpan& span, py::handle word) {
  const auto tuple = py::reinterpret_steal<py::object>(Checked(PyTuple_New(3)));
  PyTuple_SET_ITEM(tuple.ptr(), 0, Checked(PyLong_FromLongLong(span.start)));
  PyTuple_SET_ITEM(tuple.ptr(), 1, Checked(PyLong_FromLongLong(span.end)));
  PyTuple_SET_ITEM(tuple.ptr(), 2, word.inc_ref().ptr());
  return tuple;
}

py::list NewList() {
  return py::reinterpret_steal<py::list>(Checked(PyList_New(0)));
}

void Append(py::list& list, py::handle item) {
  if (PyList_Append(list.ptr(), item.ptr()) != 0) throw py::error_already_set();
}

TextBytes::TextBytes(py::handle text) {
  if (PyUnicode_Check(text.ptr())) {
    // PyUnicode_AsUTF8AndSize would keep its UTF-8 on the str for as long
    // as the str lives: a second copy of a large text.
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(text.ptr()) != 0) throw py::error_already_set();
#endif
    if (PyUnicode_IS_ASCII(text.ptr())) {
      bytes_ = {static_cast<const char*>(PyUnicode_DATA(text.ptr())),
                static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr()))};
      return;
    }
    encoded_ = py::reinterpret_steal<py::object>(
        Checked(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape")));
    bytes_ = {PyBytes_AS_STRING(encoded_.ptr()),
              static_cast<std::size_t>(PyBytes_GET_SIZE(encoded_.ptr()))};
    return;
  }
  if (PyObject_GetBuffer(text.ptr(), &buffer_, PyBUF_SIMPLE) != 0) {
    // A buffer that is there but not one block of bytes (a strided
    // memoryview) keeps Python's own BufferError, which says so.
    if (PyObject_CheckBuffer(text.ptr())) throw py::error_already_set();
    PyErr_Clear();
    throw py::type_error("text must be str or a bytes-like object, not " +
                         std::string(Py_TYPE(text.ptr())->tp_name));
  }
  held_ = true;
  bytes_ = {static_cast<const char*>(buffer_.buf), static_cast<std::size_t>(buffer_.len)};
}

TextBytes::~TextBytes() {
  if (held_) PyBuffer_Release(&buffer_);
}

}  // namespace lexmill::python
