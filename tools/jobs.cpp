#include "jobs.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "input.h"
#include "open_files.h"
#include "pieces.h"
#include "sources.h"

namespace lexmill::cli {
namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// A range's bytes as LEXMILL_RANGE_BYTES sets them, or nothing.
std::int64_t RangeBytesSet() {
  const char* set = std::getenv("LEXMILL_RANGE_BYTES");
  if (set == nullptr) return 0;
  const std::string_view value(set);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  return ec == std::errc() && end == value.data() + value.size() && n > 0 ? n : 0;
}

// The stream a parser reads a piece through, which the reader lets go of
// once the piece is read, whether or not the parser still holds it: the
// piece's file then closes, and its bytes may go.
class PieceStream final : public TStream {
 public:
  explicit PieceStream(std::shared_ptr<std::unique_ptr<TStream>> inner)
      : inner_(std::move(inner)) {}
  std::int64_t Size() const override { return *inner_ ? (*inner_)->Size() : 0; }
  std::size_t Read(void* buffer, std::size_t count) override {
    return *inner_ ? (*inner_)->Read(buffer, count) : 0;
  }
  bool Seek(std::int64_t offset) override { return *inner_ && (*inner_)->Seek(offset); }

 private:
  std::shared_ptr<std::unique_ptr<TStream>> inner_;
};

// Loads `piece` into `parser`; returns what lets go of its stream.
std::shared_ptr<std::unique_ptr<TStream>> Load(TLexmill& parser, Piece& piece) {
  auto inner = std::make_shared<std::unique_ptr<TStream>>();
  switch (piece.kind) {
    case Piece::Kind::kText:
      if (piece.source->kind == Source::kString)
        parser.LoadString(piece.source->value);
      else
        parser.LoadPChar(piece.source->value.c_str());
      return inner;
    case Piece::Kind::kFailed:
      return inner;
    case Piece::Kind::kRange:
      *inner = std::make_unique<TFileStream>(piece.file);
      break;
    case Piece::Kind::kChunk:
      *inner = std::make_unique<TMemoryStream>(piece.bytes);
      break;
    case Piece::Kind::kStream:
      if (piece.bytes.empty())
        *inner = std::move(piece.rest);
      else
        *inner = std::make_unique<ReadAheadStream>(std::move(piece.bytes), std::move(piece.rest));
      break;
  }
  const bool range = piece.kind == Piece::Kind::kRange;
  parser.LoadStream(std::make_unique<PieceStream>(inner), range ? piece.start : 0,
                    range ? piece.stop : TLexmill::kToEnd);
  return inner;
}

// Reads `piece` with `parser` into `sink`; what it gave before an error is
// kept, and the error replaces the one the piece came with, which would
// have come after it. Then lets go of the piece's source.
void ReadPiece(TLexmill& parser, PieceWork& work, Piece& piece, PieceSink& sink) {
  std::shared_ptr<std::unique_ptr<TStream>> stream;
  try {
    if (piece.kind != Piece::Kind::kFailed) {
      stream = Load(parser, piece);
      work.Read(parser, sink);
    }
  } catch (...) {
    piece.error = std::current_exception();
  }
  if (stream) stream->reset();
  piece.file.reset();
  piece.rest.reset();
  piece.bytes = std::string();
}

// Pieces on their way: made, read in a job (or by the merging thread, in
// their turn), settled, merged. One piece, or several whole sources.
struct Slot {
  // kRead: read, and to be settled once the pieces of its source before
  // it have been read.
  enum State { kQueued, kReading, kRead, kSettling, kDone };
  std::vector<std::unique_ptr<Piece>> pieces;
  State state = kQueued;
  bool inTurn = false;  // read by the merging thread alone
  std::int64_t weight = 0;
};

// A whole source that a job may take with others: nothing before it can
// cancel it.
bool Whole(const Piece& piece) {
  return piece.first && !piece.inTurn &&
         (piece.kind == Piece::Kind::kText || piece.kind == Piece::Kind::kFailed ||
          (piece.kind == Piece::Kind::kRange && piece.start == 0 &&
           piece.stop == TLexmill::kToEnd));
}

// What the jobs and the merging thread share, under `lock`.
struct Shared {
  std::mutex lock;
  // Each wakes only the threads that wait for it: with many small pieces,
  // waking every thread at every change costs more than the reading.
  std::condition_variable queued;           // a slot to read, the cut or the stop: the jobs
  std::condition_variable done;             // a slot done: the merging thread
  std::deque<std::unique_ptr<Slot>> slots;  // in order, from the oldest not yet merged
  std::deque<Slot*> waiting;                // the slots no job has taken, in order
  // A source's first failed piece, kNever for none: written under the
  // lock, read at every piece without it.
  std::unique_ptr<std::atomic<std::uint64_t>[]> failedAt;
  std::int64_t held = 0;  // the slots' weights
  std::size_t idle = 0;   // jobs waiting for a slot
  bool cut = false;       // every piece has been made
  std::atomic<bool> stop{false};

