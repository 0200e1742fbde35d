#include "listing.h"

#include <lexmill/error.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>

#include "word_counter.h"

namespace wordlist {
namespace {

using Clock = std::chrono::steady_clock;

// Words a ReadSpans call takes, and the room for their bytes.
constexpr std::size_t kRecords = 4096;
constexpr std::size_t kTextBytes = std::size_t{64} * 1024;
// A batch goes to the window once it holds this many words or is this old,
// so that words show soon after the listing starts and keep coming.
constexpr std::size_t kBatchWords = std::size_t{64} * 1024;
constexpr auto kBatchAge = std::chrono::milliseconds(30);
// A call for words returns within about this long, however slowly the
// words come, so that they are shown as they come.
constexpr auto kCallTime = std::chrono::milliseconds(25);
// The job waits while the window has this many words still to take.
constexpr std::size_t kMostWaiting = std::size_t{1024} * 1024;

// Tells a word that the parser cut at its maximum length by its span: the
// word's text is longer than that. In bytes, the span's length says so;
// in UTF-8, where the maximum counts code points, a span of more bytes
// than the maximum may still hold fewer code points, and its bytes are
// read again to count them: from the file, or the typed text. A source
// that cannot be read again marks only the spans too long to doubt.
class TCutTest {
 public:
  TCutTest(const lexmill::TLexmill& parser, const TSource& source)
      : longest_(std::clamp<std::int64_t>(
            parser.MAX_WORD_LENGTH, 0, static_cast<std::int64_t>(lexmill::ShortString::kCapacity))),
        codePoints_(parser.Encoding == lexmill::TEncoding::kUtf8) {
    if (!codePoints_ || !CanReadAgain(source)) return;
    try {
      bytes_ = TSourceBytes::Of(source);
    } catch (const lexmill::Exception&) {
      // Gone since it was opened: the doubtful spans stay unmarked.
    }
  }

  bool operator()(const lexmill::WordSpan& span) const {
    const std::int64_t length = span.end - span.start;
    if (length <= longest_) return false;
    if (!codePoints_ || length > 4 * longest_) return true;
    if (!bytes_) return false;
    try {
      const QByteArray text = bytes_->Read(span.start, length);
      const auto leads = std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      });
      return leads > longest_;
    } catch (const lexmill::Exception&) {
      return false;
    }
  }

 private:
  std::int64_t longest_;
  bool codePoints_;
  std::unique_ptr<TSourceBytes> bytes_;
};

}  // namespace

void TWordBatch::Clear() {
  bytes.clear();
  lengths.clear();
  cuts.clear();
}

void TWordBatch::Append(const TWordBatch& other) {
  const auto base = static_cast<int>(lengths.size());
  bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
  lengths.insert(lengths.end(), other.lengths.begin(), other.lengths.end());
  for (const TCutWord& cut : other.cuts) cuts.push_back({base + cut.index, cut.textLength});
}

bool TListingMailbox::Post(TWordBatch& batch, const TCancellation& cancellation) {
  std::unique_lock lock(mutex_);
  // The cancellation has no hold on this wait: it is looked at every few
  // milliseconds.
  while (!closed_ && !cancellation.Cancelled() && waiting_.Count() >= kMostWaiting)
    taken_.wait_for(lock, std::chrono::milliseconds(5));
  if (closed_ || cancellation.Cancelled()) return false;
  if (waiting_.Count() == 0) {
    std::swap(waiting_, batch);
  } else {
    waiting_.Append(batch);
  }
  batch.Clear();
  NotifyLocked();
  return true;
}

void TListingMailbox::Finish(TListingEnd end) {
  const std::lock_guard lock(mutex_);
  end_ = std::move(end);
  NotifyLocked();
}

void TListingMailbox::Take(TWordBatch& words, std::optional<TListingEnd>& end) {
  const std::lock_guard lock(mutex_);
  notified_ = false;
  if (words.Count() == 0) {
    std::swap(words, waiting_);
  } else {
    words.Append(waiting_);
  }
  waiting_.Clear();
  if (end_) end = std::exchange(end_, std::nullopt);
  taken_.notify_all();
}

