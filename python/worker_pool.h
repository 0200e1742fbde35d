// The parsers behind one Parser: each worker a parser configured from the
// Parser's settings and the buffers its batches of words go to, used by
// one call at a time, so that threads can share a Parser and a call on a
// short text does not build a parser anew. Every worker's parser shares
// the settings' one compiled set of common words.
#ifndef LEXMILL_PYTHON_WORKER_POOL_H_
#define LEXMILL_PYTHON_WORKER_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "lexmill/frequency_table.h"
#include "lexmill/lexmill.h"
#include "lexmill/settings.h"
#include "sources.h"

namespace lexmill::python {

struct Worker {
  static constexpr std::size_t kRecords = 32768;
  static constexpr std::size_t kTextBytes = std::size_t{1} << 18;
  // Zeroed bytes after the text, which a FrequencyTable and WordObjects
  // read past a word's end.
  static constexpr std::size_t kPadding = FrequencyTable::kTextPadding;

  explicit Worker(const Settings& settings);

  // The next batch: records[0, n) and their bytes in `text`; 0 at the end.
  // Without `spans`, the records' spans are left as they were, and
  // `lengths` holds the words' lengths: the words alone come faster.
  std::size_t ReadBatch(bool spans);
  const char* Bytes(const WordRecord& r) const { return text.get() + r.offset; }

  TLexmill parser;
  std::vector<WordRecord> records;
  std::vector<std::uint8_t> lengths;
  std::unique_ptr<char[]> text;
};

class Pool {
 public:
  // `settings` checked.
  explicit Pool(Settings settings) : settings_(std::move(settings)) {}

  const Settings& settings() const { return settings_; }

  // A worker of its own for the caller; needs no GIL.
  std::unique_ptr<Worker> Take();
  void Give(std::unique_ptr<Worker> worker);

 private:
  static constexpr std::size_t kMostIdle = 8;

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

  // Hands the worker back, having closed the file a source left open.
  void Return();

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace lexmill::python

#endif  // LEXMILL_PYTHON_WORKER_POOL_H_
