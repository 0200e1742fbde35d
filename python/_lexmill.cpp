// lexmill._lexmill: the engine under the Python package lexmill, which
// checks every setting and argument before it gets here.
//
// Every call that scans does its reading with the GIL released and takes
// it back only to turn a batch of words into Python objects, and between
// batches to let signal handlers run (so that Ctrl+C stops a long scan).
//
// Error policy: an engine error on a source (lexmill::Exception) becomes
// the OSError its errno calls for, which Python narrows to
// FileNotFoundError, PermissionError, IsADirectoryError and the like,
// with the engine's message; std::bad_alloc becomes MemoryError and
// std::invalid_argument ValueError, as pybind11 translates them.
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lexmill/error.h"
#include "lexmill/lexmill.h"
#include "lexmill/stream.h"
#include "lexmill/wordlist_config.h"

#ifndef LEXMILL_VERSION
#define LEXMILL_VERSION "unknown"
#endif

namespace py = pybind11;

namespace {

// The different words a call makes once and hands out again (see
// WordObjects): the vocabulary of most texts, and a table that stays a
// small part of the memory of a long list of words.
constexpr std::size_t kWordsKeptPerCall = std::size_t{1} << 17;

using lexmill::TLexmill;

struct Settings {
  std::string normal;
  std::string significant;
  std::string insignificant;
  std::int16_t minLength;
  std::int16_t maxLength;
  std::vector<std::string> commonWords;
};

// Runs `work` with the GIL released.
template <typename Work>
auto WithoutGil(Work&& work) {
  py::gil_scoped_release released;
  return work();
}

// Lets pending signal handlers run between batches, so that an exception
// one of them raises (KeyboardInterrupt) ends the scan.
void RunSignalHandlers() {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

bool IsAscii(const char* bytes, std::size_t size) {
  unsigned char seen = 0;
  for (std::size_t i = 0; i < size; ++i) seen |= static_cast<unsigned char>(bytes[i]);
  return seen < 0x80;
}

// A word as the package hands it out: bytes, or str decoded as UTF-8 with
// "surrogateescape" so that no byte is lost. A new reference.
py::object NewWord(const char* bytes, std::size_t size, bool asBytes) {
  const auto length = static_cast<Py_ssize_t>(size);
  PyObject* word;
  if (asBytes) {
    word = PyBytes_FromStringAndSize(bytes, length);
  } else if (IsAscii(bytes, size)) {
    // Most words are ASCII: a copy into a compact str, without a decoder.
    word = PyUnicode_New(length, 127);
    if (word != nullptr) std::memcpy(PyUnicode_DATA(word), bytes, size);
  } else {
    word = PyUnicode_DecodeUTF8(bytes, length, "surrogateescape");
  }
  if (word == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(word);
}

// Lists and tuples are made with the C API, which reports memory that ran
// out as MemoryError (pybind11's constructors would fail otherwise).
py::list NewList() {
  PyObject* list = PyList_New(0);
  if (list == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::list>(list);
}

// A span as the package hands it out: (start, end, word).
py::object NewSpan(const lexmill::WordSpan& span, py::handle word) {
  PyObject* tuple = PyTuple_New(3);
  if (tuple == nullptr) throw py::error_already_set();
  const auto result = py::reinterpret_steal<py::object>(tuple);
  PyObject* start = PyLong_FromLongLong(span.start);
  if (start == nullptr) throw py::error_already_set();
  PyTuple_SET_ITEM(tuple, 0, start);
  PyObject* end = PyLong_FromLongLong(span.end);
  if (end == nullptr) throw py::error_already_set();
  PyTuple_SET_ITEM(tuple, 1, end);
  PyTuple_SET_ITEM(tuple, 2, word.inc_ref().ptr());
  return result;
}

void Append(py::list& list, py::handle item) {
  if (PyList_Append(list.ptr(), item.ptr()) != 0) throw py::error_already_set();
}

// The bytes of a text argument, held unchanged while the engine reads
// them without the GIL: a str's UTF-8 form (with "surrogateescape", so
// that a str decoded that way parses as its bytes did), or the buffer of a
// bytes-like object, which cannot be resized while it is held.
class TextBytes {
 public:
  explicit TextBytes(py::handle text) {
    if (PyUnicode_Check(text.ptr())) {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
      if (data == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
        PyErr_Clear();
        owner_ = py::reinterpret_steal<py::object>(
            PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
        if (!owner_) throw py::error_already_set();
        data = PyBytes_AS_STRING(owner_.ptr());
        size = PyBytes_GET_SIZE(owner_.ptr());
      } else {
        owner_ = py::reinterpret_borrow<py::object>(text);
      }
      bytes_ = {data, static_cast<std::size_t>(size)};
      return;
    }
    if (PyObject_GetBuffer(text.ptr(), &buffer_, PyBUF_SIMPLE) != 0) {
      PyErr_Clear();
      throw py::type_error("text must be str or a bytes-like object, not " +
                           std::string(Py_TYPE(text.ptr())->tp_name));
    }
    held_ = true;
    bytes_ = {static_cast<const char*>(buffer_.buf), static_cast<std::size_t>(buffer_.len)};
  }
  ~TextBytes() {
    if (held_) PyBuffer_Release(&buffer_);
  }
  TextBytes(const TextBytes&) = delete;
  TextBytes& operator=(const TextBytes&) = delete;

  std::string_view view() const { return bytes_; }

 private:
  py::object owner_;
  Py_buffer buffer_{};
  bool held_ = false;
  std::string_view bytes_;
};

// What a call reads: the bytes of a text, or a byte range of a file.
struct Source {
  std::string_view text;
  const std::string* path = nullptr;
  std::int64_t start = 0;
  std::int64_t stop = TLexmill::kToEnd;

  void LoadInto(TLexmill& parser) const {
    if (path != nullptr)
      parser.SetFileToParse(*path, start, stop);
    else
      parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(text));
  }
};

// A configured parser and the buffers its batches of words go to.
struct Worker {
  static constexpr std::size_t kRecords = 32768;
  static constexpr std::size_t kTextBytes = std::size_t{1} << 18;
  // Zeroed bytes after the text, so that a WordTable may read 16 bytes
  // from the start of any word in it.
  static constexpr std::size_t kPadding = 16;

  Worker()
      : records(kRecords),
        lengths(kRecords),
        text(new char[kTextBytes + kPadding]()),
        hashes(kRecords),
        objects(kRecords),
        ownedObjects(kRecords) {}

  // The next batch: records[0, n) and their bytes in `text`; 0 at the end.
  // Without `spans`, the records' spans are left as they were: the words
  // alone come faster.
  std::size_t ReadBatch(bool spans) {
    if (spans) return parser.ReadSpans(records.data(), kRecords, text.get(), kTextBytes);
    const std::size_t n = parser.ReadPackedWords(lengths.data(), kRecords, text.get(), kTextBytes);
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      records[i].offset = at;
      records[i].length = lengths[i];
      at += lengths[i];
    }
    return n;
  }
  const char* Bytes(const lexmill::WordRecord& r) const { return text.get() + r.offset; }

  TLexmill parser;
  std::vector<lexmill::WordRecord> records;
  std::vector<std::uint8_t> lengths;  // ReadBatch's without spans
  std::unique_ptr<char[]> text;
  std::vector<std::uint64_t> hashes;  // of the batch's words, for a WordTable
  // The batch's words as Python objects, for WordObjects, and whether
  // each is a reference of the batch's own.
  std::vector<PyObject*> objects;
  std::vector<std::uint8_t> ownedObjects;
};

// Workers for one configuration, each used by one call at a time, so that
// threads can share a Parser and a call on a short text does not build a
// parser anew.
class Pool {
 public:
  explicit Pool(Settings settings) : settings_(std::move(settings)) {}

  std::unique_ptr<Worker> Take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Worker> worker = std::move(idle_.back());
        idle_.pop_back();
        return worker;
      }
    }
    return Configured();
  }

