#include "pieces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "input.h"
#include "lexmill/error.h"
#include "sources.h"

namespace lexmill::cli {
namespace {

// Where words can end, for the cuts of a stream: a byte of the normal
// set, one of the insignificant set and not the normal, one of the
// significant set alone, or (0) one in none.
constexpr std::uint8_t kNormal = 1, kInsignificant = 2, kSignificant = 4;

// The bytes a stream is read in while it is cut.
constexpr std::size_t kReadBlock = std::size_t{1} << 16;

// A range that would be smaller than this is not worth a job: its source
// is read whole, in its turn.
constexpr std::int64_t kLeastRange = std::int64_t{1} << 16;

// What reading a piece keeps besides its share of the source: the word
// its range ends in, read on past its stop, and a line for it.
constexpr std::int64_t kWordSlack = 1024;

// What a piece of `length` bytes of a source holds until it is merged,
// when a byte of it leaves `perByte` bytes.
std::int64_t Weight(double perByte, std::int64_t length) {
  return static_cast<std::int64_t>(perByte * static_cast<double>(length)) + kWordSlack;
}

// The size of what is left of `in` when it is a regular file, else -1.
std::int64_t StreamSize(std::FILE* in) {
  struct stat st {};
  const long at = std::ftell(in);
  if (::fstat(::fileno(in), &st) != 0 || !S_ISREG(st.st_mode) || at < 0 || at > st.st_size)
    return -1;
  return static_cast<std::int64_t>(st.st_size - at);
}

}  // namespace

char* HeldText::Room(std::size_t least, std::size_t& size) {
  if (capacity_ - used_ < least) {
    constexpr std::size_t kFirst = 256;  // a part of --freq's words a piece may be no more
    const std::size_t capacity = std::max({kFirst, 2 * capacity_, used_ + least});
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ != 0) std::memcpy(data.get(), data_.get(), used_);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  size = capacity_ - used_;
  return data_.get() + used_;
}

void HeldText::Release() {
  data_.reset();
  used_ = capacity_ = 0;
}

struct PieceMaker::Cut {
  std::shared_ptr<const TOpenFile> file;
  std::int64_t size = -1;           // a regular file's, or -1
  std::int64_t at = 0;              // where its next piece starts
  std::int64_t range = 0;           // a piece's bytes; 0: the source whole, in its turn
  double outputPerByte = 0;         // what a byte of it may give, as the mode writes it
  std::unique_ptr<TStream> stream;  // a stream cut into chunks
  std::string carry;                // bytes read past the last chunk's end
  bool ended = false;               // nothing more to cut
};

PieceMaker::PieceMaker(const Options& options, std::FILE* in, const TLexmill& parser,
                       OpenFiles& files, Plan plan, Output* flushFirst)
    : options_(options),
      in_(in),
      files_(files),
      plan_(std::move(plan)),
      flushFirst_(flushFirst),
      sizes_(options.sources.size(), -1) {
  // In the UTF-8 mode the rule goes over code points: a byte of one
  // beyond ASCII is taken as one that a word may go on over, which only
  // passes over places where a cut could have been.
  const bool codePoints = parser.Encoding == TEncoding::kUtf8;
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<std::uint8_t>(c);
    classes_[byte] = (codePoints && byte >= 0x80) || parser.InNormalSet(byte) ? kNormal
                     : parser.InInsignificantSet(byte)                        ? kInsignificant
                     : parser.InSignificantSet(byte)                          ? kSignificant
                                                                              : 0;
  }
}

PieceMaker::~PieceMaker() = default;

void PieceMaker::Advance() {
  ++sourceIndex_;
  cut_.reset();
}

std::unique_ptr<Piece> PieceMaker::MakePiece(Piece::Kind kind) {
  auto piece = std::make_unique<Piece>();
  piece->kind = kind;
  piece->sourceIndex = sourceIndex_;
  piece->source = &options_.sources[sourceIndex_];
  return piece;
}

std::unique_ptr<Piece> PieceMaker::Next(const std::function<bool(std::size_t)>& failed,
                                        bool& blocked) {
  blocked = false;
  while (sourceIndex_ < options_.sources.size()) {
    if (cut_ != nullptr && (cut_->ended || failed(sourceIndex_))) {
      Advance();
      continue;
    }
    std::unique_ptr<Piece> piece;
    try {
      piece = cut_ == nullptr ? Start(options_.sources[sourceIndex_], blocked) : Continue();
    } catch (...) {
      // Memory that ran out, or a source that cannot be opened: the
      // source ends here.
      piece = MakePiece(Piece::Kind::kFailed);
      piece->error = std::current_exception();
      piece->first = cut_ == nullptr;
      Advance();
      return piece;
    }
    if (piece != nullptr || blocked) return piece;
  }
  return nullptr;
}

