// Where the scan's words go. A sink is a small value the block scan keeps
// in registers; it is handed every word the scan decides, and says when
// it has had enough.
#ifndef LEXMILL_SRC_SINKS_H_
#define LEXMILL_SRC_SINKS_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bytes.h"
#include "lexmill/lexmill.h"
#include "lexmill/short_string.h"
#include "look_ahead.h"
#include "short_key.h"

namespace lexmill::detail {

// The protocol. Take is called with each word's delimiter (a buffer
// index) and span, and returns true once the sink has had enough:
//  - a word the byte loops or the long-word path filtered, accepted, in
//    Scratch(), the sink's own short string;
//  - a short word as its key and length, accepted or not: the sink may
//    write the key out either way, and counts it only when accepted, so
//    that no branch depends on the filter.
// Room() tells how many short words the sink takes before it may have had
// enough: the block scan takes that many with no look at what Take says.
template <typename S>
concept WordSink = requires(S sink, std::size_t stop, WordSpan span, const ShortString& word,
                            ShortKey key, std::size_t length, bool accepted) {
  { sink.Scratch() } -> std::same_as<ShortString&>;
  { sink.Take(stop, span, word) } -> std::same_as<bool>;
  { sink.Take(stop, span, key, length, accepted) } -> std::same_as<bool>;
  { sink.Room() } -> std::same_as<std::size_t>;
};

// A sink that only counts, and can take a block's words as their number.
template <typename S>
concept CountingSink = WordSink<S> && requires(S sink, std::int64_t n) {
  { sink.TakeAll(n) } -> std::same_as<bool>;
};

// A sink for a bulk call, which keeps what it has taken when a read fails.
template <typename S>
concept BulkSink = WordSink<S> && requires(const S sink) {
  { sink.Taken() } -> std::same_as<bool>;
};

// Copies a word the byte loops or the long-word path took to `out`, which
// has room for a longest word and more. Most are short: one fixed copy
// costs less than one of their own length, which the compiler makes a
// string instruction slow to start.
LEXMILL_ALWAYS_INLINE void PutWord(char* out, const ShortString& word) {
  constexpr std::size_t kFixedCopy = 32;
  static_assert(kFixedCopy <= ShortString::kCapacity && kFixedCopy <= TLexmill::kMinReadSize);
  if (word.size() <= kFixedCopy)
    std::memcpy(out, word.data(), kFixedCopy);
  else
    std::memcpy(out, word.data(), word.size());
}

// One word into the short string NextWord returns.
class OneWord {
 public:
  LEXMILL_ALWAYS_INLINE OneWord(ShortString& word, WordSpan& span) : word_(&word), span_(&span) {}
  LEXMILL_ALWAYS_INLINE ShortString& Scratch() const { return *word_; }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t, WordSpan span, const ShortString&) const {
    *span_ = span;
    return true;
  }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t, WordSpan span, ShortKey key, std::size_t length,
                                  bool accepted) const {
    if (!accepted) return false;
    WriteKey(word_->data(), key);
    word_->resize(length);
    *span_ = span;
    return true;
  }
  LEXMILL_ALWAYS_INLINE std::size_t Room() const { return 0; }

 private:
  ShortString* word_;
  WordSpan* span_;
};

// Words and separators into a caller's buffer.
class WordText {
 public:
  LEXMILL_ALWAYS_INLINE WordText(char* out, std::size_t size, char separator, ShortString& scratch)
      : begin_(out),
        out_(out),
        full_(out + size - TLexmill::kMinReadSize),
        separator_(separator),
        scratch_(&scratch) {}
  LEXMILL_ALWAYS_INLINE ShortString& Scratch() const { return *scratch_; }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t, WordSpan, const ShortString& word) {
    PutWord(out_, word);
    out_[word.size()] = separator_;
    out_ += word.size() + 1;
    return out_ > full_;
  }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t, WordSpan, ShortKey key, std::size_t length,
                                  bool accepted) {
    WriteKey(out_, key);
    out_[length] = separator_;
    out_ += (length + 1) & (std::size_t{0} - accepted);
    return out_ > full_;
  }
  LEXMILL_ALWAYS_INLINE std::size_t Room() const {
    return out_ > full_ ? 0 : static_cast<std::size_t>(full_ - out_) / kShortKeyBytes;
  }
  LEXMILL_ALWAYS_INLINE char* end() const { return out_; }
  LEXMILL_ALWAYS_INLINE bool Taken() const { return out_ != begin_; }

 private:
  char* begin_;
  char* out_;
  char* full_;  // past it, a longest word might not fit
  char separator_;
  ShortString* scratch_;
};

class WordCount {
 public:
  LEXMILL_ALWAYS_INLINE WordCount(std::int64_t limit, ShortString& scratch)
      : limit_(limit), left_(limit), scratch_(&scratch) {}
  LEXMILL_ALWAYS_INLINE ShortString& Scratch() const { return *scratch_; }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t, WordSpan, const ShortString&) {
    return --left_ == 0;
  }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t, WordSpan, ShortKey, std::size_t, bool accepted) {
    left_ -= accepted;
    return left_ == 0;
  }
  LEXMILL_ALWAYS_INLINE std::size_t Room() const { return static_cast<std::size_t>(left_ - 1); }
  // Takes `n` accepted words at once, unless that would be enough: the
  // word that is enough must be found, for the cursor to stop on it.
  LEXMILL_ALWAYS_INLINE bool TakeAll(std::int64_t n) {
    if (n >= left_) return false;
    left_ -= n;
    return true;
  }
  LEXMILL_ALWAYS_INLINE std::int64_t count() const { return limit_ - left_; }
  LEXMILL_ALWAYS_INLINE bool Taken() const { return left_ != limit_; }

 private:
  std::int64_t limit_;
  std::int64_t left_;
  ShortString* scratch_;
};