void TListingMailbox::Close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  taken_.notify_all();
}

void TListingMailbox::NotifyLocked() {
  if (notified_) return;
  notified_ = true;
  notify_();
}

void RunListing(const TSource& source, const TConfigure& configure, TListingMailbox& mailbox,
                const TCancellation& cancellation) {
  TListingEnd end;
  TWordBatch batch;
  TWordCounter counter;
  // Every word posted is counted, and no other: the frequencies are those
  // of the list.
  const auto post = [&mailbox, &cancellation, &counter](TWordBatch& words) {
    std::optional<TWordCounter::Piece> piece;
    try {
      piece = TWordCounter::Copy(words);
    } catch (const std::bad_alloc&) {
      counter.Fail();  // the words are still listed
    }
    if (!mailbox.Post(words, cancellation)) return false;
    if (piece) counter.Add(std::move(*piece));
    return true;
  };
  try {
    // The watch outlives the parser, whose stream reports to it.
    TReadWatch watch{cancellation, mailbox.bytesRead};
    lexmill::TLexmill parser;
    configure(parser);
    try {
      mailbox.size = source.LoadInto(parser, watch);
    } catch (const lexmill::EFOpenError&) {
      end.opened = false;
      throw;
    }
    const TCutTest cut(parser, source);
    const auto records = std::make_unique<lexmill::WordRecord[]>(kRecords);
    const auto text = std::make_unique<char[]>(kTextBytes);
    auto posted = Clock::now();
    for (;;) {
      std::size_t n = 0;
      bool yielded = false;
      watch.yieldAt = Clock::now() + kCallTime;
      try {
        n = parser.ReadSpans(records.get(), kRecords, text.get(), kTextBytes);
      } catch (const EYield&) {
        yielded = true;  // no word in this call's time: the next one reads on
      }
      mailbox.percent.store(parser.PercentDone(), std::memory_order_relaxed);
      if (n == 0 && !yielded) break;
      if (n == 0) continue;
      const auto base = static_cast<int>(batch.Count());
      const lexmill::WordRecord& last = records[n - 1];
      // ReadSpans puts the words' bytes back to back from the start.
      batch.bytes.insert(batch.bytes.end(), text.get(), text.get() + last.offset + last.length);
      for (std::size_t i = 0; i < n; ++i) {
        const lexmill::WordRecord& word = records[i];
        batch.lengths.push_back(static_cast<std::uint8_t>(word.length));
        if (cut(word.span)) {
          batch.cuts.push_back({base + static_cast<int>(i), word.span.end - word.span.start});
        }
      }
      if (batch.Count() >= kBatchWords || Clock::now() - posted >= kBatchAge) {
        if (!post(batch)) throw ECancelled();
        posted = Clock::now();
      }
    }
    if (batch.Count() != 0 && !post(batch)) throw ECancelled();
    end.percent = parser.PercentDone();
  } catch (const ECancelled&) {
    end.state = TListingEnd::kCancelled;
  } catch (const lexmill::Exception& error) {
    end.state = TListingEnd::kFailed;
    end.message = QString::fromLocal8Bit(error.what());
    end.systemError = error.SystemError();
  } catch (const std::bad_alloc&) {
    end.state = TListingEnd::kFailed;
    end.message = QStringLiteral("Out of memory");
  } catch (const std::exception& error) {
    end.state = TListingEnd::kFailed;
    end.message = QString::fromLocal8Bit(error.what());
  }
  // Words taken before a failure are listed with it.
  if (end.state == TListingEnd::kFailed && batch.Count() != 0) post(batch);
  if (end.state != TListingEnd::kDone) end.percent = mailbox.percent.load();
  end.frequencies = counter.Finish();
  mailbox.Finish(std::move(end));
}

}  // namespace wordlist