  void Give(std::unique_ptr<Worker> worker) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(worker));
  }

 private:
  static constexpr std::size_t kMaxIdle = 8;

  std::unique_ptr<Worker> Configured() const {
    auto worker = std::make_unique<Worker>();
    TLexmill& parser = worker->parser;
    parser.NormalCharacters = std::string_view(settings_.normal);
    parser.SignificantCharacters = std::string_view(settings_.significant);
    parser.InsignificantChars = std::string_view(settings_.insignificant);
    parser.MIN_WORD_LENGTH = settings_.minLength;
    parser.MAX_WORD_LENGTH = settings_.maxLength;
    parser.CmnWrdsActive = !settings_.commonWords.empty();
    for (const std::string& word : settings_.commonWords) parser.CommonWords().Add(word);
    parser.AfterLoad();
    return worker;
  }

  const Settings settings_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> idle_;
};

// A worker taken from a pool for one call. It goes back only through
// Return, after a call that ended well: one that threw may have left it
// in the middle of a source.
class Lease {
 public:
  explicit Lease(std::shared_ptr<Pool> pool) : pool_(std::move(pool)), worker_(pool_->Take()) {}

  Worker& operator*() const { return *worker_; }
  Worker* operator->() const { return worker_.get(); }

  // Hands the worker back, having closed the file that a file source
  // leaves open.
  void Return(const Source& source) {
    if (source.path != nullptr)
      worker_->parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(std::string_view()));
    pool_->Give(std::move(worker_));
  }

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Worker> worker_;
};