// The most bytes a piece of `source` stands for, or 0 when it is to be
// read whole, in its turn: a share of the memory a piece may hold.
std::int64_t PieceMaker::RangeOf(const Source& source, std::int64_t size, bool held) const {
  if (plan_.jobs <= 1) return 0;
  if (plan_.rangeFixed) return plan_.rangeBytes;
  const double perByte = plan_.outputPerByte(source, size) + (held ? 1 : 0);
  const auto range = std::min<std::int64_t>(
      plan_.rangeBytes,
      static_cast<std::int64_t>(static_cast<double>(plan_.pieceBytes) / std::max(perByte, 1e-3)));
  return range < kLeastRange ? 0 : range;
}

std::unique_ptr<Piece> PieceMaker::Start(const Source& source, bool& blocked) {
  auto cut = std::make_unique<Cut>();
  cut->outputPerByte = plan_.outputPerByte(source, -1);
  if (source.kind != Source::kFile) {
    auto piece = MakePiece(Piece::Kind::kText);
    piece->first = true;
    piece->length = static_cast<std::int64_t>(source.value.size());
    piece->weight = Weight(cut->outputPerByte, piece->length);
    piece->inTurn = plan_.jobs <= 1;
    cut->ended = true;
    cut_ = std::move(cut);
    return piece;
  }
  if (IsStandardInput(source)) {
    cut->size = sizes_[sourceIndex_] = StreamSize(in_);
    cut->stream = std::make_unique<InputStream>(in_, std::string(kStdinName),
                                                plan_.jobs <= 1 ? flushFirst_ : nullptr);
  } else {
    cut->file = files_.TryOpen(source.value);
    if (cut->file == nullptr) {
      blocked = true;
      return nullptr;
    }
    cut->size = sizes_[sourceIndex_] = cut->file->Size();
  }
  cut->range = RangeOf(source, cut->size, cut->file == nullptr || cut->size < 0);
  cut->outputPerByte = plan_.outputPerByte(source, cut->size);
  cut_ = std::move(cut);
  Cut& c = *cut_;
  if (c.range == 0 || (c.file != nullptr && c.size >= 0 && c.size <= c.range)) {
    // Whole: in its turn, or, when small, by a job.
    auto piece =
        MakePiece(c.file != nullptr && c.range != 0 ? Piece::Kind::kRange : Piece::Kind::kStream);
    piece->first = true;
    piece->inTurn = c.range == 0;
    piece->length = std::max<std::int64_t>(c.size, 0);
    if (piece->kind == Piece::Kind::kRange) {
      piece->file = std::move(c.file);
      piece->weight = Weight(c.outputPerByte, piece->length);
    } else if (c.file != nullptr) {
      std::unique_ptr<TStream> stream = std::make_unique<TFileStream>(std::move(c.file));
      if (flushFirst_ != nullptr)
        stream = std::make_unique<FlushingStream>(std::move(stream), *flushFirst_);
      piece->rest = std::move(stream);
    } else {
      piece->rest = std::move(c.stream);
    }
    c.ended = true;
    return piece;
  }
  if (c.file != nullptr && c.size < 0) c.stream = std::make_unique<TFileStream>(c.file);
  return Continue();
}

std::unique_ptr<Piece> PieceMaker::Continue() {
  Cut& c = *cut_;
  if (c.stream != nullptr) return NextChunk();
  auto piece = MakePiece(Piece::Kind::kRange);
  piece->file = c.file;
  piece->first = c.at == 0;
  piece->start = c.at;
  c.at = NextBoundary(c.at + c.range, piece->error);
  piece->stop = c.at < c.size ? c.at : TLexmill::kToEnd;
  if (piece->stop == TLexmill::kToEnd) c.at = c.size;
  if (piece->stop == TLexmill::kToEnd || piece->error) {
    c.file.reset();  // the pieces hold it now
    c.ended = true;
  }
  piece->length = c.at - piece->start;
  piece->weight = Weight(c.outputPerByte, piece->length);
  // A range that words longer than a range have made long is read in its
  // turn rather than held.
  piece->inTurn = piece->weight > plan_.pieceBytes + kWordSlack;
  return piece;
}

