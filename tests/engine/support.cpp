/*
 * Supplies both sides of a comparison: a slow, simple model that works out the words of a source
 * under a Config, and helpers that collect what a TLexmill gives for the same input. One Config
 * feeds both, through SettingsOf to the parser and through ModelCharList to ModelWords, whose
 * result ModelTexts and ModelSpans reshape. TakeWords and TakeSpans append to the caller's vector
 * and count their limit from its size on entry, so a source read in several ranges can gather in
 * one vector. FakeStream plays back scripted reads and notes them in a StreamLog that has to
 * outlive it.
 */
#include "support.h"

#include "lexmill/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lexmill/wordlist_config.h"

namespace lexmill_test {

namespace {

// Plain char may be signed; without this, a byte from 0x80 up could turn into a huge index into
// the 256-entry sets.
unsigned char Byte(char c) {
  return static_cast<unsigned char>(c);
}

// Folds ASCII letters alone, whatever the locale; other bytes pass unchanged.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Config& c) {
  os << "{min " << c.min << ", max " << c.max << ", normal \"" << Escaped(c.normal)
     << "\", significant \"" << Escaped(c.significant) << "\", insignificant \""
     << Escaped(c.insignificant) << "\", common " << (c.commonActive ? "on" : "off") << " [";
  for (const std::string& w : c.commonWords) os << ' ' << Escaped(w);
  return os << " ]}";
}

Config WordListConfig() {
  Config c;
  c.min = 0;
  c.max = 20;
  c.normal = "0-9A-Za-z";
  c.significant = "./";
  c.insignificant = ",";
  c.commonActive = true;
  c.commonWords.assign(lexmill::kWordListCommonWords.begin(), lexmill::kWordListCommonWords.end());
  return c;
}

void Configure(lexmill::TLexmill& parser, const Config& c) {
  SettingsOf(c).ApplyTo(parser);
}

lexmill::Settings SettingsOf(const Config& c) {
  lexmill::Settings settings;
  settings.MIN_WORD_LENGTH = c.min;
  settings.MAX_WORD_LENGTH = c.max;
  settings.NormalCharacters = c.normal;
  settings.SignificantCharacters = c.significant;
  settings.InsignificantChars = c.insignificant;
  settings.CmnWrdsActive = c.commonActive;
  // Cleared first, so that the list is exactly that of `c`, whatever a new Settings holds.
  settings.CommonWords.Clear();
  for (const std::string& w : c.commonWords) settings.CommonWords.Add(w);
  return settings;
}

// A dash makes a range only with a byte on both sides: "a-c" sets a, b and c, but "a-" sets a and
// the dash. A reversed range sets nothing, yet its three bytes are consumed. Under
// insignificantRule a dash cannot end a range: "+--" sets + and - there, where otherwise it would
// set the comma between them too.
std::bitset<256> ModelCharList(std::string_view list, bool insignificantRule) {
  std::bitset<256> set;
  std::size_t i = 0;
  while (i < list.size()) {
    const bool dashNext = i + 2 < list.size() && list[i + 1] == '-';
    if (dashNext && !(insignificantRule && list[i + 2] == '-')) {
      // The counter is wider than a byte, so a range that ends at 0xFF still ends the loop.
      for (unsigned c = Byte(list[i]); c <= Byte(list[i + 2]); ++c) set.set(c);
      i += 3;
    } else {
      set.set(Byte(list[i]));
      // Passes over the first of the two dashes; the next round reads the second as an item of its
      // own.
      if (dashNext) ++i;
      ++i;
    }
  }
  return set;
}

// Length is judged in a fixed order: min against the raw length, then the cut to max, then the
// removal of insignificant bytes. With "," insignificant and max 4, "ab,cd" passes a min of 5, is
// cut to "ab,c" and comes out as "abc".
std::vector<ModelWord> ModelWords(std::string_view source, const Config& c) {
  const auto normal = ModelCharList(c.normal.empty() ? "0-9A-Za-z" : c.normal, false);
  const auto significant = ModelCharList(c.significant, false);
  const auto insignificant = ModelCharList(c.insignificant, true);
  const std::string_view s = source;
  const std::size_t n = s.size();

  std::vector<ModelWord> words;
  std::size_t i = 0;
  for (;;) {
    while (i < n && !normal[Byte(s[i])]) ++i;
    if (i >= n) break;
    const std::size_t start = i++;
    // The end of the source ends a word, whatever set a NUL is in.
    std::size_t decidedAt = n;
    for (; i < n; ++i) {
      const unsigned char b = Byte(s[i]);
      // Tested before the significant set, so a byte in both sets goes on the word without a look
      // at the next byte.
      if (insignificant[b] || normal[b]) continue;
      if (significant[b]) {
        // A significant byte joins the word only before a normal one. With "." significant, "a.b"
        // is one word, while "ab. c" ends at index 2 and is decided at 3, by the space.
        if (i + 1 < n && normal[Byte(s[i + 1])]) continue;
        decidedAt = i + 1;
      } else {
        decidedAt = i;
      }
      break;
    }
    const std::size_t rawLength = i - start;
    // The delimiter is not normal, so no word can start there. After the last word i may become n
    // + 1, which the tests against n allow for.
    ++i;
    if (c.min > static_cast<std::int64_t>(rawLength)) continue;

    // A max of 0 or less keeps nothing, so that every word is then dropped as empty below.
    const std::size_t keep =
        std::min({rawLength, std::size_t{255}, static_cast<std::size_t>(std::max<int>(c.max, 0))});
    std::string text;
    for (std::size_t k = 0; k < keep; ++k) {
      const char b = s[start + k];
      // The first byte stays even when it is in the insignificant set as well, because it is what
      // began the word.
      if (k > 0 && insignificant[Byte(b)]) continue;
      text.push_back(Lower(b));
    }
    if (text.empty()) continue;
    // Compared after the cut: with max 3, "there" becomes "the" and is dropped if "the" is common.
    if (c.commonActive && std::any_of(c.commonWords.begin(), c.commonWords.end(),
                                      [&](const std::string& w) { return SameFolded(w, text); })) {
      continue;
    }
    // The span covers the raw word, including bytes that were cut or removed from the text.
    words.push_back({std::move(text), decidedAt, start, start + rawLength});
  }
  return words;
}

std::vector<std::string> ModelTexts(std::string_view source, const Config& c) {
  std::vector<std::string> texts;
  // The loop keeps the temporary vector alive, so its texts can be moved out.
  for (ModelWord& w : ModelWords(source, c)) texts.push_back(std::move(w.text));
  return texts;
}

std::vector<std::string> Drain(lexmill::TLexmill& parser, std::size_t limit) {
  std::vector<std::string> words;
  for (lexmill::ShortString w = parser.NextWord(); !w.empty(); w = parser.NextWord()) {
    words.push_back(w.str());
    if (words.size() > limit) {
      ADD_FAILURE() << "more than " << limit << " words; the source never ends";
      break;
    }
  }
  return words;
}

const char* ReaderName(Reader reader) {
  switch (reader) {
    case Reader::kNextWord:
      return "NextWord";
    case Reader::kReadWordsOne:
      return "ReadWords, room for one word";
    case Reader::kReadWordsMany:
      return "ReadWords, room for many";
    case Reader::kSkipWords:
      return "SkipWords";
    case Reader::kReadSpans:
      return "ReadSpans";
    case Reader::kReadPackedWords:
      return "ReadPackedWords";
  }
  return "?";
}

void TakeWords(lexmill::TLexmill& parser, Reader reader, std::vector<std::string>& words,
               std::size_t limit, char separator) {
  const std::size_t first = words.size();
  // Counts only the words this call has added, since `words` may already hold some.
  const auto tooMany = [&] {
    if (words.size() - first <= limit) return false;
    ADD_FAILURE() << "more than " << limit << " words from " << ReaderName(reader)
                  << "; the source never ends";
    return true;
  };
  switch (reader) {
    case Reader::kNextWord:
      for (lexmill::ShortString w = parser.NextWord(); !w.empty() && !tooMany();
           w = parser.NextWord())
        words.push_back(w.str());
      return;
    case Reader::kReadWordsOne:
    case Reader::kReadWordsMany: {
      std::vector<char> out(reader == Reader::kReadWordsOne ? lexmill::TLexmill::kMinReadSize
                                                            : std::size_t{1} << 16);
      while (!tooMany()) {
        const std::size_t n = parser.ReadWords(out.data(), out.size(), separator);
        if (n == 0) return;
        for (std::size_t at = 0; at < n;) {
          // Relies on a separator after every word, the last included: "a\nbc\n" gives "a" from 0
          // and "bc" from 2. There is no branch for a separator not found.
          const std::size_t end = std::string_view(out.data(), n).find(separator, at);
          words.emplace_back(out.data() + at, end - at);
          at = end + 1;
        }
      }
      return;
    }
    case Reader::kReadSpans: {
      std::vector<SpannedWord> spanned;
      const auto keep = [&] {
        for (SpannedWord& w : spanned) words.push_back(std::move(w.text));
      };
      // TakeSpans fills a local vector, so the words taken before an exception must be handed over
      // before it goes on.
      try {
        TakeSpans(parser, 3, spanned, limit);
      } catch (...) {
        keep();
        throw;
      }
      keep();
      return;
    }
    case Reader::kReadPackedWords: {
      // Five lengths a call, and room in the text for one longest word
      // and then some, so that both limits end calls.
      std::uint8_t lengths[5];
      std::vector<char> text(lexmill::TLexmill::kMinReadSize + 40);
      while (!tooMany()) {
        const std::size_t n = parser.ReadPackedWords(lengths, 5, text.data(), text.size());
        if (n == 0) return;
        // Packed words have no separator; each starts where the lengths before it add up to.
        // Lengths 2 and 3 put the words at 0 and 2.
        for (std::size_t i = 0, at = 0; i < n; at += lengths[i++])
          words.emplace_back(text.data() + at, lengths[i]);
      }
      return;
    }
    case Reader::kSkipWords:
      while (!tooMany()) {
        const std::int64_t n = parser.SkipWords(7);
        if (n == 0) return;
        // Adds one empty string for each word counted, so that the totals can be compared as
        // AsReported prepares them.
        words.resize(words.size() + static_cast<std::size_t>(n));
      }
      return;
  }
}

std::ostream& operator<<(std::ostream& os, const SpannedWord& w) {
  return os << '"' << Escaped(w.text) << "\" [" << w.span.start << ", " << w.span.end << ')';
}

std::vector<SpannedWord> ModelSpans(std::string_view source, const Config& c, std::int64_t offset) {
  std::vector<SpannedWord> words;
  for (ModelWord& w : ModelWords(source, c)) {
    words.push_back(
        {std::move(w.text),
         {offset + static_cast<std::int64_t>(w.start), offset + static_cast<std::int64_t>(w.end)}});
  }
  return words;
}

void TakeSpans(lexmill::TLexmill& parser, std::size_t records, std::vector<SpannedWord>& words,
               std::size_t limit) {
  const std::size_t first = words.size();
  std::vector<lexmill::WordRecord> batch(records);
  std::vector<char> text(lexmill::TLexmill::kMinReadSize + 40 * records);
  for (;;) {
    // Checked between calls, so one batch may overshoot the limit before the failure is reported.
    if (words.size() - first > limit) {
      ADD_FAILURE() << "more than " << limit << " words with spans; the source never ends";
      return;
    }
    if (records == 0) {
      const lexmill::ShortString w = parser.NextWord();
      if (w.empty()) return;
      words.push_back({w.str(), parser.LastSpan()});
      continue;
    }
    const std::size_t n = parser.ReadSpans(batch.data(), batch.size(), text.data(), text.size());
    if (n == 0) return;
    // The offsets point into `text`, which the next call reuses, so each word is copied out now.
    for (std::size_t i = 0; i < n; ++i)
      words.push_back({std::string(text.data() + batch[i].offset, batch[i].length), batch[i].span});
    if (!(parser.LastSpan() == batch[n - 1].span))
      ADD_FAILURE() << "LastSpan is not the span of the last record";
  }
}

std::vector<std::string> AsReported(std::vector<std::string> words, Reader reader) {
  if (reader == Reader::kSkipWords) std::fill(words.begin(), words.end(), std::string());
  return words;
}

std::string Escaped(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const unsigned char b = Byte(c);
    // The backslash is escaped too, so that a literal \x41 in the data cannot be mistaken for an
    // escaped byte.
    if (b >= 0x20 && b < 0x7F && c != '\\') {
      out.push_back(c);
    } else {
      // Room for the backslash, the x, two digits and the closing NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(b));
      out += hex;
    }
  }
  return out;
}

