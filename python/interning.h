// The words of one call as Python objects, the first `limit` different
// ones made once and handed out again wherever they come back (str and
// bytes are immutable): the frequent words, which come early, then cost a
// look-up in place of an allocation, and a long list of words holds one
// object for each of them. Used with the GIL held.
#ifndef LEXMILL_PYTHON_INTERNING_H_
#define LEXMILL_PYTHON_INTERNING_H_

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text.h"
#include "worker_pool.h"

namespace lexmill::python {

class WordObjects {
 public:
  WordObjects(WordForm form, std::size_t limit) : form_(form), limit_(limit) {}
  ~WordObjects();
  WordObjects(const WordObjects&) = delete;
  WordObjects& operator=(const WordObjects&) = delete;

  // The objects of the words of the worker's batch of n, in order, into
  // out[0, n): new references, which the caller takes over. Throws
  // py::error_already_set, with `out` emptied.
  void Make(const Worker& worker, std::size_t n, std::vector<PyObject*>& out);

 private:
  struct Slot {
    std::uint64_t hash = 0;
    PyObject* word = nullptr;  // null for an empty slot
    std::uint32_t keyAt = 0;   // the word's bytes in keys_
    std::uint32_t length = 0;
  };

  // The slot that holds the word, or the empty one where it would go.
  Slot& Locate(const char* bytes, std::size_t size, std::uint64_t hash);
  void Grow();

  WordForm form_;
  std::size_t limit_;
  std::size_t kept_ = 0;
  std::vector<Slot> slots_;            // a power of two of them, at most half in use
  std::string keys_;                   // the kept words' bytes, back to back
  std::vector<std::uint64_t> hashes_;  // of a batch's words
};

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_INTERNING_H_
