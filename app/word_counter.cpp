#include "word_counter.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "listing.h"

namespace wordlist {
namespace {

// Pieces that may wait to be counted: a few batches, a few megabytes.
constexpr std::size_t kMostWaiting = 8;

}  // namespace

TWordCounter::Piece TWordCounter::Copy(const TWordBatch& batch) {
  Piece piece;
  piece.bytes.reserve(batch.bytes.size() + lexmill::FrequencyTable::kTextPadding);
  piece.bytes.assign(batch.bytes.begin(), batch.bytes.end());
  piece.bytes.resize(batch.bytes.size() + lexmill::FrequencyTable::kTextPadding);
  piece.lengths = batch.lengths;
  return piece;
}

TWordCounter::TWordCounter() : thread_([this] { Run(); }) {}

TWordCounter::~TWordCounter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
    failed_ = true;  // nobody waits for the counts: what waits is dropped
    waiting_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void TWordCounter::Add(Piece piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting || failed_; });
  if (failed_) return;
  waiting_.push_back(std::move(piece));
  changed_.notify_all();
}

void TWordCounter::Fail() {
  const std::lock_guard lock(mutex_);
  failed_ = true;
  waiting_.clear();
  changed_.notify_all();
}

std::shared_ptr<const TFrequencyList> TWordCounter::Finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (failed_) return nullptr;
  try {
    return std::make_shared<const TFrequencyList>(TFrequencyList::From(table_));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TWordCounter::Run() {
  for (;;) {
    Piece piece;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !waiting_.empty() || finishing_; });
      if (waiting_.empty()) return;  // finishing, and all counted
      piece = std::move(waiting_.front());
      waiting_.pop_front();
    }
    changed_.notify_all();
    try {
      table_.AddWords(piece.lengths, piece.bytes.data());
    } catch (const std::exception&) {
      // Memory ran out, or the table is full: the words are still listed,
      // and there are no counts.
      Fail();
    }
  }
}

}  // namespace wordlist
