#include "scans.h"

#include <utility>

#include "gil.h"
#include "interning.h"

namespace lexmill::python {
namespace {

// The different words a list of words makes once and hands out again
// (see WordObjects): the vocabulary of most texts, in a table that stays a
// small part of the memory of a long list.
constexpr std::size_t kWordsKeptPerCall = std::size_t{1} << 17;

// Words a scan takes between two looks at pending signals: a few tens of
// milliseconds of work.
constexpr std::int64_t kWordsBetweenSignals = std::int64_t{1} << 22;

// Releases the references of a batch's objects that a call did not take.
class BatchObjects {
 public:
  ~BatchObjects() { Clear(); }
  std::vector<PyObject*>& objects() { return objects_; }
  void Clear() {
    for (PyObject* object : objects_) Py_XDECREF(object);
    objects_.clear();
  }

 private:
  std::vector<PyObject*> objects_;
};

}  // namespace

Scans::Scans(Settings settings) {
  settings.Check();
  pool_ = std::make_shared<Pool>(std::move(settings));
}

// take(worker, n) for each batch of the source's words, with the GIL, and
// their spans when `spans`. The worker is taken and the source opened
// without the GIL; the first batch comes with them, so that a short text
// costs one release of the GIL.
template <typename Take>
void Scans::EachBatch(const Source& source, bool spans, Take take) const {
  std::size_t n = 0;
  Lease lease = WithoutGil([&] {
    Lease taken(pool_);
    source.LoadInto(taken->parser);
    n = taken->ReadBatch(spans);
    return taken;
  });
  for (; n != 0; n = WithoutGil([&] { return lease->ReadBatch(spans); })) {
    take(*lease, n);
    RunSignalHandlers();
  }
  lease.Return();
}

py::list Scans::Words(const Source& source, WordForm form) const {
  py::list words = NewList();
  WordObjects objects(form, kWordsKeptPerCall);
  BatchObjects batch;
  EachBatch(source, false, [&](Worker& w, std::size_t n) {
    objects.Make(w, n, batch.objects());
    for (PyObject*& word : batch.objects()) {
      if (PyList_Append(words.ptr(), word) != 0) throw py::error_already_set();
      Py_DECREF(std::exchange(word, nullptr));
    }
  });
  return words;
}

py::list Scans::Spans(const Source& source, WordForm form) const {
  py::list spans = NewList();
  WordObjects objects(form, kWordsKeptPerCall);
  BatchObjects batch;
  EachBatch(source, true, [&](Worker& w, std::size_t n) {
    objects.Make(w, n, batch.objects());
    for (std::size_t i = 0; i < n; ++i)
      Append(spans, NewSpan(w.records[i].span, batch.objects()[i]));
    batch.Clear();
  });
  return spans;
}

std::int64_t Scans::Count(const Source& source) const {
  Lease lease = WithoutGil([&] {
    Lease taken(pool_);
    source.LoadInto(taken->parser);
    return taken;
  });
  std::int64_t count = 0;
  for (;;) {
    const std::int64_t n =
        WithoutGil([&] { return lease->parser.SkipWords(kWordsBetweenSignals); });
    if (n == 0) break;
    count += n;
    RunSignalHandlers();
  }
  lease.Return();
  return count;
}

FrequencyTable Scans::Table(const std::vector<Source>& sources,
                            std::vector<IllFormedUtf8>* illFormed) const {
  FrequencyTable table;
  Lease lease = WithoutGil([&] { return Lease(pool_); });
  for (const Source& source : sources) {
    WithoutGil([&] { source.LoadInto(lease->parser); });
    for (bool more = true; more;) {
      more = WithoutGil([&] {
        for (std::int64_t taken = 0; taken < kWordsBetweenSignals;) {
          const std::size_t n = lease->parser.ReadPackedWords(
              lease->lengths.data(), Worker::kRecords, lease->text.get(), Worker::kTextBytes);
          if (n == 0) return false;
          table.AddWords({lease->lengths.data(), n}, lease->text.get());
          taken += static_cast<std::int64_t>(n);
        }
        return true;
      });
      RunSignalHandlers();
    }
    if (illFormed != nullptr) illFormed->push_back(lease->parser.IllFormed());
  }
  lease.Return();
  return table;
}

py::object Scans::Counter(const FrequencyTable& table, WordForm form) {
  py::object counter = py::module_::import("collections").attr("Counter")();
  table.ForEach([&](std::uint64_t count, std::string_view bytes) {
    const auto word = py::reinterpret_steal<py::object>(NewWord(bytes.data(), bytes.size(), form));
    const auto n = py::reinterpret_steal<py::object>(Checked(PyLong_FromUnsignedLongLong(count)));
    if (PyDict_SetItem(counter.ptr(), word.ptr(), n.ptr()) != 0) throw py::error_already_set();
  });
  return counter;
}

}  // namespace lexmill::python
