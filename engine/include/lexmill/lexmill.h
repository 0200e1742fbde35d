// TLexmill: takes the words out of a text, one at a time.
//
//   #include <lexmill/lexmill.h>
//
//   lexmill::TLexmill parser;
//   parser.NormalCharacters = "0-9A-Za-z";   // bytes that form words
//   parser.SignificantCharacters = "./";     // kept only before a word byte: 3.14, e.g
//   parser.InsignificantChars = ",";         // accepted, then removed: 1,000 -> 1000
//   parser.AfterLoad();                      // compiles the three lists
//
//   parser.SetFileToParse("book.txt");       // or LoadString / LoadPChar / LoadStream
//   for (lexmill::ShortString w = parser.NextWord(); !w.empty(); w = parser.NextWord())
//     std::cout << w.view() << '\n';         // lower case, at most MAX_WORD_LENGTH bytes
//
// A word starts at a byte of NormalCharacters and goes on over normal and
// insignificant bytes, and over a significant byte that a normal byte
// follows. Words shorter than MIN_WORD_LENGTH (counted before anything is
// removed) and, while CmnWrdsActive, words found in CommonWords are passed
// over. Only A..Z are folded to a..z; other bytes come out as they are.
//
// A file is read in blocks of BlockSize bytes into one buffer whose size
// does not grow with the file; its words are those of the same bytes
// loaded whole.
//
// Each word comes with its span: where its raw bytes lie in the source,
// from its first byte to the delimiter after it (LastSpan, ReadSpans).
// A file can be read in byte ranges: the words of [start, stop) are those
// whose first byte lies in it, so that the ranges of any partition of a
// file give the file's words, spans and all, in order. To tell whether
// `start` falls inside a word of the range before, the component looks
// back over the bytes just before it; and it reads on past `stop` to
// finish a word that starts before it.
//
// Errors: see <lexmill/error.h>. Not thread-safe: one parser per thread.
#ifndef LEXMILL_LEXMILL_H_
#define LEXMILL_LEXMILL_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "lexmill/char_set.h"
#include "lexmill/component.h"
#include "lexmill/detail/block_scan.h"
#include "lexmill/detail/common_word_set.h"
#include "lexmill/error.h"
#include "lexmill/short_string.h"
#include "lexmill/stream.h"
#include "lexmill/string_list.h"

namespace lexmill {

// A word's raw bytes in its source: the offset of its first byte and of
// the delimiter after it (the source's size for a word that ends it),
// counted from the start of the file, or of the string, from 0.
struct WordSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const WordSpan&, const WordSpan&) = default;
};

// One word of ReadSpans: its span, and its bytes' place in the text
// buffer given with it.
struct WordRecord {
  WordSpan span;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

class TLexmill : public TComponent {
 public:
  // The bytes one refill reads from a file.
  static constexpr std::size_t kDefaultBlockSize = 65526;

  // In design mode (inherited from the owner) the three character lists
  // start as "0-9A-Za-z", "./" and ","; otherwise they start empty and are
  // expected to be configured before AfterLoad.
  explicit TLexmill(TComponent* owner = nullptr);
  ~TLexmill() override;

  // Configuration. Changes to the three lists take effect at AfterLoad.
  std::int16_t MIN_WORD_LENGTH = 1;   // shorter words are passed over; <= 0 accepts all
  std::int16_t MAX_WORD_LENGTH = 20;  // words are cut to this many bytes (at most 255)
  ShortString NormalCharacters;       // "" becomes "0-9A-Za-z" at AfterLoad
  ShortString SignificantCharacters;  // ""
  ShortString InsignificantChars;     // ""
  bool CmnWrdsActive = false;         // pass over the words of CommonWords

  TStringList& CommonWords() { return FCommonWords; }
  const TStringList& CommonWords() const { return FCommonWords; }
  // Copies `list`'s strings into the component's own list.
  void SetCommonWords(const TStringList& list) { FCommonWords.Assign(list); }

  // Compiles the character lists into the sets NextWord tests against
  // (not in design mode). An empty NormalCharacters becomes "0-9A-Za-z".
  void AfterLoad() override;

  bool InNormalSet(std::uint8_t c) const { return (FTables.classes[c] & detail::kNormal) != 0; }
  bool InSignificantSet(std::uint8_t c) const {
    return (FTables.classes[c] & detail::kSignificant) != 0;
  }
  bool InInsignificantSet(std::uint8_t c) const {
    return (FTables.classes[c] & detail::kInsignificant) != 0;
  }

