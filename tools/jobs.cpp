#include "jobs.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "input.h"
#include "progress.h"
#include "sources.h"

namespace lexmill::cli {
namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// The size of a regular file, or nothing for any other kind or none.
std::optional<std::int64_t> RegularSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

// The bytes left in `in` when it is a regular file.
std::optional<std::int64_t> StreamSize(std::FILE* in) {
  struct stat st {};
  const long at = std::ftell(in);
  if (::fstat(::fileno(in), &st) != 0 || !S_ISREG(st.st_mode) || at < 0 || at > st.st_size)
    return std::nullopt;
  return static_cast<std::int64_t>(st.st_size - at);
}

// Cuts the sources into pieces, in order. Files are cut into byte ranges,
// which the engine reads on their own; standard input is read here, into
// chunks that end just after a byte in none of the parser's sets, where
// no word can go on, so that each chunk is parsed as a text of its own.
class PieceMaker {
 public:
  PieceMaker(const Options& options, std::FILE* in, const TLexmill& parser, std::int64_t rangeBytes)
      : options_(options), in_(in), rangeBytes_(rangeBytes), sizes_(options.sources.size()) {
    for (int c = 0; c < 256; ++c) {
      const auto byte = static_cast<std::uint8_t>(c);
      ends_[byte] = !parser.InNormalSet(byte) && !parser.InSignificantSet(byte) &&
                    !parser.InInsignificantSet(byte);
    }
  }

  // The next piece, with the index of its source; none once every source
  // has been cut. A source that `failed` says has failed is cut no more.
  std::unique_ptr<Piece> Next(std::size_t& sourceIndex,
                              const std::function<bool(std::size_t)>& failed) {
    while (source_ < options_.sources.size()) {
      if (started_ && failed(source_)) Advance();
      if (source_ == options_.sources.size()) break;
      sourceIndex = source_;
      std::unique_ptr<Piece> piece = CutFrom(options_.sources[source_]);
      if (piece != nullptr) return piece;
      Advance();
    }
    return nullptr;
  }

  // A source's size once it has been started: a regular file's, or what
  // is left of standard input when it is one; nothing for any other.
  const std::optional<std::int64_t>& SizeOf(std::size_t source) const { return sizes_[source]; }

 private:
  void Advance() {
    ++source_;
    started_ = false;
    at_ = 0;
    stdin_.reset();
    carry_.clear();
  }

  std::unique_ptr<Piece> CutFrom(const Source& source) {
    const bool first = !started_;
    started_ = true;
    std::optional<std::int64_t>& size = sizes_[source_];
    if (first)
      size = source.kind != Source::kFile ? std::nullopt
             : source.value == "-"        ? StreamSize(in_)
                                          : RegularSize(source.value);
    auto piece = std::make_unique<Piece>();
    piece->source = &source;
    if (source.kind != Source::kFile) {
      piece->length = static_cast<std::int64_t>(source.value.size());
      return first ? std::move(piece) : nullptr;
    }
    if (source.value == "-") return NextChunk(std::move(piece), first);
    // A file of unknown size, or a missing one, is one piece: the engine
    // reads it as a whole, or reports it as -j 1 does.
    if (!size) {
      piece->length = rangeBytes_;
      return first ? std::move(piece) : nullptr;
    }
    if (!first && at_ >= *size) return nullptr;
    piece->start = at_;
    at_ += rangeBytes_;
    piece->stop = at_ < *size ? at_ : TLexmill::kToEnd;
    if (piece->stop == TLexmill::kToEnd) at_ = *size;
    piece->length = std::min(at_, *size) - piece->start;
    return piece;
  }

