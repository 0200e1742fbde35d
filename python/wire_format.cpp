/*
 * Carries word counts between FrequencyTable and Python as bytes objects holding packed tables.
 * Tables are packed, summed and written out with the GIL released, while decoding into words and
 * ints keeps it, since that makes Python objects. Functions that take several tables therefore
 * check them and collect plain views first, and only then let the GIL go.
 */
#include "wire_format.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "gil.h"

namespace lexmill::python {
namespace {

// The view borrows the object's memory, so the bytes object must outlive it. The check is needed
// because a sequence's items can be of any type.
std::string_view BytesOf(py::handle bytes) {
  if (!PyBytes_Check(bytes.ptr())) throw py::type_error("a packed table is bytes");
  return {PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()))};
}

py::object Steal(PyObject* made) {
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

}  // namespace

py::list PackedTables(const FrequencyTable& table, std::size_t parts) {
  const std::vector<std::string> packed = WithoutGil([&] { return table.Pack(parts); });
  py::list tables(packed.size());
  for (std::size_t k = 0; k < packed.size(); ++k)
    tables[k] = py::bytes(packed[k].data(), packed[k].size());
  return tables;
}

py::bytes SumOfPacked(const py::sequence& tables) {
  // The bytes objects are held by `tables` while the GIL is let go.
  std::vector<std::string_view> views;
  for (const py::handle table : tables) views.push_back(BytesOf(table));
  const std::string sum = WithoutGil([&] {
    FrequencyTable total;
    for (const std::string_view view : views) total.AddPacked(view);
    // The string is moved out of the temporary vector, which saves copying the whole packed table.
    return std::move(total.Pack()[0]);
  });
  return py::bytes(sum.data(), sum.size());
}

// Adds to what the dict holds: a word at 3 with a packed count of 2 ends at 5. If an error stops
// it part way, the words before it stay added.
void AddPackedTo(py::handle counter, const py::bytes& table, WordForm form) {
  if (!PyDict_Check(counter.ptr())) throw py::type_error("packed counts are added to a dict");
  FrequencyTable::ForEachPacked(BytesOf(table), [&](std::uint64_t count, std::string_view bytes) {
    const py::object word = Steal(NewWord(bytes.data(), bytes.size(), form));
    py::object n = Steal(PyLong_FromUnsignedLongLong(count));
    // A borrowed reference, null both for an absent word and for a failed look-up, hence the
    // PyErr_Occurred test.
    PyObject* had = PyDict_GetItemWithError(counter.ptr(), word.ptr());
    if (had != nullptr)
      n = Steal(PyNumber_Add(had, n.ptr()));
    else if (PyErr_Occurred())
      throw py::error_already_set();
    if (PyDict_SetItem(counter.ptr(), word.ptr(), n.ptr()) != 0) throw py::error_already_set();
  });
}

py::list PairsOfPacked(const py::bytes& table, WordForm form) {
  py::list pairs = NewList();
  FrequencyTable::ForEachPacked(BytesOf(table), [&](std::uint64_t count, std::string_view bytes) {
    const py::object word = Steal(NewWord(bytes.data(), bytes.size(), form));
    const py::object n = Steal(PyLong_FromUnsignedLongLong(count));
    // The tuple takes its own references, so `word` and `n` can drop theirs at the end of each
    // round.
    const py::object pair = Steal(PyTuple_Pack(2, word.ptr(), n.ptr()));
    Append(pairs, pair);
  });
  return pairs;
}

void WriteFrequencyLines(const py::sequence& tables, int fd) {
  std::vector<std::string_view> views;
  for (const py::handle table : tables) views.push_back(BytesOf(table));
  // The failed write's errno, 0 for none: the lines after it are dropped.
  const int error = WithoutGil([&] {
    FrequencyTable total;
    for (const std::string_view view : views) total.AddPacked(view);
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::string out;
    out.reserve(kBlock + 300);
    int failed = 0;
    const auto flush = [&] {
      // A write may take only part of the block, so the loop goes on from `at`; an interrupted one
      // is repeated, and any other error ends it.
      for (std::size_t at = 0; at < out.size() && failed == 0;) {
        const ssize_t n = ::write(fd, out.data() + at, out.size() - at);
        if (n >= 0)
          at += static_cast<std::size_t>(n);
        else if (errno != EINTR)
          failed = errno;
      }
      out.clear();
    };
    total.Drain([&](std::uint64_t count, std::string_view word) {
      // Drain goes on calling after a failure, so the remaining words are skipped here.
      if (failed != 0) return;
      // Room enough for the 20 digits of the largest 64-bit count.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
      out.append(digits, end);
      out += '\t';
      out.append(word);
      out += '\n';
      if (out.size() >= kBlock) flush();
    });
    // Writes the last, partly filled block; after a failure it writes nothing.
    flush();
    return failed;
  });
  if (error != 0) {
    // Taking the GIL back may have changed errno, so the saved value is restored for
    // PyErr_SetFromErrno to read.
    errno = error;
    PyErr_SetFromErrno(PyExc_OSError);
    throw py::error_already_set();
  }
}

}  // namespace lexmill::python