  // Sources. Each load replaces the previous source and rewinds.
  //
  // Opens the named file and reads its first block; the name is kept as
  // given even when the open fails. With `start` and `stop`, the words
  // whose first byte lies in [start, stop) of the file (see above); a
  // stream that cannot seek is read from its start and the bytes before
  // `start` are passed over. Throws EFOpenError, EReadError, and
  // std::invalid_argument for a `start` below 0 or a `stop` below `start`.
  static constexpr std::int64_t kToEnd = INT64_MAX;
  void SetFileToParse(const std::string& name, std::int64_t start = 0, std::int64_t stop = kToEnd);
  const std::string& FileToParse() const { return FFileToParse; }
  // Reads from `stream`, which the component then owns (as a file source).
  // Throws std::invalid_argument for no stream.
  void LoadStream(std::unique_ptr<TStream> stream, std::int64_t start = 0,
                  std::int64_t stop = kToEnd);
  // The first 255 bytes of `text`.
  void LoadString(std::string_view text);
  // The bytes of `text` before its NUL, of any length.
  void LoadPChar(const char* text);

  // Bytes a refill reads (default kDefaultBlockSize, at least 1); applies
  // from the next file or stream load.
  std::size_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(std::size_t bytes) { FBlockSize = bytes == 0 ? 1 : bytes; }

  // The next accepted word, or the empty string once the source is
  // exhausted (and from then on). Throws EReadError.
  ShortString NextWord();
  // The span of the word NextWord or ReadSpans gave last.
  WordSpan LastSpan() const { return FLastSpan; }

  // Many words a call, for callers that want them in bulk: the words
  // NextWord would give, in its order, with the cursor and PercentDone
  // left where NextWord would leave them after the last word taken. A call
  // that meets a failing read returns the words it has taken, and the next
  // call raises the error; so call until one returns 0.
  //
  // Writes the next accepted words to `out`, each followed by `separator`,
  // while `size` leaves room for kMinReadSize more bytes (a word of 255
  // and its separator); returns the bytes written, 0 once the source is
  // exhausted. Throws std::invalid_argument for a `size` below
  // kMinReadSize, EReadError.
  static constexpr std::size_t kMinReadSize = ShortString::kCapacity + 1;
  std::size_t ReadWords(char* out, std::size_t size, char separator = '\n');
  // Passes over the next `count` accepted words, or as many as are left
  // (or as come before a failing read), and returns how many. Throws
  // EReadError.
  std::int64_t SkipWords(std::int64_t count);
  // Fills up to `count` records, one a word, with the words' bytes back to
  // back in `text`, while `size` leaves room for a longest word; returns
  // the records filled, 0 once the source is exhausted. Throws
  // std::invalid_argument for a `count` of 0 or a `size` below
  // kMinReadSize, EReadError.
  std::size_t ReadSpans(WordRecord* records, std::size_t count, char* text, std::size_t size);

  // The byte cursor under NextWord, one step at a time: true with
  // CurrentChar() the next byte of the source and then a closing NUL,
  // false once past it. Throws EReadError.
  bool NextChar();
  std::uint8_t CurrentChar() const { return FBuffer[static_cast<std::size_t>(FCursor)]; }

  // Progress through the source, or its range, 0 to 100; never goes down
  // while one source is read, and 100 once it is exhausted or empty.
  int PercentDone() const;
  // 1 after a load, plus one for every byte stepped over (from the range's
  // start).
  std::int64_t Position() const { return FPosition; }

  // The component owns its buffer and stream; copying would share them.
  TLexmill(const TLexmill&) = delete;
  TLexmill& operator=(const TLexmill&) = delete;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void BuildCharSets();
  void LoadBytes(const char* text, std::size_t size);
  // Where a word stands at a byte, for the ends of a range.
  enum class Edge { kOutside, kInWord, kFollowerPending };
  static Edge EdgeAfter(Edge edge, std::uint8_t byteClass);
  Edge EdgeBefore(std::int64_t start);
  void PassOverWordAtStart(Edge edge);
  std::size_t ReadSource(std::uint8_t* to, std::size_t count, bool inWord, bool followerPending);
  void ResetCursor(std::int64_t origin = 0);
  void Visit(std::size_t index);
  void Allocate(std::size_t bytes);
  void ReleaseBuffer();
  bool Refill(std::size_t keepFrom);
  void Exhaust();
  void RefreshCommonSet();
  enum class Step { kWord, kPassedOver, kExhausted };
  Step ByteWord(std::size_t& pos, ShortString& result);
  bool Accept(const std::uint8_t* word, std::int64_t rawLength, ShortString& result);
  struct BlockWords;
  BlockWords ScanBlock(std::size_t base, unsigned from, unsigned& carry);
  template <typename Sink>
  bool Scan(Sink& sink);
  template <typename Sink>
  bool ScanWide(Sink& sink);
  template <typename Sink>
  void ScanBulk(Sink& sink);
  void RaisePendingError();
  template <typename Sink>
  bool ScanBlocks(std::size_t& pos, Sink& sink);
  class WordQueue;
  void DropLookAhead();
  bool FillQueue();
  bool FillQueueWide();

