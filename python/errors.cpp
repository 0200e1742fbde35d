/*
 * Turns C++ exceptions into Python ones at the border of the module. SetPythonError rethrows the
 * exception it is given to find its type and leaves a matching Python exception set; the
 * translator registered with pybind11 sends the engine's and the command's own types to it and
 * lets others pass. RegisterErrorTranslator has to run first, as it makes the type that
 * gUsageError holds.
 */
#include "errors.h"

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "lexmill/error.h"
#include "options.h"
#include "sources.h"

namespace lexmill::python {
namespace {

namespace py = pybind11;

// lexmill._lexmill.UsageError, made with the module.
PyObject* gUsageError = nullptr;

// The Parser's keyword argument for each of the settings that
// Settings::Check names.
std::string KeywordOf(const std::string& setting) {
  static constexpr std::pair<std::string_view, std::string_view> kKeywords[] = {
      {"NormalCharacters", "normal"},          {"SignificantCharacters", "significant"},
      {"InsignificantChars", "insignificant"}, {"MIN_WORD_LENGTH", "min_length"},
      {"MAX_WORD_LENGTH", "max_length"},       {"Encoding", "encoding"},
      {"StripDiacritics", "strip_diacritics"},
  };
  // "MIN_WORD_LENGTH" becomes "min_length"; a name the table lacks comes back as it is, so a new
  // setting needs a row to be reported by its keyword.
  for (const auto& [property, keyword] : kKeywords)
    if (property == setting) return std::string(keyword);
  return setting;
}

// The OSError of open() for the file's errno and name, the engine's
// message noted on it. Leaves the exception set.
void SetFileError(const FileError& e) {
  const FileName& name = e.Name();
  const auto bytes = py::reinterpret_steal<py::object>(
      PyBytes_FromStringAndSize(name.bytes.data(), static_cast<Py_ssize_t>(name.bytes.size())));
  if (!bytes) return;
  const auto filename = name.givenAsBytes
                            ? bytes
                            : py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
                                  name.bytes.data(), static_cast<Py_ssize_t>(name.bytes.size())));
  if (!filename) return;
  // Python builds the exception from errno, so it is set last, after calls that may change it, and
  // never to 0: ENOENT gives FileNotFoundError, and a failure with no system error counts as EIO.
  errno = e.SystemError() != 0 ? e.SystemError() : EIO;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
  PyObject *type, *value, *traceback;
  // The exception is taken out while the note is added, as Python calls should not run with one
  // pending, and normalised to an instance, since add_note is a method. Failures on the way are
  // dropped: PyErr_Restore replaces whatever is set.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  const auto note = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(e.what()));
  if (note && PyObject_HasAttrString(value, "add_note")) {
    const auto added =
        py::reinterpret_steal<py::object>(PyObject_CallMethod(value, "add_note", "O", note.ptr()));
    if (!added) PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}

}  // namespace

void SetPythonError(std::exception_ptr error) {
  // Specific types come before Exception, as the first handler that fits is taken.
  try {
    std::rethrow_exception(error);
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const FileError& e) {
    SetFileError(e);
  } catch (const EInvalidSetting& e) {
    PyErr_SetString(PyExc_ValueError, (KeywordOf(e.Setting()) + ": " + e.Problem()).c_str());
  } catch (const cli::UsageError& e) {
    const auto message = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
        e.message.data(), static_cast<Py_ssize_t>(e.message.size())));
    // Without a message, the decoding's own error is already set.
    if (message) PyErr_SetObject(gUsageError, message.ptr());
  } catch (const Exception& e) {
    const auto message = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(e.what()));
    if (message) PyErr_SetObject(PyExc_OSError, message.ptr());
  } catch (...) {
    py::detail::translate_exception(std::current_exception());
  }
}

void RegisterErrorTranslator(py::module_& module) {
  gUsageError = PyErr_NewExceptionWithDoc(
      "lexmill._lexmill.UsageError",
      "A command line that the lexmill command would refuse, with its message.", PyExc_ValueError,
      nullptr);
  if (gUsageError == nullptr) throw py::error_already_set();
  module.add_object("UsageError", py::handle(gUsageError));
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      // What no handler here takes leaves the translator, and pybind11 tries the next one.
      std::rethrow_exception(error);
    } catch (const cli::UsageError&) {
      SetPythonError(error);
    } catch (const FileError&) {
      SetPythonError(error);
    } catch (const EInvalidSetting&) {
      SetPythonError(error);
    } catch (const Exception&) {
      SetPythonError(error);
    }
  });
}

}  // namespace lexmill::python
