// A Parser's keyword arguments as the engine's Settings, and back: the
// character lists as the bytes the Python side made of them, the lengths
// as ints, the common words as any iterable of str or bytes; and the
// settings as a pickle carries them, the common words as one bytes object
// rather than an object a word.
#ifndef LEXMILL_PYTHON_PARSER_SETTINGS_H_
#define LEXMILL_PYTHON_PARSER_SETTINGS_H_

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string_view>

#include "lexmill/settings.h"

namespace lexmill::python {

namespace py = pybind11;

// Unchecked (see Settings::Check) but for lengths outside the 16 bits a
// setting holds: ValueError, worded as Check words it. An empty `normal`
// stands for the encoding's default list (DefaultNormal). `commonWords`
// None stands for the default list, shared by every parser; each of its
// words is bytes-like or a str, taken as its UTF-8 bytes
// ("surrogateescape", as the byte mode's words are decoded); TypeError
// for anything else.
Settings SettingsOf(const py::bytes& normal, const py::bytes& significant,
                    const py::bytes& insignificant, const py::int_& minLength,
                    const py::int_& maxLength, py::handle commonWords, TEncoding encoding,
                    bool stripDiacritics);

// The normal list that an empty one stands for in `encoding`.
std::string_view DefaultNormal(TEncoding encoding);

// The common words as a tuple of bytes.
py::tuple CommonWordsOf(const Settings& settings);

// The settings as one tuple of bytes and ints, and back; throws
// ValueError for a state that is not one.
py::tuple StateOf(const Settings& settings);
Settings SettingsOfState(const py::tuple& state);

// A hash of the settings, equal for equal settings.
std::size_t HashOf(const Settings& settings);

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_PARSER_SETTINGS_H_
