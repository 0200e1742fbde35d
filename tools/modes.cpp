#include "modes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "decimal.h"
#include "jobs.h"
#include "lexmill/frequency_table.h"
#include "sources.h"
#include "word_counts.h"

namespace lexmill::cli {
namespace {

// Bytes past a word that its readers may read: FrequencyTable's lookups,
// and PutSpan's copy of a short word. A batch's text has them after its
// last word, a short string's storage after any short word it holds.
constexpr std::size_t kWordPadding = FrequencyTable::kTextPadding;
static_assert(kWordPadding <= ShortString::kCapacity);

// A line of --offsets after its source's name, the fixed copy of a short
// word included.
constexpr std::size_t kSpanLineBytes =
    2 * (kMostDecimalDigits + 1) + ShortString::kCapacity + kWordPadding + 1;

}  // namespace

// A batch of words and a slot each, as a bulk call gives them: records
// with their spans (ReadSpans), or lengths alone (ReadPackedWords) for the
// modes that want no spans. One a reader, as the parser is: a piece of a
// small file costs no buffers of its own.
template <typename Slot>
class WordBatch {
 public:
  WordBatch() : slots_(new Slot[kSlots]), text_(new char[kTextSize + kWordPadding]()) {}

  // The next slots of `parser`'s source, at most `most`; none once it is
  // exhausted.
  std::span<const Slot> Read(TLexmill& parser, std::size_t most = kSlots) {
    most = std::min(most, kSlots);
    if constexpr (std::is_same_v<Slot, WordRecord>)
      return {slots_.get(), parser.ReadSpans(slots_.get(), most, text_.get(), kTextSize)};
    else
      return {slots_.get(), parser.ReadPackedWords(slots_.get(), most, text_.get(), kTextSize)};
  }
  const char* Text() const { return text_.get(); }
  std::string_view Word(const WordRecord& record) const {
    return {text_.get() + record.offset, record.length};
  }

 private:
  static constexpr std::size_t kSlots = 4096;
  static constexpr std::size_t kTextSize = std::size_t{1} << 16;
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<char[]> text_;  // with kWordPadding bytes after the last word
};
using SpanBatch = WordBatch<WordRecord>;
using PackedBatch = WordBatch<std::uint8_t>;

struct ReaderBuffers::Held {
  std::unique_ptr<SpanBatch> spans;
  std::unique_ptr<PackedBatch> packed;
  WordCounts::Split split;
};

ReaderBuffers::ReaderBuffers() = default;
ReaderBuffers::~ReaderBuffers() = default;

ReaderBuffers::Held& ReaderBuffers::Get() {
  if (held_ == nullptr) held_ = std::make_unique<Held>();
  return *held_;
}

namespace {

void PrintNumber(Output& output, std::uint64_t n) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  output.Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  output.Append("\n");
}

// The number of decimal digits of the largest offset in a source of
// `size` bytes (-1: of any).
std::size_t OffsetDigits(std::int64_t size) {
  std::size_t digits = 1;
  for (auto n = static_cast<std::uint64_t>(size < 0 ? INT64_MAX : size); n >= 10; n /= 10) ++digits;
  return digits;
}

// The words, one a line.
class WordsWork final : public PieceWork {
 public:
  // A word and its line end come from at least one byte and the
  // delimiter after it.
  double OutputPerByte(const Source&, std::int64_t) const override { return 1; }

  void Read(TLexmill& parser, PieceSink& sink) override {
    if (sink.OneAtATime()) {
      // With room for one word alone, a call takes one, into a room of
      // its own.
      char word[TLexmill::kMinReadSize];
      for (std::size_t n; (n = parser.ReadWords(word, sizeof word)) != 0;) {
        sink.Write({word, n});
        if (!sink.Between(parser)) return;
      }
      return;
    }
    for (;;) {
      std::size_t room;
      char* to = sink.Room(TLexmill::kMinReadSize, room);
      const std::size_t n = parser.ReadWords(to, room);
      sink.Commit(n);
      if (n == 0 || !sink.Between(parser)) return;
    }
  }
};

// -c: the number of words.
class CountWork final : public PieceWork {
 public:
  double OutputPerByte(const Source&, std::int64_t) const override { return 0; }

  void Read(TLexmill& parser, PieceSink& sink) override {
    // Words go by the batch; the bar is looked at between batches.
    constexpr std::int64_t kBatch = std::int64_t{1} << 16;
    for (std::int64_t n; (n = parser.SkipWords(kBatch)) != 0;) {
      sink.piece().count += static_cast<std::uint64_t>(n);
      if (!sink.Between(parser)) return;
    }
  }
  void Merge(Piece& piece, Output&) override { count_ += piece.count; }
  void Finish(Output& output) override { PrintNumber(output, count_); }

 private:
  std::uint64_t count_ = 0;
};

// START<TAB>END<TAB>WORD, after `prefix`, at `at`; returns the end.
// `word` has kWordPadding readable bytes after it. `decimal` writes the
// offsets: the one that wrote the spans before, whose digits these mostly
// share.
char* PutSpan(char* at, std::string_view prefix, WordSpan span, std::string_view word,
              RisingDecimal& decimal) {
  at = std::copy(prefix.begin(), prefix.end(), at);
  at = decimal.Put(at, static_cast<std::uint64_t>(span.start));
  *at++ = '\t';
  at = decimal.Put(at, static_cast<std::uint64_t>(span.end));
  *at++ = '\t';
  // Most words are short: one fixed copy, of which the line keeps the
  // word's bytes, costs less than a copy of the word's own length.
  if (word.size() <= kWordPadding)
    std::memcpy(at, word.data(), kWordPadding);
  else
    std::memcpy(at, word.data(), word.size());
  at += word.size();
  *at++ = '\n';
  return at;
}

// --offsets: START<TAB>END<TAB>WORD a word, after NAME<TAB> when there is
// more than one source.
class OffsetsWork final : public PieceWork {
 public:
  explicit OffsetsWork(bool named) : named_(named) {}

