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

// What a chunk that a failed read ended goes on with: that failure, so
// that the parser takes its bytes as it takes those of a stream that
// fails after them.
class FailedStream final : public TStream {
 public:
  // NOLINTNEXTLINE(bugprone-throw-keyword-missing): held, to be thrown by Read
  explicit FailedStream(std::exception_ptr error) : error_(std::move(error)) {}
  std::int64_t Size() const override { return -1; }
  std::size_t Read(void*, std::size_t) override { std::rethrow_exception(error_); }

 private:
  std::exception_ptr error_;
};

// Loads `piece` into `parser`, through `inner`, which lets go of its
// stream, whether or not the load's first read succeeds.
void Load(TLexmill& parser, Piece& piece, const std::shared_ptr<std::unique_ptr<TStream>>& inner) {
  switch (piece.kind) {
    case Piece::Kind::kText:
      if (piece.source->kind == Source::kString)
        parser.LoadString(piece.source->value);
      else
        parser.LoadPChar(piece.source->value.c_str());
      return;
    case Piece::Kind::kFailed:
      return;
    case Piece::Kind::kRange:
      *inner = std::make_unique<TFileStream>(piece.file);
      break;
    case Piece::Kind::kChunk:
      if (piece.error)
        *inner = std::make_unique<ReadAheadStream>(std::move(piece.bytes),
                                                   std::make_unique<FailedStream>(piece.error));
      else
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
}

// Reads `piece` with `parser` into `sink`; what it gave before an error is
// kept, and the error replaces the one the piece came with, which would
// have come after it. Then lets go of the piece's source.
void ReadPiece(TLexmill& parser, PieceWork& work, Piece& piece, PieceSink& sink) {
  std::shared_ptr<std::unique_ptr<TStream>> stream;
  try {
    if (piece.kind != Piece::Kind::kFailed) {
      stream = std::make_shared<std::unique_ptr<TStream>>();
      Load(parser, piece, stream);
      work.Read(parser, sink);
    }
  } catch (...) {
    piece.error = std::current_exception();
  }
  if (piece.kind != Piece::Kind::kFailed) {
    // A range counts at the source's offsets; a chunk and the rest of a
    // stream, which are texts of their own, from their start.
    piece.illFormed = parser.IllFormed();
    if (piece.illFormed.count != 0 && piece.kind != Piece::Kind::kRange)
      piece.illFormed.first += piece.start;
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

  // The room of the texts of pieces merged, for the pieces read next: a
  // piece's text would otherwise grow from nothing again, and the
  // allocator give each one's room back to the system for the next to
  // fault in anew, which at -j 4 took longer than the reading. The
  // pieces waiting and this room together hold no more than the held
  // bytes: a piece takes a room no larger than its weight.
  std::vector<HeldText> spareTexts;
  std::int64_t spareBytes = 0;

  HeldText TakeSpareText(std::int64_t weight) {
    for (std::size_t i = spareTexts.size(); i-- > 0;) {
      const auto room = static_cast<std::int64_t>(spareTexts[i].Capacity());
      if (room > weight) continue;
      HeldText text = std::move(spareTexts[i]);
      spareTexts.erase(spareTexts.begin() + static_cast<std::ptrdiff_t>(i));
      spareBytes -= room;
      return text;
    }
    return {};
  }
  // Keeps `text`'s room while the pieces waiting leave room for it under
  // `heldBytes`; what is not kept is released with `text`. Never throws:
  // the text has been written, and a room that cannot be kept goes.
  void KeepSpareText(HeldText& text, std::int64_t heldBytes) noexcept {
    const auto room = static_cast<std::int64_t>(text.Capacity());
    if (room == 0 || held + spareBytes + room > heldBytes) return;
    try {
      spareTexts.push_back(std::move(text));
    } catch (const std::bad_alloc&) {
      return;
    }
    spareTexts.back().Clear();
    spareBytes += room;
  }
  // Lets rooms go until the pieces waiting and they fit `heldBytes`.
  void TrimSpareTexts(std::int64_t heldBytes) {
    while (!spareTexts.empty() && held + spareBytes > heldBytes) {
      spareBytes -= static_cast<std::int64_t>(spareTexts.back().Capacity());
      spareTexts.pop_back();
    }
  }

  bool Cancels(const Piece& piece) const {
    return failedAt[piece.sourceIndex].load(std::memory_order_relaxed) < piece.sequence;
  }
  // After its read: a failure of its piece ends its source there.
  // NOLINTNEXTLINE(readability-make-member-function-const): it writes the failures jobs share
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
  ReaderBuffers buffers;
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
    if (!cancelled)
      for (std::unique_ptr<Piece>& piece : slot.pieces)
        piece->text = shared.TakeSpareText(piece->weight);
    hold.unlock();
    if (!cancelled)
      for (std::unique_ptr<Piece>& piece : slot.pieces) {
        PieceSink sink(*piece, nullptr, false, goOn, buffers);
        ReadPiece(*parser, work, *piece, sink);
      }
    hold.lock();
    shared.NoteFailures(slot);
    slot.state = Unsettled(shared, work, slot) ? Slot::kRead : Slot::kDone;
    if (slot.state == Slot::kDone && &slot == shared.slots.front().get()) shared.done.notify_one();
    SettleReady(shared, work, hold);
  }
}

// The progress bar over the sources of known size: it moves as their
// pieces are merged, and as a piece in its turn is read.
class SourceBar {
 public:
  explicit SourceBar(ProgressBar* bar) : bar_(bar) {}

  // Before `piece`, of a source of `size` bytes (-1: unknown).
  void Before(const Piece& piece, std::int64_t size) {
    if (bar_ == nullptr || shown_ == piece.sourceIndex) return;
    Clear();
    if (size < 0 || piece.source->kind != Source::kFile) return;
    bar_->Start(ShownName(*piece.source));
    shown_ = piece.sourceIndex;
    size_ = size;
    merged_ = 0;
  }
  // `bytes` of the piece being read in its turn have been read.
  void Reading(std::int64_t bytes) { Show(merged_ + bytes); }
  void Merged(const Piece& piece) {
    merged_ += piece.length;
    Show(merged_);
  }
  void Clear() {
    if (shown_ != kNone) bar_->Clear();
    shown_ = kNone;
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  void Show(std::int64_t bytes) {
    if (shown_ == kNone) return;
    bar_->Update(size_ == 0 ? 100 : static_cast<int>(std::min(bytes, size_) * 100 / size_));
  }

  ProgressBar* bar_;
  std::size_t shown_ = kNone;  // the source shown
  std::int64_t size_ = 0;
  std::int64_t merged_ = 0;  // of its bytes
};

// The calling thread's part of a run: it makes the pieces and queues them,
// starts the jobs, reads the pieces no job has taken in their turn, and
// merges each piece in order.
class Merger {
 public:
  Merger(const Options& options, std::size_t jobs, std::FILE* in, Output& output,
         Reporter& reporter, ProgressBar* bar, PieceWork& work);
  ~Merger();
  void Run();

 private:
  void Queue();
  void StartJobs();
  // The slot to merge next, read here when no job has taken it; nothing
  // once every piece has been merged.
  Slot* Next(std::unique_ptr<Slot>& done, bool& readHere);
  void Merge(Slot& slot, bool readHere);
  // Says what the ill-formed sequences of the source merged last were, if
  // it held any, once its last piece has been merged.
  void ReportIllFormed();

  const Options& options_;
  std::size_t jobs_;
  Output& output_;
  Reporter& reporter_;
  PieceWork& work_;
  // Before the pieces, which close their files through it.
  OpenFiles files_;
  Shared shared_;
  // This thread's parser, which reads the pieces in their turn, and whose
  // sets tell the pieces' maker where words cannot go on; its buffers.
  TLexmill parser_;
  ReaderBuffers buffers_;
  std::size_t slotsAtMost_;
  std::int64_t heldBytes_;  // the slots' weights at most, save a first one
  PieceMaker::Plan plan_;
  std::unique_ptr<PieceMaker> maker_;
  SourceBar bar_;
  std::function<bool(const TLexmill&)> inTurn_;  // between batches of a piece in its turn
  std::vector<std::thread> threads_;
  bool mayStart_;

  std::uint64_t sequence_ = 0;
  bool blocked_ = false;         // the next piece waits for a file to close
  std::unique_ptr<Piece> next_;  // made, and not yet in a slot
  // The source the run is at, which memory that runs out in the run's own
  // bookkeeping is reported for: the last one a piece was made of.
  const Source* at_ = nullptr;
  const Source* merging_ = nullptr;  // the source of the piece merged last
  IllFormedUtf8 illFormed_;          // its pieces' so far
};

// A piece of any mode may hold kLeastPieceBytes, so that at any -j a range
// is worth a job.
constexpr std::int64_t kLeastPieceBytes = std::int64_t{1} << 16;

Merger::Merger(const Options& options, std::size_t jobs, std::FILE* in, Output& output,
               Reporter& reporter, ProgressBar* bar, PieceWork& work)
    : options_(options),
      jobs_(std::max<std::size_t>(jobs, 1)),
      output_(output),
      reporter_(reporter),
      work_(work),
      files_(std::min(kOpenFilesAJob * jobs_, DescriptorsLeft())),
      slotsAtMost_(jobs_ == 1 ? 1 : kPiecesPerJob * jobs_),
      heldBytes_(static_cast<std::int64_t>(static_cast<double>(kHeldBytes) * work.HeldShare())),
      bar_(bar),
      mayStart_(jobs_ > 1) {
  shared_.failedAt = std::make_unique<std::atomic<std::uint64_t>[]>(options.sources.size());
  for (std::size_t s = 0; s < options.sources.size(); ++s) shared_.failedAt[s] = kNever;
  options.settings.ApplyTo(parser_);
  const std::int64_t rangeSet = RangeBytesSet();
  plan_ = {
      .jobs = jobs_,
      .rangeBytes = rangeSet != 0 ? rangeSet : kRangeBytes,
      .rangeFixed = rangeSet != 0,
      .pieceBytes =
          std::max(heldBytes_ / static_cast<std::int64_t>(slotsAtMost_), kLeastPieceBytes),
      .outputPerByte = [&work](const Source& source,
                               std::int64_t size) { return work.OutputPerByte(source, size); },
  };
  heldBytes_ = std::max(heldBytes_, plan_.pieceBytes);
  maker_ = std::make_unique<PieceMaker>(options, in, parser_, files_, plan_,
                                        options.lineBuffered ? &output : nullptr);
  inTurn_ = [this](const TLexmill& reader) {
    bar_.Reading(reader.Position());
    return !output_.Failed();
  };
}

// The jobs are stopped and joined however the run ends.
Merger::~Merger() {
  {
    const std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.stop = true;
  }
  shared_.queued.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void Merger::Run() {
  try {
    std::unique_ptr<Slot> done;
    bool readHere = false;
    while (!output_.Failed()) {
      if (!shared_.cut || next_ != nullptr) Queue();
      Slot* slot = Next(done, readHere);
      if (slot == nullptr) break;
      Merge(*slot, readHere);
    }
    bar_.Clear();
    if (!output_.Failed()) ReportIllFormed();
  } catch (const std::bad_alloc& e) {
    // The run stops here, its jobs with it: what it printed stands.
    bar_.Clear();
    reporter_.Failure(e, at_ != nullptr ? SourceName(*at_) : std::string_view());
  }
  bar_.Clear();
}

void Merger::ReportIllFormed() {
  if (illFormed_.count != 0) {
    bar_.Clear();
    const bool one = illFormed_.count == 1;
    reporter_.Note(SourceName(*merging_), ": " + std::to_string(illFormed_.count) +
                                              " ill-formed UTF-8 sequence" +
                                              (one ? ", at byte " : "s, the first at byte ") +
                                              std::to_string(illFormed_.first));
  }
  illFormed_ = {};
}

// Makes pieces while there is room, outside the lock, and queues them
// together, whole sources several to a slot.
void Merger::Queue() {
  std::size_t slotsHeld;
  std::int64_t held;
  {
    const std::lock_guard<std::mutex> hold(shared_.lock);
    slotsHeld = shared_.slots.size();
    held = shared_.held;
  }
  const auto failed = [this](std::size_t source) {
    return shared_.failedAt[source].load(std::memory_order_relaxed) != kNever;
  };
  std::vector<std::unique_ptr<Slot>> made;
  bool cut = false;
  Slot* batch = nullptr;  // of whole sources, open to more
  std::int64_t batchBytes = 0;
  for (;;) {
    const bool slotRoom = slotsHeld + made.size() < slotsAtMost_ &&
                          (held + plan_.pieceBytes <= heldBytes_ || slotsHeld + made.size() == 0);
    const bool batchRoom = batch != nullptr && batch->pieces.size() < kWholeSourcesTaken &&
                           batchBytes < plan_.rangeBytes;
    if (!slotRoom && !batchRoom) break;
    if (next_ == nullptr) {
      next_ = maker_->Next(failed, blocked_);
      if (next_ == nullptr) {
        cut = !blocked_;
        break;
      }
      next_->sequence = sequence_++;
      at_ = next_->source;
    }
    if (batchRoom && Whole(*next_) && batchBytes + next_->length <= plan_.rangeBytes) {
      held += next_->weight;
      batchBytes += next_->length;
      batch->weight += next_->weight;
      batch->pieces.push_back(std::move(next_));
      continue;
    }
    if (!slotRoom) break;  // the piece waits for the next round
    held += next_->weight;
    auto slot = std::make_unique<Slot>();
    slot->inTurn = next_->inTurn;
    slot->weight = next_->weight;
    batch = Whole(*next_) ? slot.get() : nullptr;
    batchBytes = next_->length;
    slot->pieces.push_back(std::move(next_));
    made.push_back(std::move(slot));
  }
  const std::lock_guard<std::mutex> hold(shared_.lock);
  for (std::unique_ptr<Slot>& slot : made) {
    shared_.held += slot->weight;
    if (!slot->inTurn) shared_.waiting.push_back(slot.get());
    shared_.slots.push_back(std::move(slot));
  }
  shared_.TrimSpareTexts(heldBytes_);
  shared_.cut = cut;
  if (cut)
    shared_.queued.notify_all();
  else if (!shared_.waiting.empty())
    shared_.queued.notify_one();  // which wakes another if it leaves some
  StartJobs();
}

// Starts jobs while none is free for the slots waiting, up to -j: the
// first of them this thread may read itself, in its turn. Called under
// the lock.
void Merger::StartJobs() {
  for (std::size_t started = 0;
       mayStart_ && threads_.size() < jobs_ && shared_.waiting.size() > shared_.idle + started + 1;
       ++started) {
    try {
      threads_.emplace_back(Job, std::ref(shared_), std::ref(work_), std::cref(options_.settings));
    } catch (...) {
      mayStart_ = false;  // the jobs there are read on
    }
  }
}

Slot* Merger::Next(std::unique_ptr<Slot>& done, bool& readHere) {
  for (;;) {
    std::unique_lock<std::mutex> hold(shared_.lock);
    done.reset();
    if (shared_.slots.empty()) {
      if (shared_.cut) return nullptr;
      hold.unlock();
      if (blocked_) files_.AwaitClose();
      Queue();
      continue;
    }
    Slot& front = *shared_.slots.front();
    readHere = front.state == Slot::kQueued;
    if (readHere) {
      // No job has taken it: it is read here, in its turn.
      if (!front.inTurn) shared_.waiting.pop_front();
      front.state = Slot::kReading;
      return &front;
    }
    shared_.done.wait(hold, [&] { return front.state == Slot::kDone; });
    done = std::move(shared_.slots.front());
    shared_.slots.pop_front();
    shared_.held -= done->weight;
    return done.get();
  }
}

void Merger::Merge(Slot& slot, bool readHere) {
  for (std::unique_ptr<Piece>& piece : slot.pieces) {
    // A piece read before a failure before it was known is dropped.
    if (shared_.Cancels(*piece)) continue;
    if (piece->source != merging_) {
      ReportIllFormed();
      merging_ = piece->source;
    }
    bar_.Before(*piece, maker_->SizeOf(piece->sourceIndex));
    if (readHere) {
      PieceSink sink(*piece, &output_, options_.lineBuffered, inTurn_, buffers_);
      ReadPiece(parser_, work_, *piece, sink);
      std::unique_lock<std::mutex> hold(shared_.lock);
      shared_.NoteFailures(slot);
      // Its words were counted at once, in its turn; the pieces read
      // after it may have waited for it.
      if (piece == slot.pieces.back()) slot.state = Slot::kDone;
      SettleReady(shared_, work_, hold);
    }
    work_.Merge(*piece, output_);
    if (piece->text.Capacity() != 0) {
      const std::lock_guard<std::mutex> hold(shared_.lock);
      shared_.KeepSpareText(piece->text, heldBytes_);
    }
    piece->text.Release();
    if (piece->illFormed.count != 0) {
      if (illFormed_.count == 0) illFormed_.first = piece->illFormed.first;
      illFormed_.count += piece->illFormed.count;
    }
    if (!output_.Failed()) bar_.Merged(*piece);
    if (piece->error) {
      bar_.Clear();
      try {
        std::rethrow_exception(piece->error);
      } catch (const std::exception& e) {
        reporter_.Failure(e, SourceName(*piece->source));
      }
    }
    if (output_.Failed()) break;
  }
  if (!readHere) return;
  std::unique_lock<std::mutex> hold(shared_.lock);
  slot.state = Slot::kDone;
  SettleReady(shared_, work_, hold);
  shared_.held -= slot.weight;
  const std::unique_ptr<Slot> merged = std::move(shared_.slots.front());
  shared_.slots.pop_front();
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
  Merger(options_, jobs_, in_, output_, reporter_, bar_, work).Run();
}

}  // namespace lexmill::cli
