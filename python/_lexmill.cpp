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

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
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
        text(new char[kTextBytes + kPadding]()),
        hashes(kRecords),
        objects(kRecords),
        ownedObjects(kRecords) {}

  // The next batch: records[0, n) and their bytes in `text`; 0 at the end.
  std::size_t ReadBatch() {
    return parser.ReadSpans(records.data(), kRecords, text.get(), kTextBytes);
  }
  const char* Bytes(const lexmill::WordRecord& r) const { return text.get() + r.offset; }

  TLexmill parser;
  std::vector<lexmill::WordRecord> records;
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
    const std::size_t n = WithoutGil([&] { return lease_->ReadBatch(); });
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
    EachBatch(source, [&](Worker& w, std::size_t n) {
      objects.ForBatch(w, n, [&](std::size_t, py::handle word) { Append(words, word); });
    });
    return words;
  }

  py::list Spans(const Source& source, bool asBytes) const {
    py::list spans = NewList();
    WordObjects objects(asBytes, kWordsKeptPerCall);
    EachBatch(source, [&](Worker& w, std::size_t n) {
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
            const std::size_t n = lease->ReadBatch();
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

  // take(worker, n) for each batch of the source's words, with the GIL.
  template <typename Take>
  void EachBatch(const Source& source, Take take) const {
    Lease lease(pool_);
    // The first batch comes with the load: a short text costs one release
    // of the GIL.
    std::size_t n = WithoutGil([&] {
      source.LoadInto(lease->parser);
      return lease->ReadBatch();
    });
    for (; n != 0; n = WithoutGil([&] { return lease->ReadBatch(); })) {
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

// Adds the counts of other into total, both dicts (Counters) of ints, as
// Counter.update does; in C because merging the Counters of many byte
// ranges a key at a time in Python took a third of a job's time.
void AddCounts(py::handle total, py::handle other) {
  if (!PyDict_Check(total.ptr()) || !PyDict_Check(other.ptr())) {
    throw py::type_error("add_counts takes two dicts");
  }
  PyObject* key = nullptr;
  PyObject* count = nullptr;
  for (Py_ssize_t position = 0; PyDict_Next(other.ptr(), &position, &key, &count);) {
    PyObject* had = PyDict_GetItemWithError(total.ptr(), key);
    py::object sum;
    if (had != nullptr) {
      sum = py::reinterpret_steal<py::object>(PyNumber_Add(had, count));
      if (!sum) throw py::error_already_set();
    } else if (PyErr_Occurred()) {
      throw py::error_already_set();
    }
    if (PyDict_SetItem(total.ptr(), key, had != nullptr ? sum.ptr() : count) != 0) {
      throw py::error_already_set();
    }
  }
}


// The counts of `counts` (a dict, a Counter) split by word into `parts`
// new dicts of its type: a word goes to the same part in every process,
// for the part is chosen from the word's own bytes (str's hash is seeded
// a process), so that the parts of one number from many workers can be
// added part by part, each part's sum on another worker, and the sums put
// together with no word in two of them.
py::list SplitCounts(py::handle counts, std::size_t parts) {
  if (!PyDict_Check(counts.ptr())) throw py::type_error("split_counts takes a dict");
  if (parts == 0) throw py::value_error("split_counts needs at least one part");
  const py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(counts.ptr())));
  py::list split(parts);
  for (std::size_t i = 0; i < parts; ++i) split[i] = type();
  PyObject* key = nullptr;
  PyObject* count = nullptr;
  for (Py_ssize_t position = 0; PyDict_Next(counts.ptr(), &position, &key, &count);) {
    const char* bytes;
    std::size_t size;
    if (PyUnicode_Check(key)) {
      // A str's code points in its one canonical form, the same in any
      // process for the same text.
      bytes = static_cast<const char*>(PyUnicode_DATA(key));
      size = static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)) * PyUnicode_KIND(key);
    } else if (PyBytes_Check(key)) {
      bytes = PyBytes_AS_STRING(key);
      size = static_cast<std::size_t>(PyBytes_GET_SIZE(key));
    } else {
      throw py::type_error("split_counts takes words as str or bytes");
    }
    std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i)
      hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3u;
    const auto part = static_cast<std::size_t>((hash ^ hash >> 32) % parts);
    if (PyDict_SetItem(split[part].ptr(), key, count) != 0) throw py::error_already_set();
  }
  return split;
}
}  // namespace

PYBIND11_MODULE(_lexmill, m) {
  m.doc() = "The Lexmill engine under the package lexmill; use lexmill.Parser.";
  m.attr("__version__") = LEXMILL_VERSION;
  m.def("word_list_config", &WordListConfig);
  m.def("add_counts", &AddCounts);
  m.def("split_counts", &SplitCounts);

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