  // The shortest word's line, from a byte and its delimiter.
  double OutputPerByte(const Source& source, std::int64_t size) const override {
    const std::size_t prefix = named_ ? ShownName(source).size() + 1 : 0;
    return static_cast<double>(prefix + 2 * OffsetDigits(size) + 4) / 2;
  }

  void Read(TLexmill& parser, PieceSink& sink) override {
    const Piece& piece = sink.piece();
    const std::string prefix = named_ ? ShownName(*piece.source) + '\t' : std::string();
    const std::size_t longest = prefix.size() + kSpanLineBytes;
    // A chunk of a stream is parsed as a text of its own.
    const std::int64_t base = piece.kind == Piece::Kind::kRange ? 0 : piece.start;
    std::unique_ptr<SpanBatch>& spans = sink.Buffers().Get().spans;
    if (spans == nullptr) spans = std::make_unique<SpanBatch>();
    SpanBatch& batch = *spans;
    RisingDecimal decimal;
    for (std::span<const WordRecord> records;
         !(records = batch.Read(parser, sink.OneAtATime() ? 1 : SIZE_MAX)).empty();) {
      // The lines straight into the sink's room, a block's room asked
      // for at a time rather than a line's.
      std::size_t room;
      char* begin = sink.Room(longest, room);
      char* at = begin;
      for (const WordRecord& record : records) {
        if (begin + room - at < static_cast<std::ptrdiff_t>(longest)) {
          sink.Commit(static_cast<std::size_t>(at - begin));
          at = begin = sink.Room(longest, room);
        }
        const WordSpan span{record.span.start + base, record.span.end + base};
        at = PutSpan(at, prefix, span, batch.Word(record), decimal);
      }
      sink.Commit(static_cast<std::size_t>(at - begin));
      if (!sink.Between(parser)) return;
    }
  }

 private:
  bool named_;
};

// --freq: COUNT<TAB>WORD a distinct word, the most frequent first; with
// -c, the number of distinct words.
class FrequencyWork final : public PieceWork {
 public:
  FrequencyWork(std::size_t parts, bool distinctOnly)
      : counts_(parts, static_cast<std::size_t>(static_cast<double>(kHeldBytes) * kHeldShare)),
        distinctOnly_(distinctOnly) {}

  // A piece that may be cancelled keeps its words until it cannot be, and
  // each word's length in a byte. They are held a while only, but a few
  // jobs' worth of them would still be as large as the tables of a small
  // vocabulary: pieces for --freq are smaller than the others.
  double OutputPerByte(const Source&, std::int64_t) const override { return 1; }
  double HeldShare() const override { return kHeldShare; }

  void Read(TLexmill& parser, PieceSink& sink) override {
    Piece& piece = sink.piece();
    // Nothing before the first piece of a source, or one in its turn, can
    // cancel it: its words are counted at once.
    const bool atOnce = piece.first || sink.InTurn();
    ReaderBuffers::Held& held = sink.Buffers().Get();
    if (held.packed == nullptr) held.packed = std::make_unique<PackedBatch>();
    PackedBatch& batch = *held.packed;
    for (std::span<const std::uint8_t> lengths; !(lengths = batch.Read(parser)).empty();) {
      if (atOnce)
        counts_.Count(lengths, batch.Text(), held.split);
      else
        counts_.Keep(lengths, batch.Text(), piece.words, held.split);
      if (!sink.Between(parser)) return;
    }
  }
  bool Settles() const override { return true; }
  void Settle(Piece& piece) override { counts_.Count(piece.words); }
  void Merge(Piece&, Output&) override {}

  void Finish(Output& output) override {
    if (distinctOnly_) {
      PrintNumber(output, counts_.Distinct());
      return;
    }
    // Each line straight into the output block.
    constexpr std::size_t kLongest = kMostDecimalDigits + 1 + ShortString::kCapacity + 1;
    counts_.Drain([&output](std::uint64_t count, std::string_view word) {
      std::size_t room;
      char* const line = output.Room(kLongest, room);
      char* at = PutDecimal(line, count);
      *at++ = '\t';
      at = std::copy(word.begin(), word.end(), at);
      *at++ = '\n';
      output.Commit(static_cast<std::size_t>(at - line));
    });
  }

 private:
  static constexpr double kHeldShare = 1.0 / 16;
  // As much room of the words counted is kept for later pieces as the
  // pieces waiting may hold.
  WordCounts counts_;
  bool distinctOnly_;
};

}  // namespace

void PieceWork::Merge(Piece& piece, Output& output) {
  output.Write(piece.text.View());
}

std::unique_ptr<PieceWork> MakeWork(const Options& options, std::size_t jobs) {
  switch (options.mode) {
    case Mode::kWords:
      return std::make_unique<WordsWork>();
    case Mode::kCount:
      return std::make_unique<CountWork>();
    case Mode::kFrequencies:
    case Mode::kDistinctCount:
      return std::make_unique<FrequencyWork>(jobs, options.mode == Mode::kDistinctCount);
    case Mode::kOffsets:
      return std::make_unique<OffsetsWork>(options.sources.size() > 1);
    case Mode::kHelp:
    case Mode::kVersion:
      break;
  }
  return nullptr;
}

}  // namespace lexmill::cli
