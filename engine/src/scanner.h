// The scanner under a TLexmill: its parts, and the calls TLexmill makes.
//
// The data path, a type and a file each:
//   source.h       Source: loads, refills, byte ranges, the cursor, progress
//   classify.h     byte classes, and their bit masks over 64-byte blocks
//   boundaries.h   where words start and stop: BlockScan, the block scan
//                  and the byte loops, under one statement of the rule,
//                  and the rule at a range's start
//   filter.h       what a word's raw bytes become (short_key.h: the key
//                  that short words travel as)
//   common_word_set.h  the common words a filter looks words up in
//   sinks.h        where the words go: NextWord, ReadWords, SkipWords,
//                  ReadSpans, ReadPackedWords, the look-ahead
//   look_ahead.h   LookAhead: words found ahead of NextWord
//   scan.h         the loop that ties them together, built once for
//                  every processor kind (scan_generic.cpp, scan_wide.cpp)
// scanner.cpp holds the calls TLexmill makes; bytes.h the helpers all share.
#ifndef LEXMILL_SRC_SCANNER_H_
#define LEXMILL_SRC_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "boundaries.h"
#include "bytes.h"
#include "classify.h"
#include "code_points.h"
#include "filter.h"
#include "lexmill/lexmill.h"
#include "lexmill/short_string.h"
#include "lexmill/stream.h"
#include "lexmill/string_list.h"
#include "look_ahead.h"
#include "source.h"

namespace lexmill::detail {

class Scanner;

// The entry points of one build of the scan, each under the filter its
// caller hands it.
struct ScanKind {
  // Queues the words the block scan finds from the cursor on; false when
  // it finds none there and the byte loops are needed.
  bool (*fillQueue)(Scanner& s, const FilterSettings& filter);
  // The next accepted word by the block scan and the byte loops; false
  // once the source is exhausted.
  bool (*nextWord)(Scanner& s, const FilterSettings& filter, ShortString& word);
  std::size_t (*readWords)(Scanner& s, const FilterSettings& filter, char* out, std::size_t size,
                           char separator);
  std::int64_t (*skipWords)(Scanner& s, const FilterSettings& filter, std::int64_t count);
  std::size_t (*readSpans)(Scanner& s, const FilterSettings& filter, WordRecord* records,
                           std::size_t count, char* text, std::size_t size);
  std::size_t (*readPackedWords)(Scanner& s, const FilterSettings& filter, std::uint8_t* lengths,
                                 std::size_t count, char* text, std::size_t size);
};
extern const ScanKind kGenericScan;
#if defined(__x86_64__) && defined(__GNUC__)
#define LEXMILL_WIDE_SCAN 1
// For x86-64-v3 (AVX2, BMI1, BMI2), where the vector classifier runs.
extern const ScanKind kWideScan;
#endif

// The byte loops between calls: a word whose refill failed, which the next
// call takes up again.
class ByteLoops {
 public:
  static constexpr std::size_t kNone = Source::kNone;

  // One word from `pos` on or, after a read that failed, from the word that
  // read interrupted; refills as the word needs. kWord with the word's
  // first held bytes and raw length, its source offset in WordOffset() and
  // its delimiter at the cursor.
  enum class Step { kWord, kNoWordYet, kExhausted };
  struct RawWord {
    const std::uint8_t* bytes;
    std::int64_t length;
  };
  Step NextWord(Source& source, const ClassTables& tables, Classifier classify, std::size_t& pos,
                RawWord& word);

  LEXMILL_ALWAYS_INLINE bool Interrupted() const { return wordStart_ != kNone; }
  LEXMILL_ALWAYS_INLINE std::int64_t WordOffset() const { return wordOffset_; }
  // Stepping on by other means leaves the interrupted word.
  LEXMILL_ALWAYS_INLINE void Forget() {
    wordStart_ = kNone;
    followerPending_ = false;
  }

 private:
  std::size_t wordStart_ = kNone;  // the interrupted word's first byte
  std::int64_t wordOffset_ = 0;    // its source offset, or that of the last word found
  bool followerPending_ = false;   // its last byte is a significant one waiting for the next
};

// The byte loops of the UTF-8 mode, a code point at a time: the words of
// the blocks the block scan leaves because they hold bytes beyond ASCII,
// with the ill-formed sequences they meet, which are delimiters, counted.
class CodePointLoops {
 public:
  static constexpr std::size_t kNone = Source::kNone;
  using Step = ByteLoops::Step;
  struct RawWord {
    std::int64_t length;  // in bytes
    std::int64_t codePoints;
  };
  // As ByteLoops::NextWord, with the delimiter's last byte at the cursor
  // and the word's first `maxLength` code points (255 at most) folded as
  // they are taken, in Folded().
  Step NextWord(Source& source, const ClassTables& tables, const CodePointClasses& classes,
                int maxLength, std::size_t& pos, RawWord& word);
  LEXMILL_ALWAYS_INLINE const FoldedWord& Folded() const { return folded_; }