  std::unique_ptr<Piece> NextChunk(std::unique_ptr<Piece> piece, bool first) {
    if (first) stdin_ = std::make_unique<InputStream>(in_, std::string(kStdinName), nullptr);
    if (stdin_ == nullptr) return nullptr;
    piece->chunk = true;
    piece->base = at_;
    std::string& bytes = piece->bytes;
    bytes.swap(carry_);
    std::size_t searched = 0;
    try {
      for (;;) {
        if (bytes.size() >= static_cast<std::size_t>(rangeBytes_)) {
          std::size_t cut = bytes.size();
          while (cut > searched && !ends_[static_cast<std::uint8_t>(bytes[cut - 1])]) --cut;
          if (cut > searched) {
            carry_.assign(bytes, cut);
            bytes.resize(cut);
            break;
          }
          searched = bytes.size();
        }
        constexpr std::size_t kBlock = std::size_t{1} << 16;
        const std::size_t old = bytes.size();
        bytes.resize(old + kBlock);
        const std::size_t n = stdin_->Read(bytes.data() + old, kBlock);
        bytes.resize(old + n);
        if (n == 0) {
          stdin_.reset();
          break;
        }
      }
    } catch (...) {
      piece->chunkError = std::current_exception();
      stdin_.reset();
    }
    at_ += static_cast<std::int64_t>(bytes.size());
    piece->start = piece->base;
    piece->stop = at_;
    piece->length = static_cast<std::int64_t>(bytes.size());
    if (bytes.empty() && !piece->chunkError && !first) return nullptr;
    return piece;
  }

  const Options& options_;
  std::FILE* in_;
  std::int64_t rangeBytes_;
  std::array<bool, 256> ends_{};
  std::size_t source_ = 0;
  bool started_ = false;
  std::int64_t at_ = 0;  // where the next piece of the source starts
  std::vector<std::optional<std::int64_t>> sizes_;
  std::unique_ptr<InputStream> stdin_;
  std::string carry_;  // bytes read past the last chunk's end
};

void Load(TLexmill& parser, Piece& piece) {
  const Source& source = *piece.source;
  if (LoadText(parser, source)) return;
  if (piece.chunk)
    parser.LoadStream(std::make_unique<TMemoryStream>(piece.bytes));
  else
    parser.SetFileToParse(source.value, piece.start, piece.stop);
}

// A piece on its way: made, then read in a job, then settled, then merged.
struct Slot {
  enum State { kQueued, kReading, kRead, kDone };
  std::unique_ptr<Piece> piece;
  std::uint64_t sequence = 0;
  std::size_t sourceIndex = 0;
  State state = kQueued;
  bool cancelled = false;  // by a failure of its source in a piece before it
};

// What the jobs and the calling thread share, under `lock`.
struct Shared {
  std::mutex lock;
  // Each wakes only the threads that wait for it: with many small pieces,
  // waking every thread at every change costs more than the reading.
  std::condition_variable queued;           // a piece to read, the cut or the stop: the jobs
  std::condition_variable read;             // a piece read, or the stop: the jobs before a settle
  std::condition_variable done;             // a piece done: the calling thread
  std::deque<std::unique_ptr<Slot>> slots;  // in order, from the oldest not yet merged
  std::vector<std::uint64_t> failedAt;      // a source's first failed piece, kNever for none
  std::int64_t held = 0;                    // the slots' pieces' lengths
  bool cut = false;                         // every piece has been made
  bool stop = false;

  std::uint64_t handedOut = 0;  // the jobs take the slots in order: the next one's sequence