// Memory for the large tables, in huge pages where the system grants
// them: their look-ups land anywhere in megabytes, and with small pages
// most would also miss the address translation caches.
template <typename T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  HugePageAllocator() = default;
  template <typename U>
  explicit HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    void* p = nullptr;
    if (bytes >= kHugePage) {
      p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
      if (p != nullptr) ::madvise(p, bytes, MADV_HUGEPAGE);  // a refusal leaves small pages
    } else {
      p = std::malloc(bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }

  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

// A hash table keyed by words' bytes, each with a Value, in the order the
// words first came. As in Python's dict, the entries lie in that order
// and a sparse index of 8-byte slots leads to them: the frequent words,
// which come early, share a few cache lines, and the index is small
// enough to stay in the caches longer. A word of up to 16 bytes is held
// in its entry; longer ones in an arena beside it. Every word given to it
// must be followed by readable bytes up to 16 from its start (see Worker).
template <typename Value>
class WordTable {
 public:
  WordTable() : index_(kFirstSlots) {}

  std::size_t size() const { return entries_.size(); }

  static std::uint64_t Hash(const char* bytes, std::size_t size) {
    return Hash(KeyOf(bytes, size), bytes, size);
  }

  // A look-up of `hash` in two steps taken ahead of time, so that the
  // memory accesses of many look-ups overlap: bring in the slot it starts
  // at, and later the entry that slot leads to.
  void PrefetchSlot(std::uint64_t hash) const { __builtin_prefetch(&index_[SlotOf(hash)]); }
  void PrefetchEntry(std::uint64_t hash) const {
    const std::uint64_t slot = index_[SlotOf(hash)];
    if (slot != 0) __builtin_prefetch(&entries_[EntryAt(SlotOf(hash))]);
  }

  // The word's value and true when it was there before; a new word gets
  // Value{}. `hash` is Hash(bytes, size).
  std::pair<Value*, bool> Insert(const char* bytes, std::size_t size, std::uint64_t hash) {
    if ((entries_.size() + 1) * 2 > index_.size()) Grow();
    const Key key = KeyOf(bytes, size);
    const std::size_t at = Locate(key, bytes, size, hash);
    if (index_[at] != 0) return {&entries_[EntryAt(at)].value, true};
    Entry& e = entries_.emplace_back();
    index_[at] = (hash & kTagBits) | entries_.size();
    e.key = key;
    e.size = static_cast<std::uint32_t>(size);
    if (size > kHeld) {
      e.longWord = static_cast<std::uint32_t>(offsets_.size());
      offsets_.push_back(arena_.size());
      arena_.append(bytes, size);
    }
    return {&e.value, false};
  }

  // The word's value, or null when it is not in the table.
  Value* Find(const char* bytes, std::size_t size, std::uint64_t hash) {
    const std::size_t at = Locate(KeyOf(bytes, size), bytes, size, hash);
    return index_[at] != 0 ? &entries_[EntryAt(at)].value : nullptr;
  }

  // visit(bytes, size, value) for each word, in the order of arrival.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Entry& e : entries_) visit(Bytes(e), std::size_t{e.size}, e.value);
  }

  void Clear() {
    index_.assign(kFirstSlots, 0);
    entries_.clear();
    arena_.clear();
    offsets_.clear();
  }

 private:
  static constexpr std::size_t kFirstSlots = 16;
  static constexpr std::size_t kHeld = 16;
  static constexpr std::uint64_t kTagBits = ~std::uint64_t{0} << 32;

  struct Key {
    std::uint64_t lo = 0, hi = 0;  // the first 16 bytes, zero after the word's end
  };
  struct Entry {
    Key key;
    Value value{};
    std::uint32_t size = 0;
    std::uint32_t longWord = 0;  // for more than kHeld bytes, its place in offsets_
  };

  // Reads kHeld bytes from `bytes` whatever the word's size, for loads
  // without a copy through the stack.
  static Key KeyOf(const char* bytes, std::size_t size) {
    const auto low = [](std::size_t n) { return n == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * n); };
    Key key;
    std::memcpy(&key.lo, bytes, 8);
    std::memcpy(&key.hi, bytes + 8, 8);
    if (size < 8) key.lo &= low(size);
    if (size < kHeld) key.hi &= low(size < 8 ? 0 : size - 8);
    return key;
  }

  static std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
  }

  static std::uint64_t Hash(const Key& key, const char* bytes, std::size_t size) {
    std::uint64_t hash = Mix(key.lo ^ (key.hi * 0x9e3779b97f4a7c15ULL) ^ size);
    for (std::size_t at = kHeld; at < size; at += 8) {
      std::uint64_t chunk = 0;
      std::memcpy(&chunk, bytes + at, std::min<std::size_t>(8, size - at));
      hash = Mix(hash ^ chunk);
    }
    return hash;
  }

  std::size_t SlotOf(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash) & (index_.size() - 1);
  }
  std::size_t EntryAt(std::size_t slot) const { return (index_[slot] & ~kTagBits) - 1; }

  // The slot that leads to the word, or the empty one where it would go.
  std::size_t Locate(const Key& key, const char* bytes, std::size_t size,
                     std::uint64_t hash) const {
    std::size_t at = SlotOf(hash);
    for (; index_[at] != 0; at = (at + 1) & (index_.size() - 1)) {
      if ((index_[at] & kTagBits) != (hash & kTagBits)) continue;
      const Entry& e = entries_[EntryAt(at)];
      if (e.size == size && e.key.lo == key.lo && e.key.hi == key.hi &&
          (size <= kHeld || std::memcmp(Bytes(e), bytes, size) == 0))
        break;
    }
    return at;
  }

  const char* Bytes(const Entry& e) const {
    if (e.size > kHeld) return arena_.data() + offsets_[e.longWord];
    return reinterpret_cast<const char*>(&e.key);
  }

  void Grow() {
    index_.assign(index_.size() * 2, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      const std::uint64_t hash = Hash(e.key, Bytes(e), e.size);
      std::size_t at = SlotOf(hash);
      while (index_[at] != 0) at = (at + 1) & (index_.size() - 1);
      index_[at] = (hash & kTagBits) | (i + 1);
    }
  }

  // Per slot, 0 for none, or the entry's number from 1 with the upper half
  // of its hash above; a power of two of them, at most half in use.
  std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>> index_;
  std::vector<Entry, HugePageAllocator<Entry>> entries_;
  std::string arena_;                 // the bytes of the long words, back to back
  std::vector<std::size_t> offsets_;  // of each long word in arena_
};

