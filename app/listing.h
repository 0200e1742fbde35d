// A listing: the job that reads a source's words on the worker thread,
// and the mailbox through which they reach the window in batches.
//
//   auto mailbox = std::make_shared<TListingMailbox>([&] { post "take words" to the window; });
//   worker.Start([=](const TCancellation& c) { RunListing(source, configure, *mailbox, c); });
//   // on the GUI thread, when told:
//   TWordBatch words; std::optional<TListingEnd> end;
//   mailbox->Take(words, end);
//
// The job waits whenever the window has more than a few hundred thousand
// words still to take, so that a window that is slow to take them holds
// up the reading, never the reverse; and it stops at the first check
// after a cancel, reads included.
#ifndef WORDLIST_LISTING_H_
#define WORDLIST_LISTING_H_

#include <QString>

#include <lexmill/lexmill.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "cancellation.h"
#include "frequency_model.h"
#include "source.h"

namespace wordlist {

// A word that the parser cut at its maximum length, and the length of its
// bytes in the text.
struct TCutWord {
  int index;  // in its batch, then in the list
  std::int64_t textLength;
};

// Words in the order they came, their bytes back to back.
struct TWordBatch {
  std::vector<char> bytes;
  std::vector<std::uint8_t> lengths;
  std::vector<TCutWord> cuts;

  std::size_t Count() const { return lengths.size(); }
  void Clear();
  // Appends `other`'s words after these.
  void Append(const TWordBatch& other);
};

// How a listing ended.
struct TListingEnd {
  enum State { kDone, kCancelled, kFailed };
  State state = kDone;
  bool opened = true;   // false when the source could not be opened
  int percent = 0;      // the parser's progress at the end
  QString message;      // for kFailed: what failed, as the error gives it
  int systemError = 0;  // and the errno behind it, 0 for none
  // The words listed, counted; none when they could not be (memory ran
  // out) or when the window ended the listing before the job did.
  std::shared_ptr<const TFrequencyList> frequencies;
};

class TListingMailbox {
 public:
  // `notify` is called on the job's thread whenever words or the end wait
  // where there were none; it posts to the window, which then takes them.
  explicit TListingMailbox(std::function<void()> notify) : notify_(std::move(notify)) {}
  // Puts `notify` in place, before the job starts.
  void SetNotify(std::function<void()> notify) { notify_ = std::move(notify); }

  // The job's side. Moves the words of `batch` into the mailbox; waits
  // while too many wait already. False, with the batch left, once the
  // window takes no more (Close) or the job is cancelled.
  bool Post(TWordBatch& batch, const TCancellation& cancellation);
  void Finish(TListingEnd end);

  // The window's side. Moves the words waiting into `words` (after those
  // it holds) and, once the job has finished and every word has been
  // taken, its end into `end`.
  void Take(TWordBatch& words, std::optional<TListingEnd>& end);
  // Takes no more words: Post fails from now on, so that what the window
  // has taken is all there is (after a cancel, say).
  void Close();

  // Progress, set by the job as it reads: the parser's percentage after
  // the last words, and the bytes read of a source of `size` bytes (-1:
  // not known).
  std::atomic<int> percent{0};
  std::atomic<std::int64_t> bytesRead{0};
  std::atomic<std::int64_t> size{-1};

 private:
  // Calls notify_ unless a notice is out already; with mutex_ held.
  void NotifyLocked();

  std::function<void()> notify_;
  std::mutex mutex_;
  std::condition_variable taken_;
  TWordBatch waiting_;
  std::optional<TListingEnd> end_;
  bool notified_ = false;
  bool closed_ = false;
};

// Sets up a parser before the source is loaded into it.
using TConfigure = std::function<void(lexmill::TLexmill& parser)>;

// Reads the words of `source` with a parser that `configure` sets up, into
// `mailbox`, in batches, until the source ends, fails or `cancellation`
// tells it to stop; then finishes the mailbox. Throws nothing.
void RunListing(const TSource& source, const TConfigure& configure, TListingMailbox& mailbox,
                const TCancellation& cancellation);

}  // namespace wordlist

#endif  // WORDLIST_LISTING_H_
