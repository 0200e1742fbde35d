#include "wire_format.h"

#include <string>
#include <string_view>
#include <vector>

#include "gil.h"

namespace lexmill::python {
namespace {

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
    return std::move(total.Pack()[0]);
  });
  return py::bytes(sum.data(), sum.size());
}

void AddPackedTo(py::handle counter, const py::bytes& table, WordForm form) {
  if (!PyDict_Check(counter.ptr())) throw py::type_error("packed counts are added to a dict");
  FrequencyTable::ForEachPacked(BytesOf(table), [&](std::uint64_t count, std::string_view bytes) {
    const py::object word = Steal(NewWord(bytes.data(), bytes.size(), form));
    py::object n = Steal(PyLong_FromUnsignedLongLong(count));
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
    const py::object pair = Steal(PyTuple_Pack(2, word.ptr(), n.ptr()));
    Append(pairs, pair);
  });
  return pairs;
}

}  // namespace lexmill::python
