// A Parser's calls, over the workers of its settings: each scan reads
// without the GIL and takes it back to make a batch's Python objects and,
// between batches, to let signal handlers run, so that Ctrl-C stops a
// long scan.
#ifndef LEXMILL_PYTHON_SCANS_H_
#define LEXMILL_PYTHON_SCANS_H_

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lexmill/frequency_table.h"
#include "lexmill/settings.h"
#include "sources.h"
#include "text.h"
#include "worker_pool.h"

namespace lexmill::python {

namespace py = pybind11;

class Scans {
 public:
  // Throws EInvalidSetting for settings that Settings::Check refuses.
  explicit Scans(Settings settings);

  const Settings& settings() const { return pool_->settings(); }
  const std::shared_ptr<Pool>& pool() const { return pool_; }

  py::list Words(const Source& source, WordForm form) const;
  py::list Spans(const Source& source, WordForm form) const;
  std::int64_t Count(const Source& source) const;
  // The words of all the sources, counted in one table; with `illFormed`,
  // the ill-formed UTF-8 each source held in the UTF-8 mode, in order.
  FrequencyTable Table(const std::vector<Source>& sources,
                       std::vector<IllFormedUtf8>* illFormed = nullptr) const;
  // A collections.Counter of the table's words, in the order each came first.
  static py::object Counter(const FrequencyTable& table, WordForm form);

 private:
  template <typename Take>
  void EachBatch(const Source& source, bool spans, Take take) const;

  std::shared_ptr<Pool> pool_;
};

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_SCANS_H_
