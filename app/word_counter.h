// TWordCounter: counts the words of a listing on a thread of its own, in
// the engine's FrequencyTable, as the listing hands over its batches: the
// reading and the counting go on side by side, and the counts come with
// the listing's end at little more than the reading's cost.
//
//   TWordCounter counter;
//   for each batch listed: counter.Add(TWordCounter::Copy(batch));
//   std::shared_ptr<const TFrequencyList> counts = counter.Finish();
#ifndef WORDLIST_WORD_COUNTER_H_
#define WORDLIST_WORD_COUNTER_H_

#include <lexmill/frequency_table.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "frequency_model.h"

namespace wordlist {

struct TWordBatch;

class TWordCounter {
 public:
  // Words to count: their bytes back to back, with the padding the table
  // reads past them, and their lengths.
  struct Piece {
    std::vector<char> bytes;
    std::vector<std::uint8_t> lengths;
  };
  // The words of `batch`, to count while the batch goes on to the window.
  // Throws std::bad_alloc.
  static Piece Copy(const TWordBatch& batch);

  TWordCounter();
  // Stops the thread; the words not counted yet are dropped.
  ~TWordCounter();
  TWordCounter(const TWordCounter&) = delete;
  TWordCounter& operator=(const TWordCounter&) = delete;

  // Counts `piece`; waits while a few pieces wait already, so that the
  // memory held stays bounded however slow the counting.
  void Add(Piece piece);
  // Counts nothing more: the counts would miss words (a copy failed).
  void Fail();
  // Waits until every piece added is counted, and returns the counts;
  // none when memory ran out or the table filled. The counter's last use.
  std::shared_ptr<const TFrequencyList> Finish();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> waiting_;
  bool finishing_ = false;
  bool failed_ = false;
  lexmill::FrequencyTable table_;
  std::thread thread_;  // last, so that it starts once the rest is there
};

}  // namespace wordlist

#endif  // WORDLIST_WORD_COUNTER_H_