// Where the range that would end at `from` ends: there, unless a word
// runs over all of the bytes there, a sample of the range after; then the
// range takes in the next one, so that a word longer than ranges goes to
// one reader rather than to every job it crosses. The file's size for
// none. A read that fails ends the source where it would have read: the
// range ends there, with `failure`. It must be told of here, since the
// readers' own reads of those bytes may well succeed.
std::int64_t PieceMaker::NextBoundary(std::int64_t from, std::exception_ptr& failure) const {
  const Cut& c = *cut_;
  constexpr std::int64_t kSample = 4096;
  char sample[kSample];
  for (; from < c.size; from += c.range) {
    const auto want = static_cast<std::size_t>(std::min(kSample, c.range));
    ssize_t n;
    do n = ::pread(c.file->Descriptor(), sample, want, from);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      failure = std::make_exception_ptr(EReadError(c.file->Name(), errno));
      return from;
    }
    // A file that has shrunk: the range's reader finds its end.
    if (n == 0 || FirstCut({sample, static_cast<std::size_t>(n)}) != 0) return from;
  }
  return c.size;
}

// The next chunk of the stream: at least a range's bytes, up to just after
// the last place in them where no word goes on; or, where no such place
// comes, what is held and the rest of the stream in one piece.
std::unique_ptr<Piece> PieceMaker::NextChunk() {
  Cut& c = *cut_;
  auto piece = MakePiece(Piece::Kind::kChunk);
  piece->first = c.at == 0;
  piece->start = c.at;
  std::string& bytes = piece->bytes;
  bytes.swap(c.carry);
  bool ended = false;
  std::size_t filled = bytes.size();  // of the bytes, those read
  try {
    while (filled < static_cast<std::size_t>(c.range)) {
      bytes.resize(filled + kReadBlock);
      const std::size_t n = c.stream->Read(bytes.data() + filled, kReadBlock);
      bytes.resize(filled += n);
      if (n == 0) {
        ended = true;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // The chunk ends with the bytes that came: its reader meets the
    // failure after them, and gives the words that ended before it, as
    // one job does, not the one it cut short.
    piece->error = std::current_exception();
    bytes.resize(filled);
    ended = true;
  }
  if (!ended) {
    const std::size_t cut = LastCut(bytes);
    if (cut == 0) {
      // A word longer than a range: the rest of the stream goes to one
      // reader, as one job reads it.
      piece->kind = Piece::Kind::kStream;
      piece->inTurn = true;
      piece->rest = std::move(c.stream);
      piece->weight = static_cast<std::int64_t>(bytes.size());
      c.ended = true;
      return piece;
    }
    c.carry.assign(bytes, cut);
    bytes.resize(cut);
  }
  if (ended) {
    c.stream.reset();
    c.ended = true;
    if (bytes.empty() && !piece->error && !piece->first) return nullptr;
  }
  c.at += static_cast<std::int64_t>(bytes.size());
  piece->length = static_cast<std::int64_t>(bytes.size());
  piece->weight = Weight(1 + c.outputPerByte, piece->length);
  return piece;
}

// The first place in `bytes`, taken from anywhere in a source, after which
// no word goes on whatever came before them: just after a byte in no set,
// or after an insignificant or significant byte that a significant byte
// comes before with only insignificant bytes between. 0 for none.
std::size_t PieceMaker::FirstCut(std::string_view bytes) const {
  std::uint8_t before = kNormal;  // the last byte not insignificant, as far as is known
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t k = classes_[static_cast<std::uint8_t>(bytes[i])];
    if (k == 0 || (k != kNormal && before == kSignificant)) return i + 1;
    if (k != kInsignificant) before = k;
  }
  return 0;
}

// The last place in `bytes`, a chunk that starts where no word goes on,
// after which no word goes on either: just after a byte in no set, or
// after an insignificant or significant byte that no normal byte comes
// before with only insignificant bytes between (a word goes on over
// those, and a significant byte ends it only when a normal one does not
// follow). 0 for none.
std::size_t PieceMaker::LastCut(const std::string& bytes) const {
  const auto classOf = [&](std::size_t i) { return classes_[static_cast<std::uint8_t>(bytes[i])]; };
  std::size_t after = bytes.size();
  while (after > 0) {
    const std::uint8_t k = classOf(after - 1);
    if (k == 0) return after;
    if (k == kNormal) {
      --after;
      continue;
    }
    std::size_t before = after - 1;
    while (before > 0 && classOf(before - 1) == kInsignificant) --before;
    if (before == 0 || classOf(before - 1) != kNormal) return after;
    after = before - 1;
  }
  return 0;
}

}  // namespace lexmill::cli