// The words' bytes back to back into a caller's text, and a slot a word
// into its array: a WordRecord (span, offset and length) for ReadSpans,
// the length alone in a byte for ReadPackedWords.
template <typename Slot>
class BulkText {
 public:
  LEXMILL_ALWAYS_INLINE BulkText(Slot* slots, std::size_t count, char* text, std::size_t size,
                                 ShortString& scratch)
      : first_(slots),
        next_(slots),
        last_(slots + count - 1),
        text_(text),
        out_(text),
        full_(text + size - TLexmill::kMinReadSize),
        scratch_(&scratch) {}
  LEXMILL_ALWAYS_INLINE ShortString& Scratch() const { return *scratch_; }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t, WordSpan span, const ShortString& word) {
    PutWord(out_, word);
    *next_ = MakeSlot(span, word.size());
    out_ += word.size();
    return next_++ == last_ || out_ > full_;
  }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t, WordSpan span, ShortKey key, std::size_t length,
                                  bool accepted) {
    WriteKey(out_, key);
    *next_ = MakeSlot(span, length);
    const bool last = next_ == last_;
    out_ += length & (std::size_t{0} - accepted);
    next_ += accepted;
    return (last & accepted) | (out_ > full_);
  }
  LEXMILL_ALWAYS_INLINE std::size_t Room() const {
    const auto slots = static_cast<std::size_t>(last_ - next_);
    const std::size_t bytes =
        out_ > full_ ? 0 : static_cast<std::size_t>(full_ - out_) / kShortKeyBytes;
    return slots < bytes ? slots : bytes;
  }
  LEXMILL_ALWAYS_INLINE Slot* end() const { return next_; }
  LEXMILL_ALWAYS_INLINE bool Taken() const { return next_ != first_; }

 private:
  LEXMILL_ALWAYS_INLINE Slot MakeSlot(WordSpan span, std::size_t length) const {
    if constexpr (std::is_same_v<Slot, WordRecord>) {
      return {span, static_cast<std::uint32_t>(out_ - text_), static_cast<std::uint32_t>(length)};
    } else {
      return static_cast<Slot>(length);
    }
  }

  Slot* first_;
  Slot* next_;
  Slot* last_;
  char* text_;
  char* out_;
  char* full_;  // past it, a longest word might not fit
  ShortString* scratch_;
};
using SpanText = BulkText<WordRecord>;
using PackedText = BulkText<std::uint8_t>;

// Words found ahead of NextWord: a short word as its key, a long one (at
// most one, which ends the batch) in the queue's own short string.
class WordQueue {
 public:
  // `shift` is the source offset of the held bytes' first.
  LEXMILL_ALWAYS_INLINE WordQueue(LookAhead& ahead, std::int64_t shift)
      : slots_(ahead.Slots()), long_(&ahead.LongSlot()), shift_(shift), batch_(ahead.Batch()) {}
  LEXMILL_ALWAYS_INLINE ShortString& Scratch() const { return *long_; }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t stop, WordSpan span, const ShortString&) {
    slots_[size_++] = {{}, LookAhead::kLongWord, RawLength(span), Index(stop), PastEnd(stop, span)};
    return true;
  }
  LEXMILL_ALWAYS_INLINE bool Take(std::size_t stop, WordSpan span, ShortKey key, std::size_t length,
                                  bool accepted) {
    LookAhead::QueuedWord& slot = slots_[size_];
    WriteKey(slot.bytes, key);
    slot.length = static_cast<std::uint32_t>(length);
    slot.rawLength = RawLength(span);
    slot.stop = Index(stop);
    slot.pastEnd = PastEnd(stop, span);
    size_ += accepted;
    return size_ == batch_;
  }
  LEXMILL_ALWAYS_INLINE std::size_t Room() const { return batch_ - 1 - size_; }
  LEXMILL_ALWAYS_INLINE std::size_t size() const { return size_; }

 private:
  LEXMILL_ALWAYS_INLINE static std::uint32_t RawLength(WordSpan span) {
    return static_cast<std::uint32_t>(span.end - span.start);
  }
  LEXMILL_ALWAYS_INLINE static std::uint32_t Index(std::size_t stop) {
    return static_cast<std::uint32_t>(stop);
  }
  LEXMILL_ALWAYS_INLINE std::uint32_t PastEnd(std::size_t stop, WordSpan span) const {
    return static_cast<std::uint32_t>(shift_ + static_cast<std::int64_t>(stop) - span.end);
  }

  LookAhead::QueuedWord* slots_;
  ShortString* long_;
  std::int64_t shift_;
  std::size_t batch_;
  std::size_t size_ = 0;
};

}  // namespace lexmill::detail

#endif  // LEXMILL_SRC_SINKS_H_
