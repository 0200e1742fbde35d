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
// With Encoding = TEncoding::kUtf8 the text is read as UTF-8 and the rule
// goes over code points: the lists hold code points, ranges of them and
// general categories (\p{L}, \p{Pd}); MIN_WORD_LENGTH and MAX_WORD_LENGTH
// count code points; a word is case-folded as Unicode folds it (Straße is
// strasse) and put in NFC, and every ill-formed sequence is a delimiter.
// Spans stay byte offsets. On ASCII text both modes give the same words.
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
#include <memory>
#include <string>
#include <string_view>

#include "lexmill/char_set.h"
#include "lexmill/component.h"
#include "lexmill/error.h"
#include "lexmill/short_string.h"
#include "lexmill/stream.h"
#include "lexmill/string_list.h"

namespace lexmill {

namespace detail {
class Scanner;
struct FilterSettings;
}  // namespace detail

// A word's raw bytes in its source: the offset of its first byte and of
// the delimiter after it (the source's size for a word that ends it),
// counted from the start of the file, or of the string, from 0.
struct WordSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const WordSpan&, const WordSpan&) = default;
};

// The ill-formed UTF-8 sequences (maximal subparts) a source in the UTF-8
// mode has held, among those read so far: their number, and the source
// offset of the first's first byte (-1 for none).
struct IllFormedUtf8 {
  std::int64_t count = 0;
  std::int64_t first = -1;
  friend bool operator==(const IllFormedUtf8&, const IllFormedUtf8&) = default;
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
  // How the text and the three lists are read: as bytes, or as UTF-8,
  // whose words are made of code points (see below).
  TEncoding Encoding = TEncoding::kBytes;
  // In the UTF-8 mode, words lose their nonspacing marks: café is cafe.
  bool StripDiacritics = false;

  TStringList& CommonWords() { return FCommonWords; }
  const TStringList& CommonWords() const { return FCommonWords; }
  // Copies `list`'s strings into the component's own list.
  void SetCommonWords(const TStringList& list) { FCommonWords.Assign(list); }

  // Compiles the character lists into the sets NextWord tests against
  // (not in design mode), for the Encoding and StripDiacritics it finds.
  // An empty NormalCharacters becomes "0-9A-Za-z", or "\p{L}\p{M}\p{N}"
  // in the UTF-8 mode.
  void AfterLoad() override;

  // In the UTF-8 mode these answer for ASCII bytes, and no byte beyond
  // ASCII is in any set.
  bool InNormalSet(std::uint8_t c) const;
  bool InSignificantSet(std::uint8_t c) const;
  bool InInsignificantSet(std::uint8_t c) const;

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

  // Bytes a refill reads (default kDefaultBlockSize, from 1 to
  // kMaxBlockSize); applies from the next file or stream load.
  static constexpr std::size_t kMaxBlockSize = std::size_t{1} << 30;
  std::size_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(std::size_t bytes);

  // The next accepted word, or the empty string once the source is
  // exhausted (and from then on). Throws EReadError.
  ShortString NextWord();
  // The span of the word NextWord or ReadSpans gave last.
  WordSpan LastSpan() const;
  // In the UTF-8 mode, the ill-formed sequences of the source (or its
  // range) read so far, each a delimiter.
  IllFormedUtf8 IllFormed() const;

  // Many words a call, for callers that want them in bulk: the words
  // NextWord would give, in its order, with the cursor and PercentDone
  // left where NextWord would leave them after the last word taken. A call
  // that meets a failing read returns the words it has taken, and the next
  // call raises the error; so call until one returns 0. A call may write
  // anywhere in `out` or `text` below `size`: the bytes past those it
  // returns are scratch.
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
  // As ReadSpans, without the spans, for callers that want the words
  // alone (to count them, say), which it gives faster: fills `lengths`
  // with up to `count` words' lengths, a byte each, and `text` with their
  // bytes back to back. LastSpan is left as it was.
  std::size_t ReadPackedWords(std::uint8_t* lengths, std::size_t count, char* text,
                              std::size_t size);

  // The byte cursor under NextWord, one step at a time: true with
  // CurrentChar() the next byte of the source and then a closing NUL,
  // false once past it. Throws EReadError.
  bool NextChar();
  std::uint8_t CurrentChar() const;

  // Progress through the source, or its range, 0 to 100; never goes down
  // while one source is read, and 100 once it is exhausted or empty.
  int PercentDone() const;
  // 1 after a load, plus one for every byte stepped over (from the range's
  // start).
  std::int64_t Position() const;

  // The component owns its buffer and stream; copying would share them.
  TLexmill(const TLexmill&) = delete;
  TLexmill& operator=(const TLexmill&) = delete;

 private:
  detail::FilterSettings Filter();

  TStringList FCommonWords;
  std::string FFileToParse;
  std::size_t FBlockSize = kDefaultBlockSize;
  // The source, the bytes held from it and the scan over them.
  std::unique_ptr<detail::Scanner> FScanner;
};

}  // namespace lexmill

#endif  // LEXMILL_LEXMILL_H_
