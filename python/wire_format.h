// The Dask layer's wire format: counts as packed tables (the bytes of
// FrequencyTable::Pack), which the workers make, send and sum with no
// Python object a word; words become objects only in the result.
#ifndef LEXMILL_PYTHON_WIRE_FORMAT_H_
#define LEXMILL_PYTHON_WIRE_FORMAT_H_

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>

#include "lexmill/frequency_table.h"
#include "text.h"

namespace lexmill::python {

namespace py = pybind11;

// The table as `parts` packed tables (bytes), packed without the GIL.
py::list PackedTables(const FrequencyTable& table, std::size_t parts);

// The sum of packed tables (bytes each), as one packed table, added
// without the GIL. ValueError for bytes that are not a packed table.
py::bytes SumOfPacked(const py::sequence& tables);

// Adds the counts of a packed table to `counter` (a dict of ints, such as
// a collections.Counter), as Counter.update would.
void AddPackedTo(py::handle counter, const py::bytes& table, WordForm form);

// The words of a packed table as a list of (word, count) tuples.
py::list PairsOfPacked(const py::bytes& table, WordForm form);

// Writes the sum of packed tables as lexmill --freq prints it to the file
// descriptor `fd`: COUNT<TAB>WORD lines, the most frequent word first and
// equal counts in ascending byte order, without the GIL. Throws the OSError
// of a failed write (BrokenPipeError for a reader gone).
void WriteFrequencyLines(const py::sequence& tables, int fd);

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_WIRE_FORMAT_H_