  LEXMILL_ALWAYS_INLINE bool Interrupted() const { return wordStart_ != kNone || skipping_; }
  LEXMILL_ALWAYS_INLINE std::int64_t WordOffset() const { return wordOffset_; }
  LEXMILL_ALWAYS_INLINE std::int64_t DelimiterOffset() const { return delimiterOffset_; }
  LEXMILL_ALWAYS_INLINE void Forget() {
    wordStart_ = kNone;
    skipping_ = false;
    tailLength_ = 0;
  }
  // The ill-formed sequences met since the last Restart, each once
  // however often the scan comes back over it.
  IllFormedUtf8 IllFormed() const { return illFormed_; }
  void Restart() {
    Forget();
    illFormed_ = {};
    countedTo_ = 0;
  }
  LEXMILL_ALWAYS_INLINE void NoteIllFormed(std::int64_t offset, unsigned length) {
    if (offset < countedTo_) return;
    if (illFormed_.count++ == 0) illFormed_.first = offset;
    countedTo_ = offset + length;
  }
  // A word to fold, for the block scan, which takes its words whole.
  LEXMILL_ALWAYS_INLINE FoldedWord& Scratch() { return folded_; }

 private:
  // The interrupted word: its first byte, its source offset and its code
  // points so far; the bytes of a sequence the refill cut, which come just
  // before the next byte read.
  std::size_t wordStart_ = kNone;
  std::int64_t wordOffset_ = 0;  // or that of the last word found
  std::int64_t codePoints_ = 0;
  std::uint8_t tail_[4] = {};
  std::size_t tailLength_ = 0;
  // A refill between words failed with the start of a sequence kept at
  // the front: the next call begins there.
  bool skipping_ = false;
  // A significant code point at the word's end that waits for the next:
  // the offsets of its first and last bytes (-1: none), and itself, which
  // goes into the folding once a normal code point follows.
  std::int64_t significantAt_ = -1;
  std::int64_t significantLastAt_ = -1;
  std::uint8_t significantBytes_[4] = {};
  unsigned significantLength_ = 0;
  char32_t significantCodePoint_ = 0;
  std::uint8_t significantClass_ = 0;
  std::int64_t delimiterOffset_ = 0;  // the first byte of the last word's delimiter
  IllFormedUtf8 illFormed_;
  std::int64_t countedTo_ = 0;  // the end of the last ill-formed sequence counted
  FoldedWord folded_;
};

// The stage code in this directory reaches the parts through the
// accessors below; TLexmill sees the calls above them alone.
class Scanner {
 public:
  Scanner();

  // The byte mode's sets, or the UTF-8 mode's classes of code points.
  void BuildCharSets(const ShortString& normal, const ShortString& significant,
                     const ShortString& insignificant);
  void BuildCodePointClasses(const ShortString& normal, const ShortString& significant,
                             const ShortString& insignificant, bool stripDiacritics);
  // A byte's classes; in the UTF-8 mode an ASCII one's, and none beyond.
  LEXMILL_ALWAYS_INLINE std::uint8_t ClassOf(std::uint8_t c) const { return tables_.classes[c]; }
  LEXMILL_ALWAYS_INLINE bool Utf8() const { return codePoints_ != nullptr; }
  LEXMILL_ALWAYS_INLINE bool StripsDiacritics() const { return strip_; }
  IllFormedUtf8 IllFormed() const { return codePointLoops_.IllFormed(); }

  void LoadStream(std::unique_ptr<TStream> stream, std::int64_t start, std::int64_t stop,
                  std::size_t blockSize);
  void LoadBytes(const char* text, std::size_t size);
  void Unload();

  // The filter the calls below take: the parser's lengths and, when it
  // hands its list, the words of `common`, compiled once for its strings.
  LEXMILL_ALWAYS_INLINE FilterSettings Filter(std::int16_t minLength, std::int16_t maxLength,
                                              const TStringList* common) {
    if (common == nullptr) return {minLength, maxLength, nullptr};
    if (common->ChangeCount() != commonSetChange_) [[unlikely]]
      CompileCommonWords(*common);
    return {minLength, maxLength, commonSet_.get()};
  }

  // NextWord takes the parser's settings as they stand: it is called a
  // word at a time, and mostly gives a word found ahead, which takes
  // nothing but a copy, inline in the caller.
  LEXMILL_ALWAYS_INLINE ShortString NextWord(std::int16_t minLength, std::int16_t maxLength,
                                             const TStringList* common) {
    RaisePendingError();
    const FilterSettings filter = Filter(minLength, maxLength, common);
    if (ahead_.Empty() || !ahead_.FilteredAs(filter)) [[unlikely]]
      return NextWordScanned(filter);
    return TakeQueued();
  }
  WordSpan LastSpan() const { return lastSpan_; }
  std::size_t ReadWords(const FilterSettings& filter, char* out, std::size_t size, char separator);
  std::int64_t SkipWords(const FilterSettings& filter, std::int64_t count);
  std::size_t ReadSpans(const FilterSettings& filter, WordRecord* records, std::size_t count,
                        char* text, std::size_t size);
  std::size_t ReadPackedWords(const FilterSettings& filter, std::uint8_t* lengths,
                              std::size_t count, char* text, std::size_t size);

