// The extension's error policy, stated once. What the engine and the
// module's machinery throw becomes, where it reaches Python:
//   - FileError: the OSError Python's open() raises for its errno
//     (FileNotFoundError, PermissionError, IsADirectoryError, ...), with
//     errno, strerror the system's reason and filename the name as given,
//     and the engine's message ("Cannot open file NAME", "Cannot read file
//     NAME") as a note;
//   - lexmill::EInvalidSetting: ValueError "KEYWORD: PROBLEM", KEYWORD
//     being the Parser's keyword argument for the setting;
//   - cli::UsageError (the lexmill command's reading of its options, for
//     python3 -m lexmill.dask): lexmill._lexmill.UsageError, a ValueError,
//     with the command's message;
//   - py::error_already_set: the Python exception itself, such as the
//     KeyboardInterrupt of a signal handler that ran during a wait;
//   - std::bad_alloc: MemoryError; std::invalid_argument: ValueError; the
//     others as pybind11 translates them.
#ifndef LEXMILL_PYTHON_ERRORS_H_
#define LEXMILL_PYTHON_ERRORS_H_

#include <Python.h>
#include <pybind11/pybind11.h>

#include <exception>

namespace lexmill::python {

// Sets the Python exception for `error`, with the GIL held.
void SetPythonError(std::exception_ptr error);

// Makes pybind11's calls raise the module's errors as above, and adds
// UsageError to `module`.
void RegisterErrorTranslator(pybind11::module_& module);

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_ERRORS_H_
