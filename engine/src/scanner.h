// The scanner under a TLexmill: the source and the bytes held from it,
// the cursor, and what the block scan has found ahead of the caller.
//
// The data path, a file each:
//   source.cpp      loads, refills, byte ranges, the cursor, progress
//   classify.h      byte classes, and their bit masks over 64-byte blocks
//   boundaries.h    where words start and stop: the block scan and the
//                   byte loops, under one statement of the rule
//   filter.h        what a word's raw bytes become; short keys
//   sinks.h         where the words go: NextWord, ReadWords, SkipWords,
//                   ReadSpans, the look-ahead queue
//   scan.h          the loop that ties them together, built once for
//                   every processor kind (scan_generic.cpp, scan_wide.cpp)
// scanner.cpp holds the calls TLexmill makes.
#ifndef LEXMILL_SRC_SCANNER_H_
#define LEXMILL_SRC_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "classify.h"
#include "common_word_set.h"
#include "filter.h"
#include "lexmill/lexmill.h"
#include "lexmill/short_string.h"
#include "lexmill/stream.h"

namespace lexmill::detail {

class Scanner;

// The entry points of one build of the scan.
struct ScanKind {
  // Queues the words the block scan finds from the cursor on; false when
  // it finds none there and the byte loops are needed.
  bool (*fillQueue)(Scanner& s);
  // The next accepted word by the block scan and the byte loops; false
  // once the source is exhausted.
  bool (*nextWord)(Scanner& s, ShortString& word);
  std::size_t (*readWords)(Scanner& s, char* out, std::size_t size, char separator);
  std::int64_t (*skipWords)(Scanner& s, std::int64_t count);
  std::size_t (*readSpans)(Scanner& s, WordRecord* records, std::size_t count, char* text,
                           std::size_t size);
  std::size_t (*readPackedWords)(Scanner& s, std::uint8_t* lengths, std::size_t count, char* text,
                                 std::size_t size);
};
extern const ScanKind kGenericScan;
#if defined(__x86_64__) && defined(__GNUC__)
#define LEXMILL_WIDE_SCAN 1
// For x86-64-v3 (AVX2, BMI1, BMI2), where the vector classifier runs.
extern const ScanKind kWideScan;
#endif

// Its state is open to the stage code in this directory; TLexmill sees the
// calls below alone.
class Scanner {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit Scanner(const TLexmill& owner);

  void BuildCharSets(const ShortString& normal, const ShortString& significant,
                     const ShortString& insignificant);

  // source.cpp
  void LoadStream(std::unique_ptr<TStream> stream, std::int64_t start, std::int64_t stop,
                  std::size_t blockSize);
  void LoadBytes(const char* text, std::size_t size);
  bool NextChar();
  int PercentDone() const;

  // scanner.cpp; NextWord is TLexmill's own, which takes the queue's words
  // without a call.
  WordSpan LastSpan() const { return lastSpan_; }
  std::size_t ReadWords(char* out, std::size_t size, char separator);
  std::int64_t SkipWords(std::int64_t count);
  std::size_t ReadSpans(WordRecord* records, std::size_t count, char* text, std::size_t size);
  std::size_t ReadPackedWords(std::uint8_t* lengths, std::size_t count, char* text,
                              std::size_t size);

  // For the stage code.
  void ResetCursor(std::int64_t origin);
  LEXMILL_ALWAYS_INLINE void Visit(std::size_t index) {
    cursor_ = static_cast<std::int64_t>(index);
    position_ = shift_ - origin_ + cursor_ + 2;
  }
  void Allocate(std::size_t bytes);
  void ReleaseBuffer();
  bool Refill(std::size_t keepFrom);
  void Exhaust();
  LEXMILL_ALWAYS_INLINE void RaisePendingError() {
    if (pendingError_) [[unlikely]]
      RethrowPendingError();
  }
  [[noreturn]] void RethrowPendingError();
  void RefreshCommonSet();
  LEXMILL_ALWAYS_INLINE void DropLookAhead() {
    scanBase_ = kNone;
    queueNext_ = queueSize_ = 0;
  }
  LEXMILL_ALWAYS_INLINE FilterSettings Filter() const {
    return {owner_.MIN_WORD_LENGTH, owner_.MAX_WORD_LENGTH};
  }
  LEXMILL_ALWAYS_INLINE const CommonWordSet* ActiveCommonSet() const {
    return owner_.CmnWrdsActive ? commonSet_.get() : nullptr;
  }

