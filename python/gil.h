// The GIL around the engine: every scan runs without it, and takes it back
// only to make Python objects and to let signal handlers run.
#ifndef LEXMILL_PYTHON_GIL_H_
#define LEXMILL_PYTHON_GIL_H_

#include <Python.h>
#include <pybind11/pybind11.h>

#include <exception>

namespace lexmill::python {

namespace py = pybind11;

// Makes the calling thread's C++ exception state, should it have none
// yet. The C++ run-time of a module loaded at run time, as this one is,
// allocates it at a thread's first throw and ends the process when it
// cannot: memory that runs out, a thread's first error, would be an abort
// rather than a MemoryError. Made before a call's work, it is there for
// the throw.
inline void ReadyToThrow() {
  // Declared pure: a result that is not kept would be no call at all.
  [[maybe_unused]] const volatile int uncaught = std::uncaught_exceptions();
}

// Runs `work` with the GIL released.
template <typename Work>
auto WithoutGil(Work&& work) {
  ReadyToThrow();
  py::gil_scoped_release released;
  return work();
}

// Lets pending signal handlers run, with the GIL held, so that an
// exception one of them raises (KeyboardInterrupt) ends the call: thrown
// as py::error_already_set, which the engine passes on as any error of
// its stream.
inline void RunSignalHandlers() {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// The same from a thread that released the GIL, between two waits.
inline void RunSignalHandlersWithoutGil() {
  py::gil_scoped_acquire held;
  RunSignalHandlers();
}

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_GIL_H_