  bool NextChar();
  std::uint8_t CurrentChar() const { return source_.CurrentByte(); }
  int PercentDone() const { return source_.PercentDone(); }
  std::int64_t Position() const { return source_.Position(); }

  // For the stage code.
  LEXMILL_ALWAYS_INLINE Source& source() { return source_; }
  LEXMILL_ALWAYS_INLINE const ClassTables& tables() const { return tables_; }
  LEXMILL_ALWAYS_INLINE Classifier classify() const { return classify_; }
  LEXMILL_ALWAYS_INLINE BlockScan& blocks() { return blocks_; }
  LEXMILL_ALWAYS_INLINE ByteLoops& loops() { return loops_; }
  LEXMILL_ALWAYS_INLINE CodePointLoops& codePointLoops() { return codePointLoops_; }
  LEXMILL_ALWAYS_INLINE const CodePointClasses& codePoints() const { return *codePoints_; }
  LEXMILL_ALWAYS_INLINE LookAhead& ahead() { return ahead_; }
  LEXMILL_ALWAYS_INLINE WordSpan& lastSpan() { return lastSpan_; }
  // A bulk call keeps a failed read for the next call. Out of line, as
  // RethrowPendingError is: a cold path, and the scan's builds for other
  // processors then hold none of exception_ptr's code.
  void KeepError(std::exception_ptr error);
  LEXMILL_ALWAYS_INLINE void RaisePendingError() {
    if (pendingError_) [[unlikely]]
      RethrowPendingError();
  }
  // Words found ahead are found again by the next scan.
  LEXMILL_ALWAYS_INLINE void DropLookAhead() {
    blocks_.Stop();
    ahead_.Drop();
  }
  // The end of the source: no more words, and the buffer goes.
  void Exhaust();
  // NextWord with no word queued under its filter: the queue filled, or
  // the word scanned alone.
  ShortString NextWordScanned(const FilterSettings& filter);
  LEXMILL_ALWAYS_INLINE ShortString TakeQueued() {
    ShortString result;
    const LookAhead::QueuedWord& word = ahead_.Take();
    if (word.length == LookAhead::kLongWord) {
      result = ahead_.LongWord();
    } else {
      std::memcpy(result.data(), word.bytes, sizeof word.bytes);
      result.resize(word.length);
    }
    const std::int64_t end = source_.Shift() + word.stop - word.pastEnd;
    lastSpan_ = {end - word.rawLength, end};
    source_.Visit(word.stop);
    return result;
  }

 private:
  [[noreturn]] void RethrowPendingError();
  void CompileCommonWords(const TStringList& list);
  // After a load: nothing found ahead, no word interrupted, no error kept.
  void Rewound();
  // A range's start: where a word of the range before stands there, and
  // the bytes of it the range steps over (boundaries.cpp).
  enum class Edge { kOutside, kInWord, kFollowerPending };
  static Edge EdgeAfter(Edge edge, std::uint8_t k);
  Edge EdgeBefore(std::int64_t start);
  void PassOverWordAtStart(Edge edge);
  std::size_t WordGoesOn(Edge& edge, const std::uint8_t* bytes, std::size_t count) const;
  // The same in the UTF-8 mode (code_point_loops.cpp), where the start may
  // cut a character: its first bytes before the start go to `carried`.
  Edge EdgeBeforeUtf8(std::int64_t start, std::uint8_t (&carried)[4], std::size_t& carriedCount);
  void PassOverWordAtStartUtf8(Edge edge, std::size_t carriedCount);

  ClassTables tables_{};
  Classifier classify_;
  const ScanKind* kind_;
  std::shared_ptr<const CodePointClasses> codePoints_;  // the UTF-8 mode's; none in the byte mode
  bool strip_ = false;
  Source source_;
  BlockScan blocks_;
  ByteLoops loops_;
  CodePointLoops codePointLoops_;
  LookAhead ahead_;
  std::shared_ptr<const CommonWordSet> commonSet_;     // shared with every parser of the same list
  std::uint64_t commonSetChange_ = ~std::uint64_t{0};  // the list's ChangeCount at the build
  std::exception_ptr pendingError_;
  WordSpan lastSpan_;
};

// How many of the `count` bytes at `bytes` are normal or insignificant,
// from the first on: the run that goes on with a word, taken 64 bytes at a
// time by the classifier.
std::size_t WordRun(const ClassTables& tables, Classifier classify, const std::uint8_t* bytes,
                    std::size_t count);

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_SCANNER_H_
