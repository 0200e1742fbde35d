/*
 * Lends out parsers with their batch buffers: Take reuses the worker given back last or builds one
 * outside the lock, Give keeps up to kMostIdle and lets a surplus one be destroyed, and Return
 * first loads an empty stream, so an idle worker holds on to no caller's source.
 */
#include "worker_pool.h"

#include <string_view>
#include <utility>

namespace lexmill::python {

Worker::Worker(const Settings& settings)
    : records(kRecords), lengths(kRecords), text(new char[kTextBytes + kPadding]()) {
  settings.ApplyTo(parser);
}

std::size_t Worker::ReadBatch(bool spans) {
  if (spans) return parser.ReadSpans(records.data(), kRecords, text.get(), kTextBytes);
  const std::size_t n = parser.ReadPackedWords(lengths.data(), kRecords, text.get(), kTextBytes);
  // Words lie back to back: lengths 3, 5 and 2 give offsets 0, 3 and 8.
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    records[i].offset = at;
    records[i].length = lengths[i];
    at += lengths[i];
  }
  return n;
}

std::unique_ptr<Worker> Pool::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Worker> worker = std::move(idle_.back());
      idle_.pop_back();
      return worker;
    }
  }
  return std::make_unique<Worker>(settings_);
}

void Pool::Give(std::unique_ptr<Worker> worker) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMostIdle) idle_.push_back(std::move(worker));
}

void Lease::Return() {
  worker_->parser.LoadStream(std::make_unique<TMemoryStream>(std::string_view()));
  pool_->Give(std::move(worker_));
}

}  // namespace lexmill::python