// visit(i, value) for each word of the worker's batch of n, in order,
// with its value in `table`: inserted when `insert` (Value{} for a new
// word), else found, or null. The look-ups are prefetched some words ahead
// in two steps, so that the memory accesses of many overlap.
template <typename Value, typename Visit>
void LookUpBatch(WordTable<Value>& table, Worker& w, std::size_t n, bool insert, Visit visit) {
  constexpr std::size_t kSlotsAhead = 48, kEntriesAhead = 24;
  for (std::size_t i = 0; i < n; ++i)
    w.hashes[i] = WordTable<Value>::Hash(w.Bytes(w.records[i]), w.records[i].length);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kSlotsAhead < n) table.PrefetchSlot(w.hashes[i + kSlotsAhead]);
    if (i + kEntriesAhead < n) table.PrefetchEntry(w.hashes[i + kEntriesAhead]);
    const char* bytes = w.Bytes(w.records[i]);
    const std::size_t size = w.records[i].length;
    visit(i, insert ? table.Insert(bytes, size, w.hashes[i]).first
                    : table.Find(bytes, size, w.hashes[i]));
  }
}

// Runs a function when it goes out of scope.
template <typename Function>
class AtExit {
 public:
  explicit AtExit(Function f) : f_(std::move(f)) {}
  ~AtExit() { f_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  Function f_;
};

// The words of one call as Python objects, the first `limit` different
// ones made once and handed out again where they come back (str and bytes
// are immutable): the frequent words, which come early, then cost a
// look-up instead of an allocation, and the words after them less memory.
// Used with the GIL held.
class WordObjects {
 public:
  WordObjects(bool asBytes, std::size_t limit) : asBytes_(asBytes), limit_(limit) {}
  ~WordObjects() {
    table_.ForEach([](const char*, std::size_t, PyObject* word) { Py_XDECREF(word); });
  }
  WordObjects(const WordObjects&) = delete;
  WordObjects& operator=(const WordObjects&) = delete;