  Slot* FirstQueued() {
    if (slots.empty()) return nullptr;
    const std::uint64_t at = handedOut - slots.front()->sequence;
    return at < slots.size() ? slots[static_cast<std::size_t>(at)].get() : nullptr;
  }
  // Whether the pieces of its source before `later` have been read, so
  // that any failure among them is known: only those can cancel it.
  bool ReadBefore(const Slot& later) const {
    for (const std::unique_ptr<Slot>& slot : slots) {
      if (slot->sequence >= later.sequence) return true;
      if (slot->sourceIndex == later.sourceIndex && slot->state < Slot::kRead) return false;
    }
    return true;
  }
  bool Cancels(const Slot& slot) const { return failedAt[slot.sourceIndex] < slot.sequence; }
  // After its read: a failure of its piece ends its source there.
  void NoteFailure(const Slot& slot) {
    if (slot.piece->error)
      failedAt[slot.sourceIndex] = std::min(failedAt[slot.sourceIndex], slot.sequence);
  }
};

// Reads a piece with `parser`; what it gave before an error is kept.
void ReadPiece(TLexmill& parser, const PieceWork& work, Piece& piece) {
  try {
    Load(parser, piece);
    work.read(parser, piece);
  } catch (...) {
    piece.error = std::current_exception();
  }
  if (!piece.error) piece.error = piece.chunkError;
  piece.bytes = std::string();
}

void SettlePiece(const PieceWork& work, std::size_t job, Piece& piece) {
  try {
    work.settle(job, piece);
  } catch (...) {
    if (!piece.error) piece.error = std::current_exception();
  }
}

// A whole source in one piece (a file smaller than a range, a -s text): no
// piece of its source comes before it to fail, so nothing can cancel it.
bool Whole(const Piece& piece) {
  return !piece.chunk && piece.start == 0 && piece.stop == TLexmill::kToEnd;
}

// Whole sources taken together by one job at most, so that over many small
// files a job takes the lock once for many, and still every job has some.
constexpr std::size_t kWholeSourcesTaken = 16;

void Job(Shared& shared, const PieceWork& work, TLexmill& parser, std::size_t job,
         std::int64_t rangeBytes) {
  std::unique_lock<std::mutex> hold(shared.lock);
  std::vector<Slot*> taken;
  for (;;) {
    shared.queued.wait(hold, [&] { return shared.stop || shared.cut || shared.FirstQueued(); });
    Slot* slot = shared.stop ? nullptr : shared.FirstQueued();
    if (slot == nullptr) return;
    taken.clear();
    std::int64_t bytes = 0;
    for (;;) {
      slot->state = Slot::kReading;
      ++shared.handedOut;
      slot->cancelled = shared.Cancels(*slot);
      taken.push_back(slot);
      bytes += slot->piece->length;
      if (!Whole(*slot->piece) || taken.size() == kWholeSourcesTaken) break;
      slot = shared.FirstQueued();
      if (slot == nullptr || !Whole(*slot->piece) || bytes + slot->piece->length > rangeBytes)
        break;
    }
    if (shared.FirstQueued() != nullptr) shared.queued.notify_one();

    if (taken.size() > 1) {
      hold.unlock();
      for (Slot* whole : taken) ReadPiece(parser, work, *whole->piece);
      if (work.settle)
        for (Slot* whole : taken) SettlePiece(work, job, *whole->piece);
      hold.lock();
      for (Slot* whole : taken) {
        shared.NoteFailure(*whole);
        whole->state = Slot::kDone;
      }
      shared.done.notify_one();
      continue;
    }

    // One piece: its settle waits until the pieces of its source before it
    // have been read, and is cancelled by a failure among them.
    slot = taken.front();
    Piece& piece = *slot->piece;
    if (!slot->cancelled) {
      hold.unlock();
      ReadPiece(parser, work, piece);
      hold.lock();
      shared.NoteFailure(*slot);
    }
    slot->state = Slot::kRead;
    if (work.settle) shared.read.notify_all();
    if (work.settle && !slot->cancelled) {
      shared.read.wait(hold, [&] { return shared.stop || shared.ReadBefore(*slot); });
      slot->cancelled = shared.stop || shared.Cancels(*slot);
      if (!slot->cancelled) {
        hold.unlock();
        SettlePiece(work, job, piece);
        hold.lock();
      }
    }
    slot->state = Slot::kDone;
    shared.done.notify_one();
  }
}

}  // namespace

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

JobRunner::JobRunner(std::vector<std::unique_ptr<TLexmill>>& parsers, const Options& options,
                     std::FILE* in, std::FILE* err, Output& output, Reporter& reporter,
                     bool showBar, std::int64_t rangeBytes)
    : parsers_(parsers),
      options_(options),
      in_(in),
      err_(err),
      output_(output),
      reporter_(reporter),
      showBar_(showBar),
      rangeBytes_(rangeBytes) {}