FakeStream::FakeStream(std::string data, Options options, StreamLog* log)
    : data_(std::move(data)), options_(options), log_(log) {}

FakeStream::~FakeStream() {
  log_->destroyed = true;
}

std::int64_t FakeStream::Size() const {
  return options_.size == kDataSize ? static_cast<std::int64_t>(data_.size()) : options_.size;
}

std::size_t FakeStream::Read(void* buffer, std::size_t count) {
  // Counted before the failure check, so a read that throws is in `reads` but adds nothing to
  // `delivered`.
  ++log_->reads;
  log_->smallestRequest = std::min(log_->smallestRequest, count);
  log_->largestRequest = std::max(log_->largestRequest, count);
  if (options_.failOnRead != 0 && log_->reads >= options_.failOnRead) {
    throw lexmill::EReadError(kName);
  }
  std::size_t n = std::min(count, data_.size() - offset_);
  // The added 1 keeps the cap above 0; a read of 0 bytes would be recorded as the end.
  if (options_.maxChunk != 0) n = std::min(n, 1 + (log_->reads - 1) % options_.maxChunk);
  std::memcpy(buffer, data_.data() + offset_, n);
  offset_ += n;
  log_->delivered += n;
  if (n == 0) log_->endReported = true;
  return n;
}

}  // namespace lexmill_test