  bool Cancels(const Piece& piece) const {
    return failedAt[piece.sourceIndex].load(std::memory_order_relaxed) < piece.sequence;
  }
  // After its read: a failure of its piece ends its source there.
  void NoteFailures(const Slot& slot) {
    for (const std::unique_ptr<Piece>& piece : slot.pieces)
      if (piece->error)
        if (piece->sequence < failedAt[piece->sourceIndex])
          failedAt[piece->sourceIndex] = piece->sequence;
  }
  // Whether the pieces of its source before `piece` have been read, so
  // that any failure among them is known: only those can cancel it.
  bool ReadBefore(const Piece& piece) const {
    for (const std::unique_ptr<Slot>& slot : slots)
      for (const std::unique_ptr<Piece>& earlier : slot->pieces) {
        if (earlier->sequence >= piece.sequence) return true;
        if (earlier->sourceIndex == piece.sourceIndex && slot->state < Slot::kRead) return false;
      }
    return true;
  }
};

// Whether `slot`, just read, waits to be settled.
bool Unsettled(const Shared& shared, const PieceWork& work, const Slot& slot) {
  const Piece& piece = *slot.pieces.front();
  // The first of a source counted its words at once.
  return work.Settles() && !piece.first && !shared.Cancels(piece);
}

// Settles, here, every piece read whose source's pieces before it have
// all been read, without a failure among them: the thread that reads the
// last of them settles those after it, and none waits for another.
void SettleReady(Shared& shared, PieceWork& work, std::unique_lock<std::mutex>& hold) {
  for (;;) {
    Slot* ready = nullptr;
    for (const std::unique_ptr<Slot>& slot : shared.slots)
      if (slot->state == Slot::kRead && shared.ReadBefore(*slot->pieces.front())) {
        ready = slot.get();
        break;
      }
    if (ready == nullptr) return;
    ready->state = Slot::kSettling;
    Piece& piece = *ready->pieces.front();
    if (!shared.stop && !shared.Cancels(piece)) {
      hold.unlock();
      try {
        work.Settle(piece);
      } catch (...) {
        if (!piece.error) piece.error = std::current_exception();
      }
      hold.lock();
      shared.NoteFailures(*ready);
    }
    ready->state = Slot::kDone;
    if (ready == shared.slots.front().get()) shared.done.notify_one();
  }
}

void Job(Shared& shared, PieceWork& work, const Settings& settings) {
  std::unique_ptr<TLexmill> parser;
  try {
    parser = std::make_unique<TLexmill>();
    settings.ApplyTo(*parser);
  } catch (...) {
    return;  // the others, and the merging thread, read without it
  }
  const std::function<bool(const TLexmill&)> goOn = [&shared](const TLexmill&) {
    return !shared.stop.load(std::memory_order_relaxed);
  };
  std::unique_lock<std::mutex> hold(shared.lock);
  for (;;) {
    ++shared.idle;
    shared.queued.wait(hold, [&] { return shared.stop || shared.cut || !shared.waiting.empty(); });
    --shared.idle;
    if (shared.stop || shared.waiting.empty()) return;
    Slot& slot = *shared.waiting.front();
    shared.waiting.pop_front();
    slot.state = Slot::kReading;
    if (!shared.waiting.empty() && shared.idle > 0) shared.queued.notify_one();
    // A piece after a failure of its source known now is not read.
    const bool cancelled = shared.Cancels(*slot.pieces.front());
    hold.unlock();
    if (!cancelled)
      for (std::unique_ptr<Piece>& piece : slot.pieces) {
        PieceSink sink(*piece, nullptr, false, goOn);
        ReadPiece(*parser, work, *piece, sink);
      }
    hold.lock();
    shared.NoteFailures(slot);
    slot.state = Unsettled(shared, work, slot) ? Slot::kRead : Slot::kDone;
    if (slot.state == Slot::kDone && &slot == shared.slots.front().get()) shared.done.notify_one();
    SettleReady(shared, work, hold);
  }
}

}  // namespace

JobRunner::JobRunner(const Options& options, std::size_t jobs, std::FILE* in, Output& output,
                     Reporter& reporter, ProgressBar* bar)
    : options_(options),
      jobs_(std::max<std::size_t>(jobs, 1)),
      in_(in),
      output_(output),
      reporter_(reporter),
      bar_(bar) {}

