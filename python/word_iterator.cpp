#include "word_iterator.h"

#include <optional>
#include <utility>
#include <vector>

#include "errors.h"
#include "gil.h"
#include "interning.h"

namespace lexmill::python {
namespace {

// The words kept for reuse live as long as the iterator: a batch's worth.
constexpr std::size_t kWordsKeptPerIterator = Worker::kRecords;

class FileWords {
 public:
  FileWords(std::shared_ptr<Pool> pool, FileName file, std::int64_t start, std::int64_t stop,
            WordForm form)
      : file_(std::move(file)), words_(form, kWordsKeptPerIterator) {
    WithoutGil([&] {
      lease_.emplace(std::move(pool));
      Source{{}, &file_, start, stop}.LoadInto((*lease_)->parser);
    });
  }
  ~FileWords() { Release(); }
  FileWords(const FileWords&) = delete;
  FileWords& operator=(const FileWords&) = delete;

  // The next word, a new reference; null with StopIteration's state (no
  // exception) after the last, or with the exception set.
  PyObject* Next() {
    if (next_ == batch_.size()) {
      if (!lease_) return nullptr;
      if (reading_) {
        PyErr_SetString(PyExc_ValueError,
                        "the words of this file are being read in another thread");
        return nullptr;
      }
      if (!Refill()) return nullptr;
    }
    return std::exchange(batch_[next_++], nullptr);
  }

  // Closes the file; its words not yet handed out go. Null with ValueError
  // while another thread reads.
  PyObject* Close() {
    if (reading_) {
      PyErr_SetString(PyExc_ValueError,
                      "cannot close the words of a file being read in another thread");
      return nullptr;
    }
    Release();
    Py_RETURN_NONE;
  }

 private:
  // The next batch, or false, the file closed, at the end or with an
  // exception set (as a generator is finished by one). The GIL is let go
  // while the batch is read, and only `reading_` tells another thread.
  bool Refill() {
    reading_ = true;
    std::size_t n = 0;
    try {
      // A for loop over the words, or list(), runs no bytecode that would
      // let signal handlers run.
      RunSignalHandlers();
      n = WithoutGil([&] { return (*lease_)->ReadBatch(false); });
      Drop();
      // Made aside: making them may run a collection, whose finalizers may
      // let another thread in, which must find no half-made batch.
      if (n != 0) words_.Make(**lease_, n, fresh_);
      batch_.swap(fresh_);
      reading_ = false;
    } catch (...) {
      reading_ = false;
      Release();
      SetPythonError(std::current_exception());
      return false;
    }
    if (n == 0) {
      lease_->Return();
      lease_.reset();
      return false;
    }
    return true;
  }

  void Drop() {
    for (std::size_t i = next_; i < batch_.size(); ++i) Py_XDECREF(batch_[i]);
    batch_.clear();
    next_ = 0;
  }

  void Release() {
    Drop();
    lease_.reset();  // closes the file
  }

  FileName file_;
  std::optional<Lease> lease_;  // none once closed
  WordObjects words_;
  std::vector<PyObject*> batch_;  // new references, from next_ on
  std::vector<PyObject*> fresh_;  // the next batch while it is made
  std::size_t next_ = 0;
  bool reading_ = false;  // read and set with the GIL held
};

struct WordIterator {
  PyObject base;
  FileWords* words;
};

FileWords& WordsOf(PyObject* self) {
  return *reinterpret_cast<WordIterator*>(self)->words;
}

PyObject* Next(PyObject* self) {
  return WordsOf(self).Next();
}

PyObject* Close(PyObject* self, PyObject*) {
  return WordsOf(self).Close();
}

PyObject* Enter(PyObject* self, PyObject*) {
  return Py_NewRef(self);
}

PyObject* Exit(PyObject* self, PyObject*) {
  PyObject* closed = WordsOf(self).Close();
  if (closed == nullptr) return nullptr;
  Py_DECREF(closed);
  Py_RETURN_FALSE;
}

void Dealloc(PyObject* self) {
  delete reinterpret_cast<WordIterator*>(self)->words;
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyMethodDef kMethods[] = {
    {"close", Close, METH_NOARGS, "Closes the file; next() then raises StopIteration."},
    {"__enter__", Enter, METH_NOARGS, nullptr},
    {"__exit__", Exit, METH_VARARGS, "Closes the file."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "The words of a file, read a batch at a time (see Parser.iter_file_words).")},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(Next)},
    {Py_tp_methods, kMethods},
    {Py_tp_dealloc, reinterpret_cast<void*>(Dealloc)},
    {0, nullptr},
};

PyType_Spec kSpec = {"lexmill.FileWords", sizeof(WordIterator), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kSlots};

}  // namespace

PyObject* NewWordIteratorType() {
  return PyType_FromSpec(&kSpec);
}

PyObject* NewWordIterator(PyObject* type, std::shared_ptr<Pool> pool, FileName file,
                          std::int64_t start, std::int64_t stop, WordForm form) {
  auto words = std::make_unique<FileWords>(std::move(pool), std::move(file), start, stop, form);
  PyObject* self = PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0);
  if (self == nullptr) throw py::error_already_set();
  reinterpret_cast<WordIterator*>(self)->words = words.release();
  return self;
}

}  // namespace lexmill::python