  // visit(i, word) for each word of the worker's batch of n, with the
  // word a borrowed reference.
  template <typename Visit>
  void ForBatch(Worker& w, std::size_t n, Visit visit) {
    // The batch's objects are found first, then handed to `visit` with
    // each one's reference count prefetched ahead of its use.
    std::size_t found = 0, visited = 0;
    const AtExit releaseLeft([&] {
      for (std::size_t i = visited; i < found; ++i)
        if (w.ownedObjects[i]) Py_DECREF(w.objects[i]);
    });
    LookUpBatch(table_, w, n, table_.size() + n <= limit_, [&](std::size_t i, PyObject** kept) {
      const char* bytes = w.Bytes(w.records[i]);
      const std::size_t size = w.records[i].length;
      if (kept == nullptr) {
        w.objects[i] = NewWord(bytes, size, asBytes_).release().ptr();
      } else {
        if (*kept == nullptr) *kept = NewWord(bytes, size, asBytes_).release().ptr();
        w.objects[i] = *kept;
      }
      w.ownedObjects[i] = kept == nullptr;
      found = i + 1;
    });
    constexpr std::size_t kAhead = 8;
    for (; visited < n; ++visited) {
      if (visited + kAhead < n) __builtin_prefetch(w.objects[visited + kAhead], 1);
      visit(visited, py::handle(w.objects[visited]));
      if (w.ownedObjects[visited]) Py_DECREF(w.objects[visited]);
    }
  }

 private:
  bool asBytes_;
  std::size_t limit_;
  WordTable<PyObject*> table_;
};

// A file's words a batch at a time, for an iterator in bounded memory. It
// keeps its worker, and so its open file, until the last batch. Like a
// generator, it refuses to run in two threads at once.
class FileWordBatches {
 public:
  FileWordBatches(std::shared_ptr<Pool> pool, std::string path, std::int64_t start,
                  std::int64_t stop, bool asBytes)
      : lease_(std::move(pool)),
        path_(std::move(path)),
        source_{{}, &path_, start, stop},
        words_(asBytes, kWordsKeptPerIterator) {
    WithoutGil([&] { source_.LoadInto(lease_->parser); });
  }

  // The next batch of words, as a list; StopIteration after the last.
  py::list Next() {
    RunSignalHandlers();
    // Both read and set with the GIL held.
    if (running_) throw py::value_error("the words of this file are being read in another thread");
    if (done_) throw py::stop_iteration();
    running_ = true;
    const AtExit stopped([&] { running_ = false; });
    // Past the end, or past an error, the iterator is finished.
    done_ = true;
    const std::size_t n = WithoutGil([&] { return lease_->ReadBatch(false); });
    if (n == 0) {
      lease_.Return(source_);
      throw py::stop_iteration();
    }
    done_ = false;
    py::list words = NewList();
    words_.ForBatch(*lease_, n, [&](std::size_t, py::handle word) { Append(words, word); });
    return words;
  }

 private:
  // The words kept for reuse live as long as the iterator: a batch's worth.
  static constexpr std::size_t kWordsKeptPerIterator = Worker::kRecords;

  Lease lease_;
  std::string path_;
  Source source_;
  WordObjects words_;
  bool running_ = false;
  bool done_ = false;
};

// One Parser's configuration, behind the calls of the Python class.
class Engine {
 public:
  explicit Engine(Settings settings) : pool_(std::make_shared<Pool>(std::move(settings))) {}

  py::list Words(const Source& source, bool asBytes) const {
    py::list words = NewList();
    WordObjects objects(asBytes, kWordsKeptPerCall);
    EachBatch(source, false, [&](Worker& w, std::size_t n) {
      objects.ForBatch(w, n, [&](std::size_t, py::handle word) { Append(words, word); });
    });
    return words;
  }

  py::list Spans(const Source& source, bool asBytes) const {
    py::list spans = NewList();
    WordObjects objects(asBytes, kWordsKeptPerCall);
    EachBatch(source, true, [&](Worker& w, std::size_t n) {
      objects.ForBatch(w, n, [&](std::size_t i, py::handle word) {
        const lexmill::WordSpan& span = w.records[i].span;
        Append(spans, NewSpan(span, word));
      });
    });
    return spans;
  }

  std::int64_t Count(const Source& source) const {
    Lease lease(pool_);
    WithoutGil([&] { source.LoadInto(lease->parser); });
    std::int64_t count = 0;
    for (;;) {
      const std::int64_t n =
          WithoutGil([&] { return lease->parser.SkipWords(kWordsBetweenSignals); });
      if (n == 0) break;
      count += n;
      RunSignalHandlers();
    }
    lease.Return(source);
    return count;
  }

