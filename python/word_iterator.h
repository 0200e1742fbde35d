// lexmill's file word iterator: the words of a file's byte range one at a
// time, read in batches into memory that does not grow with the file. It
// behaves as a generator: next() while another thread reads the next
// batch raises ValueError and the iterator goes on; close() (or the end of
// a with block, or the end of the words, or an error) closes its file,
// after which next() raises StopIteration. A type of the C API, so that a
// word costs a for loop no call through pybind11.
#ifndef LEXMILL_PYTHON_WORD_ITERATOR_H_
#define LEXMILL_PYTHON_WORD_ITERATOR_H_

#include <Python.h>

#include <cstdint>
#include <memory>

#include "sources.h"
#include "text.h"
#include "worker_pool.h"

namespace lexmill::python {

// The iterator type, made once for the module; a new reference.
PyObject* NewWordIteratorType();

// A new iterator of `type` over the words of `file`'s range [start, stop),
// the file opened here (without the GIL); throws what the open throws.
PyObject* NewWordIterator(PyObject* type, std::shared_ptr<Pool> pool, FileName file,
                          std::int64_t start, std::int64_t stop, WordForm form);

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_WORD_ITERATOR_H_