void JobRunner::Run(PieceWork& work) {
  Shared shared;
  shared.failedAt = std::make_unique<std::atomic<std::uint64_t>[]>(options_.sources.size());
  for (std::size_t s = 0; s < options_.sources.size(); ++s) shared.failedAt[s] = kNever;

  // The merging thread's parser, which reads the pieces in their turn, and
  // whose sets tell the pieces' maker where words cannot go on.
  TLexmill parser;
  options_.settings.ApplyTo(parser);
  OpenFiles files(std::min(kOpenFilesAJob * jobs_, DescriptorsLeft()));
  const std::int64_t rangeSet = RangeBytesSet();
  const std::size_t slotsAtMost = jobs_ == 1 ? 1 : kPiecesPerJob * jobs_;
  // A piece of any mode may hold kLeastPieceBytes, so that at any -j a
  // range is worth a job.
  constexpr std::int64_t kLeastPieceBytes = std::int64_t{1} << 16;
  const auto heldBytes =
      static_cast<std::int64_t>(static_cast<double>(kHeldBytes) * work.HeldShare());
  const std::int64_t pieceBytes =
      std::max(heldBytes / static_cast<std::int64_t>(slotsAtMost), kLeastPieceBytes);
  PieceMaker::Plan plan{
      .jobs = jobs_,
      .rangeBytes = rangeSet != 0 ? rangeSet : kRangeBytes,
      .rangeFixed = rangeSet != 0,
      .pieceBytes = pieceBytes,
      .outputPerByte = [&work](const Source& source,
                               std::int64_t size) { return work.OutputPerByte(source, size); },
  };
  PieceMaker maker(options_, in_, parser, files, plan, options_.lineBuffered ? &output_ : nullptr);

  // The jobs, started as there is work no job is free for, are stopped
  // and joined however this ends.
  std::vector<std::thread> jobs;
  struct Joiner {
    Shared& shared;
    std::vector<std::thread>& jobs;
    ~Joiner() {
      {
        const std::lock_guard<std::mutex> hold(shared.lock);
        shared.stop = true;
      }
      shared.queued.notify_all();
      for (std::thread& job : jobs) job.join();
    }
  } joiner{shared, jobs};
  bool mayStart = jobs_ > 1;
  std::size_t starting = 0;  // jobs started in this round, not yet waiting

  // A bar for each source of known size, which moves as its pieces are
  // merged, and as a piece in its turn is read.
  constexpr std::size_t kNoSource = std::numeric_limits<std::size_t>::max();
  std::size_t barred = kNoSource;  // the source the bar shows
  std::int64_t merged = 0;         // of its bytes
  std::int64_t barSize = 0;
  const auto clearBar = [&] {
    if (barred != kNoSource) bar_->Clear();
    barred = kNoSource;
  };
  const auto showBar = [&](std::int64_t bytes) {
    if (barred != kNoSource)
      bar_->Update(barSize == 0
                       ? 100
                       : static_cast<int>(std::min<std::int64_t>(bytes, barSize) * 100 / barSize));
  };
  const std::function<bool(const TLexmill&)> inTurn = [&](const TLexmill& reader) {
    showBar(merged + reader.Position());
    return !output_.Failed();
  };

  const auto failed = [&shared](std::size_t source) {
    return shared.failedAt[source].load(std::memory_order_relaxed) != kNever;
  };
  std::uint64_t sequence = 0;
  bool blocked = false;  // the next piece waits for a file to close
  std::vector<std::unique_ptr<Slot>> made;
  std::unique_ptr<Piece> next;  // made, and not yet in a slot
  // The source the run is at, which memory that runs out in the run's
  // own bookkeeping is reported for: the last one a piece was made of.
  const Source* at = nullptr;
  try {
    while (!output_.Failed()) {
      // Pieces are made outside the lock, while there is room, and queued
      // together, whole sources several to a slot.
      if (!shared.cut || next != nullptr) {
        std::size_t slotsHeld;
        std::int64_t held;
        {
          const std::lock_guard<std::mutex> hold(shared.lock);
          slotsHeld = shared.slots.size();
          held = shared.held;
        }
        made.clear();
        starting = 0;
        bool cut = false;
        Slot* batch = nullptr;  // of whole sources, open to more
        std::int64_t batchBytes = 0;
        for (;;) {
          const bool slotRoom = slotsHeld + made.size() < slotsAtMost &&
                                (held + plan.pieceBytes <= std::max(heldBytes, plan.pieceBytes) ||
                                 slotsHeld + made.size() == 0);
          const bool batchRoom = batch != nullptr && batch->pieces.size() < kWholeSourcesTaken &&
                                 batchBytes < plan.rangeBytes;
          if (!slotRoom && !batchRoom) break;
          if (next == nullptr) {
            next = maker.Next(failed, blocked);
            if (next == nullptr) {
              cut = !blocked;
              break;
            }
            next->sequence = sequence++;
            at = next->source;
          }
          if (batchRoom && Whole(*next) && batchBytes + next->length <= plan.rangeBytes) {
            held += next->weight;
            batchBytes += next->length;
            batch->weight += next->weight;
            batch->pieces.push_back(std::move(next));
            continue;
          }
          if (!slotRoom) break;  // `next` waits for the next round
          held += next->weight;
          auto slot = std::make_unique<Slot>();
          slot->inTurn = next->inTurn;
          slot->weight = next->weight;
          batch = Whole(*next) ? slot.get() : nullptr;
          batchBytes = next->length;
          slot->pieces.push_back(std::move(next));
          made.push_back(std::move(slot));
        }
        {
          const std::lock_guard<std::mutex> hold(shared.lock);
          for (std::unique_ptr<Slot>& slot : made) {
            shared.held += slot->weight;
            if (!slot->inTurn) shared.waiting.push_back(slot.get());
            shared.slots.push_back(std::move(slot));
          }
          shared.cut = cut;
          if (cut)
            shared.queued.notify_all();
          else if (!shared.waiting.empty())
            shared.queued.notify_one();  // which wakes another if it leaves some
          // Jobs more while none is free for the slots waiting, up to -j;
          // the first slot this thread may read itself, in its turn.
          while (mayStart && jobs.size() < jobs_ &&
                 shared.waiting.size() > shared.idle + starting + 1) {
            try {
              jobs.emplace_back(Job, std::ref(shared), std::ref(work),
                                std::cref(options_.settings));
              ++starting;
            } catch (...) {
              mayStart = false;  // the jobs there are read on
            }
          }
        }
      }

      std::unique_ptr<Slot> slot;
      Slot* current = nullptr;
      bool readHere = false;
      {
        std::unique_lock<std::mutex> hold(shared.lock);
        if (shared.slots.empty()) {
          if (shared.cut) break;
          if (blocked) {
            hold.unlock();
            files.AwaitClose();
          }
          continue;
        }
        Slot& front = *shared.slots.front();
        if (front.state == Slot::kQueued) {
          // No job has taken it: it is read here, in its turn.
          if (!front.inTurn) shared.waiting.pop_front();
          front.state = Slot::kReading;
          readHere = true;
          current = &front;
        } else {
          shared.done.wait(hold, [&] { return front.state == Slot::kDone; });
        }
        if (!readHere) {
          slot = std::move(shared.slots.front());
          shared.slots.pop_front();
          shared.held -= slot->weight;
          current = slot.get();
        }
      }

      for (std::unique_ptr<Piece>& piece : current->pieces) {
        // A piece read before a failure before it was known is dropped.
        if (shared.Cancels(*piece)) continue;
        if (bar_ != nullptr && barred != piece->sourceIndex) {
          clearBar();
          if (const std::int64_t size = maker.SizeOf(piece->sourceIndex);
              size >= 0 && piece->source->kind == Source::kFile) {
            bar_->Start(ShownName(*piece->source));
            barred = piece->sourceIndex;
            barSize = size;
            merged = 0;
          }
        }
        if (readHere) {
          PieceSink sink(*piece, &output_, options_.lineBuffered, inTurn);
          ReadPiece(parser, work, *piece, sink);
          std::unique_lock<std::mutex> hold(shared.lock);
          shared.NoteFailures(*current);
          // Counted at once, in its turn; the pieces read after it may
          // have waited for it.
          if (piece == current->pieces.back()) current->state = Slot::kDone;
          SettleReady(shared, work, hold);
        }
        work.Merge(*piece, output_);
        piece->text.Release();
        merged += piece->length;
        if (!output_.Failed()) showBar(merged);
        if (piece->error) {
          clearBar();
          try {
            std::rethrow_exception(piece->error);
          } catch (const std::exception& e) {
            reporter_.Failure(e, SourceName(*piece->source));
          }
        }
        if (output_.Failed()) break;
      }
      if (readHere) {
        std::unique_lock<std::mutex> hold(shared.lock);
        current->state = Slot::kDone;
        SettleReady(shared, work, hold);
        shared.held -= current->weight;
        slot = std::move(shared.slots.front());
        shared.slots.pop_front();
      }
    }
  } catch (const std::bad_alloc& e) {
    // The run stops here, its jobs with it: what it printed stands.
    clearBar();
    reporter_.Failure(e, at != nullptr ? SourceName(*at) : std::string_view());
  }
  clearBar();
}

}  // namespace lexmill::cli