  // The words of all the sources, counted in one table.
  py::object Frequencies(const std::vector<Source>& sources, bool asBytes) const {
    Lease lease(pool_);
    WordTable<std::uint64_t> tally;
    for (const Source& source : sources) {
      WithoutGil([&] { source.LoadInto(lease->parser); });
      for (;;) {
        const bool more = WithoutGil([&] {
          for (std::int64_t taken = 0; taken < kWordsBetweenSignals;) {
            const std::size_t n = lease->ReadBatch(false);
            if (n == 0) return false;
            LookUpBatch(tally, *lease, n, true,
                        [](std::size_t, std::uint64_t* count) { ++*count; });
            taken += static_cast<std::int64_t>(n);
          }
          return true;
        });
        RunSignalHandlers();
        if (!more) break;
      }
    }
    lease.Return(sources.empty() ? Source{} : sources.back());
    py::object counter = py::module_::import("collections").attr("Counter")();
    tally.ForEach([&](const char* bytes, std::size_t size, std::uint64_t count) {
      const py::object word = NewWord(bytes, size, asBytes);
      // From the C API, as NewList's lists.
      const auto n = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(count));
      if (!n || PyDict_SetItem(counter.ptr(), word.ptr(), n.ptr()) != 0)
        throw py::error_already_set();
    });
    return counter;
  }

  std::unique_ptr<FileWordBatches> FileBatches(std::string path, std::int64_t start,
                                               std::int64_t stop, bool asBytes) const {
    return std::make_unique<FileWordBatches>(pool_, std::move(path), start, stop, asBytes);
  }

 private:
  // Words a scan takes between two looks at pending signals: a few tens of
  // milliseconds of work.
  static constexpr std::int64_t kWordsBetweenSignals = std::int64_t{1} << 22;

  // take(worker, n) for each batch of the source's words, with the GIL,
  // and their spans when `spans`.
  template <typename Take>
  void EachBatch(const Source& source, bool spans, Take take) const {
    Lease lease(pool_);
    // The first batch comes with the load: a short text costs one release
    // of the GIL.
    std::size_t n = WithoutGil([&] {
      source.LoadInto(lease->parser);
      return lease->ReadBatch(spans);
    });
    for (; n != 0; n = WithoutGil([&] { return lease->ReadBatch(spans); })) {
      take(*lease, n);
      RunSignalHandlers();
    }
    lease.Return(source);
  }

  std::shared_ptr<Pool> pool_;
};

py::bytes Bytes(std::string_view s) {
  return py::bytes(s.data(), s.size());
}

// The word list window's configuration, which the lexmill command uses by
// default, as the package's keyword arguments.
py::dict WordListConfig() {
  TLexmill parser;
  lexmill::ApplyWordListConfig(parser);
  parser.AfterLoad();
  py::tuple common(static_cast<std::size_t>(parser.CommonWords().Count()));
  for (int i = 0; i < parser.CommonWords().Count(); ++i)
    common[static_cast<std::size_t>(i)] = Bytes(parser.CommonWords()[i]);
  py::dict config;
  config["normal"] = Bytes(parser.NormalCharacters);
  config["significant"] = Bytes(parser.SignificantCharacters);
  config["insignificant"] = Bytes(parser.InsignificantChars);
  config["min_length"] = parser.MIN_WORD_LENGTH;
  config["max_length"] = parser.MAX_WORD_LENGTH;
  config["common_words"] = parser.CmnWrdsActive ? common : py::tuple();
  return config;
}

void RaiseOSError(const lexmill::Exception& e) {
  const py::object message = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(e.what()));
  if (!message) throw py::error_already_set();
  const py::handle type(PyExc_OSError);
  const py::object error = e.SystemError() != 0 ? type(e.SystemError(), message) : type(message);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

// Adds `count` to the count of `key` in `total`, a dict of ints, as
// Counter.update does.
void AddCount(PyObject* total, PyObject* key, PyObject* count) {
  PyObject* had = PyDict_GetItemWithError(total, key);
  py::object sum;
  if (had != nullptr) {
    sum = py::reinterpret_steal<py::object>(PyNumber_Add(had, count));
    if (!sum) throw py::error_already_set();
  } else if (PyErr_Occurred()) {
    throw py::error_already_set();
  }
  if (PyDict_SetItem(total, key, had != nullptr ? sum.ptr() : count) != 0) {
    throw py::error_already_set();
  }
}

// Adds the counts of other into total, both dicts (Counters) of ints; in C
// because merging the Counters of many byte ranges a key at a time in
// Python took a third of a job's time.
void AddCounts(py::handle total, py::handle other) {
  if (!PyDict_Check(total.ptr()) || !PyDict_Check(other.ptr())) {
    throw py::type_error("add_counts takes two dicts");
  }
  PyObject* key = nullptr;
  PyObject* count = nullptr;
  for (Py_ssize_t position = 0; PyDict_Next(other.ptr(), &position, &key, &count);)
    AddCount(total.ptr(), key, count);
}

