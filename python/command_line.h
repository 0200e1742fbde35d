// python3 -m lexmill.dask's command line, read by the lexmill command's
// own reading of its options (tools/options.h): the options of the
// command's group Words, with their escapes, repeated and "-" lists and
// usage errors, beside the Dask command's own options; and its lists of
// common words read as the command reads them (tools/input.h), a wait on
// one answering Ctrl-C as the module's files do.
#ifndef LEXMILL_PYTHON_COMMAND_LINE_H_
#define LEXMILL_PYTHON_COMMAND_LINE_H_

#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace lexmill::python {

namespace py = pybind11;

// `own` holds the Dask command's options as (short name, "" for none;
// long name; the value's name, "" for none; help) tuples. Returns
// (own, files, lists, state): the own options given, as (long name,
// value or None) pairs in order, the operands, the common-word lists to
// read, and the Parser's settings as a pickle carries them, checked, with
// the window's common words where the options name none. Throws
// cli::UsageError with the command's message for what the command
// refuses, and for settings Settings::Check refuses.
py::tuple ParseCommandLine(const std::vector<std::string>& args, const py::sequence& own);

// The option lines of the help: the command's group Words, then `own`
// under `title`.
std::string CommandLineHelp(const py::sequence& own, const std::string& title);

// `state` with the common words of `lists` ("-": standard input) in
// place of the window's, as ParseCommandLine gave them. Throws FileError.
py::tuple WithCommonWordLists(const py::tuple& state, const std::vector<std::string>& lists);

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_COMMAND_LINE_H_
