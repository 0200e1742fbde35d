// lexmill._lexmill: the engine under the Python package lexmill, which
// checks the types of its arguments before they get here. This file holds
// the bindings; the machinery behind them lives beside it: text.h (text
// conversion), sources.h (texts and files, Ctrl-C in every wait),
// worker_pool.h, interning.h, scans.h (the calls), word_iterator.h,
// wire_format.h (the Dask layer's packed tables), parser_settings.h,
// command_line.h (the Dask command's options, read by the lexmill
// command's own code) and errors.h, the error policy.
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "command_line.h"
#include "errors.h"
#include "gil.h"
#include "lexmill/settings.h"
#include "parser_settings.h"
#include "scans.h"
#include "sources.h"
#include "text.h"
#include "wire_format.h"
#include "word_iterator.h"

#ifndef LEXMILL_VERSION
// Used when the build defines no LEXMILL_VERSION; it becomes the module's __version__.
#define LEXMILL_VERSION "unknown"
#endif

namespace py = pybind11;
using lexmill::python::FileName;
using lexmill::python::FileNameOf;
using lexmill::python::FormOf;
using lexmill::python::Scans;
using lexmill::python::Source;
using lexmill::python::TextBytes;
using lexmill::python::WordForm;

namespace {

// Passes the length along, so that zero bytes inside the text are kept, and copies, so the result
// does not depend on the life of s.
py::bytes Bytes(std::string_view s) {
  return py::bytes(s.data(), s.size());
}

lexmill::TEncoding EncodingOf(bool utf8) {
  return utf8 ? lexmill::TEncoding::kUtf8 : lexmill::TEncoding::kBytes;
}

// The file ranges of files_frequencies: their names, and the sources over them.
struct Ranges {
  // Sources point into names, so names is filled completely before the first address is taken: a
  // push_back that moved its elements would leave earlier pointers dangling. For the same reason a
  // copy of a Ranges would point into the names of the one it was copied from, so the bindings
  // build it in place and keep it for the whole call.
  explicit Ranges(const std::vector<std::tuple<py::object, std::int64_t, std::int64_t>>& ranges) {
    names.reserve(ranges.size());
    for (const auto& [path, start, stop] : ranges) names.push_back(FileNameOf(path));
    // The ranges ("a", 0, 10) and ("b", 5, 20) give {&names[0], 0, 10} and {&names[1], 5, 20}; the
    // first member is the text, empty for a file.
    for (std::size_t i = 0; i < ranges.size(); ++i)
      sources.push_back(Source{{}, &names[i], std::get<1>(ranges[i]), std::get<2>(ranges[i])});
  }
  std::vector<FileName> names;
  std::vector<Source> sources;
};

// The keyword arguments of the default Parser.
py::dict Defaults() {
  // The dict is made anew for each call, so a caller may change it without affecting the next. The
  // character sets go out as bytes, the type in which Engine's constructor takes them.
  const lexmill::Settings settings;
  py::dict defaults;
  defaults["normal"] = Bytes(settings.NormalCharacters);
  defaults["significant"] = Bytes(settings.SignificantCharacters);
  defaults["insignificant"] = Bytes(settings.InsignificantChars);
  defaults["min_length"] = settings.MIN_WORD_LENGTH;
  defaults["max_length"] = settings.MAX_WORD_LENGTH;
  defaults["common_words"] = lexmill::python::CommonWordsOf(settings);
  return defaults;
}

}  // namespace