// Counts packed into bytes, for counts that cross the network between
// workers only to be added: a packed table is made, sent and added with
// no Python object a word. A word's record: its size in bytes (4 bytes),
// its count (8 bytes), its kind (1 byte: 0 for bytes, else the str's
// bytes a code point) and its bytes (a str's code points in its one
// canonical form, the same in every process for the same text); all in
// the machine's order, for the workers of a cluster share one build.
namespace packed {

constexpr std::size_t kSizeAt = 0, kCountAt = 4, kKindAt = 12, kHeader = 13;

// The word `key` as its kind byte and bytes, which name it across
// processes; throws for a key that is neither str nor bytes.
std::pair<unsigned char, std::string_view> Name(PyObject* key) {
  if (PyUnicode_Check(key)) {
    const auto kind = static_cast<unsigned char>(PyUnicode_KIND(key));
    return {kind,
            {static_cast<const char*>(PyUnicode_DATA(key)),
             static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)) * kind}};
  }
  if (PyBytes_Check(key)) {
    return {0, {PyBytes_AS_STRING(key), static_cast<std::size_t>(PyBytes_GET_SIZE(key))}};
  }
  throw py::type_error("packed counts take words as str or bytes");
}

void Put(std::string& out, unsigned char kind, std::string_view bytes, std::uint64_t count) {
  const auto size = static_cast<std::uint32_t>(bytes.size());
  char header[kHeader];
  std::memcpy(header + kSizeAt, &size, 4);
  std::memcpy(header + kCountAt, &count, 8);
  header[kKindAt] = static_cast<char>(kind);
  out.append(header, kHeader);
  out.append(bytes);
}

// visit(name, count) for each record of `table`, name being its kind byte
// and bytes together; throws ValueError for a table cut short.
template <typename Visit>
void ForEach(std::string_view table, Visit visit) {
  for (std::size_t at = 0; at < table.size();) {
    std::uint32_t size;
    std::uint64_t count;
    if (table.size() - at < kHeader) throw py::value_error("a packed count table cut short");
    std::memcpy(&size, table.data() + at + kSizeAt, 4);
    std::memcpy(&count, table.data() + at + kCountAt, 8);
    if (table.size() - at - kHeader < size) throw py::value_error("a packed count table cut short");
    visit(table.substr(at + kKindAt, 1 + std::size_t{size}), count);
    at += kHeader + size;
  }
}

std::string_view View(const py::bytes& table) {
  char* data;
  Py_ssize_t size;
  if (PyBytes_AsStringAndSize(table.ptr(), &data, &size) != 0) throw py::error_already_set();
  return {data, static_cast<std::size_t>(size)};
}

}  // namespace packed

// The counts of `counts` (a dict, a Counter) packed into `parts` tables,
// each word into the part its own bytes choose, the same in every process
// (str's hash is seeded a process): the parts of many workers' counts can
// then be added part by part, each part's sum on another worker, and the
// sums put together with no word in two of them. Counts are 0 to 2^64 - 1.
py::list PackCounts(py::handle counts, std::size_t parts) {
  if (!PyDict_Check(counts.ptr())) throw py::type_error("pack_counts takes a dict");
  if (parts == 0) throw py::value_error("pack_counts needs at least one part");
  std::vector<std::string> tables(parts);
  PyObject* key = nullptr;
  PyObject* count = nullptr;
  for (Py_ssize_t position = 0; PyDict_Next(counts.ptr(), &position, &key, &count);) {
    const auto [kind, bytes] = packed::Name(key);
    const unsigned long long n = PyLong_AsUnsignedLongLong(count);
    if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw py::error_already_set();
    std::uint64_t hash = 0xCBF29CE484222325u ^ kind;  // FNV-1a
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    packed::Put(tables[(hash ^ hash >> 32) % parts], kind, bytes, n);
  }
  py::list result(parts);
  for (std::size_t i = 0; i < parts; ++i) result[i] = py::bytes(tables[i]);
  return result;
}