void JobRunner::Run(const PieceWork& work) {
  Shared shared;
  shared.failedAt.assign(options_.sources.size(), kNever);
  PieceMaker maker(options_, in_, *parsers_.front(), rangeBytes_);

  // A bar for each source of known size, as with -j 1, that moves as its
  // pieces come back from the jobs.
  std::optional<ProgressBar> bar;
  if (showBar_) bar.emplace(err_);
  constexpr std::size_t kNoSource = std::numeric_limits<std::size_t>::max();
  std::size_t barred = kNoSource;  // the source the bar shows
  std::int64_t merged = 0;         // of its bytes
  const auto clearBar = [&] {
    if (barred != kNoSource) bar->Clear();
    barred = kNoSource;
  };

  std::vector<std::thread> jobs;
  // The jobs are stopped and joined however the loop below ends.
  struct Joiner {
    Shared& shared;
    std::vector<std::thread>& jobs;
    ~Joiner() {
      {
        const std::lock_guard<std::mutex> hold(shared.lock);
        shared.stop = true;
      }
      shared.queued.notify_all();
      shared.read.notify_all();
      for (std::thread& job : jobs) job.join();
    }
  } joiner{shared, jobs};
  for (std::size_t j = 0; j < parsers_.size(); ++j)
    jobs.emplace_back(Job, std::ref(shared), std::cref(work), std::ref(*parsers_[j]), j,
                      rangeBytes_);

  const std::size_t mostPieces = kSmallPiecesPerJob * parsers_.size();
  const std::int64_t mostBytes =
      static_cast<std::int64_t>(kPiecesPerJob * parsers_.size()) * rangeBytes_;
  const auto failed = [&shared](std::size_t source) {
    const std::lock_guard<std::mutex> hold(shared.lock);
    return shared.failedAt[source] != kNever;
  };
  std::uint64_t sequence = 0;
  std::vector<std::unique_ptr<Slot>> made;
  while (!output_.Failed()) {
    // Pieces are made outside the lock, several at a time where there is
    // room, and queued together, so that a job may take several at once.
    while (!shared.cut) {
      std::size_t slotsLeft;
      std::int64_t bytesLeft;
      {
        const std::lock_guard<std::mutex> hold(shared.lock);
        slotsLeft = mostPieces - std::min(mostPieces, shared.slots.size());
        bytesLeft = mostBytes - shared.held;
      }
      if (slotsLeft == 0 || bytesLeft <= 0) break;
      made.clear();
      bool cut = false;
      for (std::int64_t bytes = 0;
           made.size() < std::min(slotsLeft, kWholeSourcesTaken) && bytes < bytesLeft;) {
        auto slot = std::make_unique<Slot>();
        slot->piece = maker.Next(slot->sourceIndex, failed);
        if (slot->piece == nullptr) {
          cut = true;
          break;
        }
        bytes += slot->piece->length;
        made.push_back(std::move(slot));
      }
      const std::lock_guard<std::mutex> hold(shared.lock);
      for (std::unique_ptr<Slot>& slot : made) {
        slot->sequence = sequence++;
        shared.held += slot->piece->length;
        shared.slots.push_back(std::move(slot));
      }
      shared.cut = cut;
      if (cut)
        shared.queued.notify_all();
      else
        shared.queued.notify_one();  // which wakes another if it leaves some
    }
    std::unique_ptr<Slot> slot;
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      if (shared.slots.empty()) break;
      shared.done.wait(hold, [&] { return shared.slots.front()->state == Slot::kDone; });
      slot = std::move(shared.slots.front());
      shared.slots.pop_front();
      shared.held -= slot->piece->length;
      // A piece read before a failure before it was known is dropped here.
      if (shared.Cancels(*slot)) slot->cancelled = true;
    }
    if (slot->cancelled) continue;
    Piece& piece = *slot->piece;
    const std::optional<std::int64_t>& size = maker.SizeOf(slot->sourceIndex);
    if (bar && barred != slot->sourceIndex) {
      clearBar();
      if (size) {
        bar->Start(SourceName(*piece.source));
        barred = slot->sourceIndex;
        merged = 0;
      }
    }
    work.merge(piece);
    if (barred != kNoSource) {
      merged += std::min(piece.stop, *size) - std::min(piece.start, *size);
      bar->Update(*size == 0 ? 100 : static_cast<int>(merged * 100 / *size));
    }
    if (piece.error) {
      clearBar();
      try {
        std::rethrow_exception(piece.error);
      } catch (const std::exception& e) {
        reporter_.Failure(e, SourceName(*piece.source));
      }
    }
  }
  clearBar();
}

}  // namespace lexmill::cli