  // boundaries.cpp: one word by the byte loops, from `pos` on or, after a
  // read that failed, from the word that read interrupted; refills as the
  // word needs. kWord with the word's first held bytes and raw length.
  enum class Step { kWord, kNoWordYet, kExhausted };
  struct RawWord {
    const std::uint8_t* bytes;
    std::int64_t length;
  };
  Step ByteWord(std::size_t& pos, RawWord& word);

  // Where a word stands at a byte, for the ends of a range.
  enum class Edge { kOutside, kInWord, kFollowerPending };
  static Edge EdgeAfter(Edge edge, std::uint8_t byteClass);
  Edge EdgeBefore(std::int64_t start);
  void PassOverWordAtStart(Edge edge);
  std::size_t ReadSource(std::uint8_t* to, std::size_t count, bool inWord, bool followerPending);

  const TLexmill& owner_;
  ClassTables tables_{};
  Classifier classify_;
  const ScanKind* kind_;
  std::shared_ptr<const CommonWordSet> commonSet_;     // shared with every parser of the same list
  std::uint64_t commonSetChange_ = ~std::uint64_t{0};  // the list's ChangeCount at the build

  std::unique_ptr<std::uint8_t[]> buffer_;
  // Bit i: buffer byte i is an insignificant byte inside a word, for the
  // blocks the block scan has been over.
  std::unique_ptr<std::uint8_t[]> removedBits_;
  std::size_t bufSize_ = 0;   // bytes that may hold source, without the scan's padding
  std::size_t end_ = 0;       // bytes of source held, the closing NUL included once read
  std::int64_t cursor_ = -1;  // buffer index of the current byte
  std::int64_t position_ = 1;
  std::int64_t shift_ = 0;   // source offset of buffer index 0
  std::int64_t origin_ = 0;  // source offset of the range's start
  std::int64_t size_ = 0;    // bytes in the source or its range; -1 when unknown
  bool eof_ = false;
  bool reading_ = false;  // the source is stream_ and it has more to give
  std::size_t blockSize_ = TLexmill::kDefaultBlockSize;
  std::unique_ptr<TStream> stream_;
  std::exception_ptr pendingError_;  // a failed read a bulk call kept for the next call
  WordSpan lastSpan_;

  // The stream's range: the offset of the next byte it gives, the range's
  // stop, and whether the word that crosses the stop has ended.
  std::int64_t readOffset_ = 0;
  std::int64_t stop_ = TLexmill::kToEnd;
  bool tailEnded_ = false;

  // The word in progress when a refill's read failed, taken up again by
  // the next call: its first byte (kNone for none), its source offset
  // (also that of the word the byte loops found last), and whether its
  // last byte is a significant one waiting for the next.
  std::size_t wordStart_ = kNone;
  std::int64_t wordOffset_ = 0;
  bool followerPending_ = false;

  // The block scan between calls: what is left of the 64-byte block at
  // scanBase_ (kNone when no scan is under way), as bit i for byte i.
  std::size_t scanBase_ = kNone;
  std::uint64_t scanStarts_ = 0;  // first bytes of words not yet taken
  std::uint64_t scanStops_ = 0;   // the delimiters after them
  std::size_t scanPending_ = 0;   // the first byte of a word begun in an earlier block
  unsigned scanCarry_ = 0;        // what the block's last byte ends in (see boundaries.h)

  // Accepted words the block scan found ahead of NextWord, all in the held
  // bytes; queue_[queueNext_] is the next to give.
  static constexpr std::size_t kQueued = 32;
  static constexpr std::uint32_t kLongWord = ~std::uint32_t{0};  // the one in queueLong_
  struct QueuedWord {
    char bytes[16];  // a short word's bytes, then some that do not count
    std::uint32_t length;
    std::uint32_t rawLength;  // from its first byte to its delimiter
    std::size_t stop;         // its delimiter
  };
  // The settings the queued words were filtered under.
  struct QueueFilter {
    std::int16_t minLength, maxLength;
    bool common;
    std::uint64_t commonChange;
    friend bool operator==(const QueueFilter&, const QueueFilter&) = default;
  };
  LEXMILL_ALWAYS_INLINE QueueFilter CurrentFilter() const {
    return {owner_.MIN_WORD_LENGTH, owner_.MAX_WORD_LENGTH, owner_.CmnWrdsActive,
            owner_.CommonWords().ChangeCount()};
  }
  QueuedWord queue_[kQueued];
  ShortString queueLong_;
  std::size_t queueNext_ = 0, queueSize_ = 0;
  QueueFilter queueFilter_{};
};

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_SCANNER_H_