// The sum of packed tables, as one packed table.
py::bytes AddPacked(const py::args& tables) {
  std::vector<py::bytes> held;
  std::size_t records = 0;
  for (const py::handle table : tables) {
    if (!PyBytes_Check(table.ptr())) throw py::type_error("add_packed takes bytes");
    held.push_back(py::reinterpret_borrow<py::bytes>(table));
  }
  std::unordered_map<std::string_view, std::uint64_t> sums;
  for (const py::bytes& table : held) records += packed::View(table).size() / packed::kHeader;
  sums.reserve(records / std::max<std::size_t>(1, held.size()));
  for (const py::bytes& table : held) {
    packed::ForEach(packed::View(table), [&sums](std::string_view name, std::uint64_t count) {
      std::uint64_t& sum = sums[name];
      if (__builtin_add_overflow(sum, count, &sum))
        throw std::overflow_error("a count past 2^64 - 1");
    });
  }
  std::string out;
  std::size_t bytes = 0;
  for (const auto& [name, count] : sums) bytes += packed::kHeader + name.size() - 1;
  out.reserve(bytes);
  for (const auto& [name, count] : sums)
    packed::Put(out, static_cast<unsigned char>(name[0]), name.substr(1), count);
  return py::bytes(out);
}

// Adds the counts of a packed table into `total`, a dict (Counter) of
// ints, as add_counts does.
void UnpackCounts(py::handle total, const py::bytes& table) {
  if (!PyDict_Check(total.ptr())) throw py::type_error("unpack_counts takes a dict");
  packed::ForEach(packed::View(table), [&total](std::string_view name, std::uint64_t count) {
    const auto kind = static_cast<unsigned char>(name[0]);
    const std::string_view bytes = name.substr(1);
    PyObject* made;
    if (kind == 0) {
      made = PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    } else if ((kind == 1 || kind == 2 || kind == 4) && bytes.size() % kind == 0) {
      made = PyUnicode_FromKindAndData(kind, bytes.data(),
                                       static_cast<Py_ssize_t>(bytes.size() / kind));
    } else {
      throw py::value_error("a packed count table with a word of no kind");
    }
    if (made == nullptr) throw py::error_already_set();
    const auto word = py::reinterpret_steal<py::object>(made);
    const auto n = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(count));
    if (!n) throw py::error_already_set();
    AddCount(total.ptr(), word.ptr(), n.ptr());
  });
}

}  // namespace

PYBIND11_MODULE(_lexmill, m) {
  m.doc() = "The Lexmill engine under the package lexmill; use lexmill.Parser.";
  m.attr("__version__") = LEXMILL_VERSION;
  m.def("word_list_config", &WordListConfig);
  m.def("add_counts", &AddCounts);
  m.def("pack_counts", &PackCounts);
  m.def("add_packed", &AddPacked);
  m.def("unpack_counts", &UnpackCounts);

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const lexmill::Exception& e) {
      RaiseOSError(e);
    }
  });

  py::class_<FileWordBatches>(m, "FileWordBatches")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &FileWordBatches::Next);

  py::class_<Engine>(m, "Engine")
      .def(py::init([](std::string normal, std::string significant, std::string insignificant,
                       std::int16_t minLength, std::int16_t maxLength,
                       std::vector<std::string> commonWords) {
        return Engine(Settings{std::move(normal), std::move(significant), std::move(insignificant),
                               minLength, maxLength, std::move(commonWords)});
      }))
      .def("words",
           [](const Engine& e, py::handle text, bool asBytes) {
             const TextBytes bytes(text);
             return e.Words(Source{bytes.view()}, asBytes);
           })
      .def("spans",
           [](const Engine& e, py::handle text, bool asBytes) {
             const TextBytes bytes(text);
             return e.Spans(Source{bytes.view()}, asBytes);
           })
      .def("count",
           [](const Engine& e, py::handle text) {
             const TextBytes bytes(text);
             return e.Count(Source{bytes.view()});
           })
      .def("frequencies",
           [](const Engine& e, py::handle text, bool asBytes) {
             const TextBytes bytes(text);
             return e.Frequencies({Source{bytes.view()}}, asBytes);
           })
      .def("file_words",
           [](const Engine& e, const std::string& path, std::int64_t start, std::int64_t stop,
              bool asBytes) {
             return e.Words(Source{{}, &path, start, stop}, asBytes);
           })
      .def("file_spans",
           [](const Engine& e, const std::string& path, std::int64_t start, std::int64_t stop,
              bool asBytes) {
             return e.Spans(Source{{}, &path, start, stop}, asBytes);
           })
      .def("file_count",
           [](const Engine& e, const std::string& path, std::int64_t start, std::int64_t stop) {
             return e.Count(Source{{}, &path, start, stop});
           })
      .def("ranges_frequencies",
           [](const Engine& e,
              const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>& ranges,
              bool asBytes) {
             std::vector<Source> sources;
             sources.reserve(ranges.size());
             for (const auto& [path, start, stop] : ranges)
               sources.push_back(Source{{}, &path, start, stop});
             return e.Frequencies(sources, asBytes);
           })
      .def("file_batches", &Engine::FileBatches);
}