  detail::ClassTables FTables{};
  detail::Classifier FClassify;
  bool FWideScan;  // the block scan built for the vector classifier's processors
  TStringList FCommonWords;
  detail::CommonWordSet FCommonSet;
  std::uint64_t FCommonSetChange = ~std::uint64_t{0};  // FCommonWords' ChangeCount at the build
  std::string FFileToParse;

  std::unique_ptr<std::uint8_t[]> FBuffer;
  // Bit i: buffer byte i is an insignificant byte inside a word, for the
  // blocks the block scan has been over.
  std::unique_ptr<std::uint8_t[]> FRemovedBits;
  std::size_t FBufSize = 0;   // bytes that may hold source, without the scan's padding
  std::size_t FEnd = 0;       // bytes of source held, the closing NUL included once read
  std::int64_t FCursor = -1;  // buffer index of the current byte
  std::int64_t FPosition = 1;
  std::int64_t FShift = 0;   // source offset of buffer index 0
  std::int64_t FOrigin = 0;  // source offset of the range's start
  std::int64_t FSize = 0;    // bytes in the source or its range; -1 when unknown
  // The stream's range: the offset of the next byte it gives, the range's
  // stop, and past it whether the word that crosses the stop goes on (with
  // a significant byte last) or has ended.
  std::int64_t FReadOffset = 0;
  std::int64_t FStop = kToEnd;
  bool FTailFollowerPending = false;
  bool FTailEnded = false;
  WordSpan FLastSpan;
  bool FEOF = false;
  bool FReading = false;  // the source is FStream and it has more to give
  std::size_t FBlockSize = kDefaultBlockSize;
  std::unique_ptr<TStream> FStream;
  std::exception_ptr FPendingError;  // a failed read a bulk call kept for the next call

  // The word in progress when a refill's read failed, taken up again by
  // the next NextWord: its first byte (kNone for none), its source offset
  // (also that of the word the byte loops found last), and whether its
  // last byte is a significant one waiting for the next.
  std::size_t FWordStart = kNone;
  std::int64_t FWordOffset = 0;
  bool FFollowerPending = false;

  // The block scan between calls: what is left of the 64-byte block at
  // FScanBase (kNone when no scan is under way), as bit i for byte i.
  std::size_t FScanBase = kNone;
  std::uint64_t FScanStarts = 0;  // first bytes of words not yet taken
  std::uint64_t FScanStops = 0;   // the delimiters after them
  std::size_t FScanPending = 0;   // the first byte of a word begun in an earlier block
  unsigned FScanCarry = 0;        // what the block's last byte ends in (see ScanBlock)

  // Accepted words the block scan found ahead of NextWord, all in the held
  // bytes; FQueue[FQueueNext] is the next to give.
  static constexpr std::size_t kQueued = 32;
  static constexpr std::uint32_t kLongWord = ~std::uint32_t{0};  // the one in FQueueLong
  struct QueuedWord {
    char bytes[16];  // a short word's bytes, then some that do not count
    std::uint32_t length;
    std::size_t stop;    // its delimiter
    std::int64_t start;  // its first byte's source offset
  };
  // The settings the queued words were filtered under.
  struct QueueFilter {
    std::int16_t minLength, maxLength;
    bool common;
    std::uint64_t commonChange;
    friend bool operator==(const QueueFilter&, const QueueFilter&) = default;
  };
  QueueFilter CurrentFilter() const;
  QueuedWord FQueue[kQueued];
  ShortString FQueueLong;
  std::size_t FQueueNext = 0, FQueueSize = 0;
  QueueFilter FQueueFilter{};
};

}  // namespace lexmill

#endif  // LEXMILL_LEXMILL_H_