PYBIND11_MODULE(_lexmill, m) {
  lexmill::python::ReadyToThrow();  // for the thread that imports, which calls first
  m.doc() = "The Lexmill engine under the package lexmill; use lexmill.Parser.";
  m.attr("__version__") = LEXMILL_VERSION;
  // Creates UsageError, which SetPythonError needs for a refused command line, so it has to run
  // before parse_command_line can be called.
  lexmill::python::RegisterErrorTranslator(m);

  // Takes over the new reference; a null one means that Python has an error set, which then fails
  // the import.
  const auto iteratorType =
      py::reinterpret_steal<py::object>(lexmill::python::NewWordIteratorType());
  if (!iteratorType) throw py::error_already_set();
  // Makes the type reachable from Python; iter_file_words below holds a reference of its own
  // through its capture.
  m.attr("FileWords") = iteratorType;

  m.def("defaults", &Defaults);
  m.def("sum_packed", &lexmill::python::SumOfPacked);
  // The Dask layer's words, made as the words of a parser of the encoding
  // (utf8: the UTF-8 mode's) are.
  m.def(
      "add_packed_to",
      [](py::handle counter, const py::bytes& table, bool asBytes, bool utf8) {
        // FormOf combines the encoding and as_bytes into the WordForm; with utf8 left out, the
        // encoding is kBytes.
        lexmill::python::AddPackedTo(counter, table, FormOf(EncodingOf(utf8), asBytes));
      },
      py::arg("counter"), py::arg("table"), py::arg("as_bytes"), py::arg("utf8") = false);
  m.def(
      "packed_pairs",
      [](const py::bytes& table, bool asBytes, bool utf8) {
        return lexmill::python::PairsOfPacked(table, FormOf(EncodingOf(utf8), asBytes));
      },
      py::arg("table"), py::arg("as_bytes"), py::arg("utf8") = false);
  m.def("write_frequency_lines", &lexmill::python::WriteFrequencyLines);
  m.def("parse_command_line", &lexmill::python::ParseCommandLine);
  m.def("command_line_help", &lexmill::python::CommandLineHelp);
  m.def("with_common_word_lists", &lexmill::python::WithCommonWordLists);

  // Engine wraps one Scans, whose settings come out through read-only properties. The methods
  // below take their arguments by position alone, as no py::arg names them, so the order of
  // parameters in these lambdas is part of the interface to the Python code.
  py::class_<Scans>(m, "Engine")
      .def(py::init([](const py::bytes& normal, const py::bytes& significant,
                       const py::bytes& insignificant, const py::int_& minLength,
                       const py::int_& maxLength, py::handle commonWords, bool utf8,
                       bool stripDiacritics) {
        // The settings are made whole from the eight arguments first; from_state reaches the same
        // constructor from a tuple such as state gives.
        return Scans(lexmill::python::SettingsOf(normal, significant, insignificant, minLength,
                                                 maxLength, commonWords, EncodingOf(utf8),
                                                 stripDiacritics));
      }))
      .def_static(
          "from_state",
          [](const py::tuple& state) { return Scans(lexmill::python::SettingsOfState(state)); })
      .def("state", [](const Scans& e) { return lexmill::python::StateOf(e.settings()); })
      .def_property_readonly("normal",
                             [](const Scans& e) { return Bytes(e.settings().NormalCharacters); })
      .def_property_readonly(
          "significant", [](const Scans& e) { return Bytes(e.settings().SignificantCharacters); })
      .def_property_readonly("insignificant",
                             [](const Scans& e) { return Bytes(e.settings().InsignificantChars); })
      .def_property_readonly("min_length",
                             [](const Scans& e) { return e.settings().MIN_WORD_LENGTH; })
      .def_property_readonly("max_length",
                             [](const Scans& e) { return e.settings().MAX_WORD_LENGTH; })
      .def_property_readonly(
          "utf8", [](const Scans& e) { return e.settings().Encoding == lexmill::TEncoding::kUtf8; })
      .def_property_readonly("strip_diacritics",
                             [](const Scans& e) { return e.settings().StripDiacritics; })
      .def_property_readonly(
          "common_words",
          [](const Scans& e) { return lexmill::python::CommonWordsOf(e.settings()); })
      .def("same_settings",
           [](const Scans& e, const Scans& other) { return e.settings() == other.settings(); })
      .def("settings_hash", [](const Scans& e) { return lexmill::python::HashOf(e.settings()); })
      .def("words",
           [](const Scans& e, py::handle text, bool asBytes) {
             // A Source only views the bytes, so this local has to outlive the scan. The same
             // holds in spans, count and frequencies.
             const TextBytes bytes(text);
             return e.Words(Source{bytes.view()}, FormOf(e.settings().Encoding, asBytes));
           })
      .def("spans",
           [](const Scans& e, py::handle text, bool asBytes) {
             const TextBytes bytes(text);
             return e.Spans(Source{bytes.view()}, FormOf(e.settings().Encoding, asBytes));
           })
      .def("count",
           [](const Scans& e, py::handle text) {
             const TextBytes bytes(text);
             return e.Count(Source{bytes.view()});
           })
      .def("frequencies",
           [](const Scans& e, py::handle text, bool asBytes) {
             const TextBytes bytes(text);
             // Works in two steps: the scan fills a table, then Counter makes the Python object
             // from it. The text goes in as a list of one source, so files_frequencies can take
             // the same path with many.
             return Scans::Counter(e.Table({Source{bytes.view()}}),
                                   FormOf(e.settings().Encoding, asBytes));
           })
      .def(
          "file_words",
          [](const Scans& e, py::handle path, std::int64_t start, std::int64_t stop, bool asBytes) {
            // The Source keeps a pointer to this name, which must therefore live until the scan
            // returns; file_spans and file_count do the same.
            const FileName name = FileNameOf(path);
            return e.Words(Source{{}, &name, start, stop}, FormOf(e.settings().Encoding, asBytes));
          })
      .def(
          "file_spans",
          [](const Scans& e, py::handle path, std::int64_t start, std::int64_t stop, bool asBytes) {
            const FileName name = FileNameOf(path);
            return e.Spans(Source{{}, &name, start, stop}, FormOf(e.settings().Encoding, asBytes));
          })
      .def("file_count",
           [](const Scans& e, py::handle path, std::int64_t start, std::int64_t stop) {
             const FileName name = FileNameOf(path);
             return e.Count(Source{{}, &name, start, stop});
           })
      .def("iter_file_words",
           [iteratorType](const Scans& e, py::handle path, std::int64_t start, std::int64_t stop,
                          bool asBytes) {
             // The iterator outlives this call, so it is handed the name itself and not a Source
             // pointing at a local. reinterpret_steal takes over the new reference.
             return py::reinterpret_steal<py::object>(lexmill::python::NewWordIterator(
                 iteratorType.ptr(), e.pool(), FileNameOf(path), start, stop,
                 FormOf(e.settings().Encoding, asBytes)));
           })
      .def("files_frequencies",
           [](const Scans& e,
              const std::vector<std::tuple<py::object, std::int64_t, std::int64_t>>& ranges,
              bool asBytes) {
             // All ranges go into one Table call, giving one counter for them together rather than
             // one for each file.
             const Ranges files(ranges);
             return Scans::Counter(e.Table(files.sources), FormOf(e.settings().Encoding, asBytes));
           })
      .def("packed_frequencies",
           [](const Scans& e,
              const std::vector<std::tuple<py::object, std::int64_t, std::int64_t>>& ranges,
              std::size_t parts) {
             const Ranges files(ranges);
             // The scan is the same as for files_frequencies; parts matters to PackedTables alone,
             // once the table is complete.
             return lexmill::python::PackedTables(e.Table(files.sources), parts);
           })
      // The same, and (count, first offset) of the ill-formed UTF-8 of each range.
      .def("packed_frequencies_and_ill_formed",
           [](const Scans& e,
              const std::vector<std::tuple<py::object, std::int64_t, std::int64_t>>& ranges,
              std::size_t parts) {
             const Ranges files(ranges);
             // Table fills this during the same scan that gives the frequencies, so the files are
             // not read twice, and it may be read only after that call.
             std::vector<lexmill::IllFormedUtf8> illFormed;
             py::list tables =
                 lexmill::python::PackedTables(e.Table(files.sources, &illFormed), parts);
             py::list found;
             // The tuples follow the order of illFormed: an entry with count 2 and first 7 becomes
             // (2, 7).
             for (const lexmill::IllFormedUtf8& seen : illFormed)
               found.append(py::make_tuple(seen.count, seen.first));
             return py::make_tuple(tables, found);
           });
}
