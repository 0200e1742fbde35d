#include "word_filter.h"

#include <lexmill/settings.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace wordlist {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The longest run of `pattern` without '*' or '?'.
std::string LongestLiteral(std::string_view pattern) {
  std::string_view best;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= pattern.size(); ++i) {
    if (i == pattern.size() || pattern[i] == '*' || pattern[i] == '?') {
      if (i - start > best.size()) best = pattern.substr(start, i - start);
      start = i + 1;
    }
  }
  return std::string(best);
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view word) {
  // Greedy with one point to go back to, the last star: each star takes
  // one byte more whenever what follows it fails.
  std::size_t p = 0;
  std::size_t w = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (w < word.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == word[w])) {
      ++p;
      ++w;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = w;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      w = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

TPatternFolding::TPatternFolding(bool stripDiacritics) : strips_(stripDiacritics) {
  lexmill::Settings folding;
  folding.Encoding = lexmill::TEncoding::kUtf8;
  folding.StripDiacritics = stripDiacritics;
  // Every category normal, and nothing removed or cut short: the pattern
  // is one word, folded whole.
  folding.NormalCharacters = "\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Z}\\p{C}";
  folding.SignificantCharacters.clear();
  folding.InsignificantChars.clear();
  folding.MAX_WORD_LENGTH = lexmill::Settings::kMaxWordLengthLimit;
  folding.CmnWrdsActive = false;
  folding.ApplyTo(parser_);
}

std::string TPatternFolding::operator()(const std::string& pattern) {
  // A pattern longer than a word folds to what no word holds.
  if (pattern.size() > lexmill::ShortString::kCapacity) return pattern;
  parser_.LoadString(pattern);
  std::string folded;
  for (lexmill::ShortString word = parser_.NextWord(); !word.empty(); word = parser_.NextWord())
    folded += word.view();
  return folded;
}

TWordFilter::TWordFilter(Match match, std::string pattern)
    : match_(match), pattern_(std::move(pattern)) {
  std::transform(pattern_.begin(), pattern_.end(), pattern_.begin(), Lower);
  if (match_ == kWildcard) literal_ = LongestLiteral(pattern_);
}

TWordFilter TWordFilter::None() {
  TWordFilter filter;
  filter.none_ = true;
  return filter;
}

bool TWordFilter::All() const {
  if (none_) return false;
  if (match_ == kWildcard)
    return std::all_of(pattern_.begin(), pattern_.end(), [](char c) { return c == '*'; });
  return pattern_.empty();
}

bool TWordFilter::Matches(std::string_view word) const {
  if (none_) return false;
  switch (match_) {
    case kContains:
      return word.find(pattern_) != std::string_view::npos;
    case kStartsWith:
      return word.starts_with(pattern_);
    case kWildcard:
      return WildcardMatch(pattern_, word);
  }
  return false;
}

template <typename Accept>
void TWordFilter::Search(const TWordStore::ChunkView& view, int from, std::string_view piece,
                         Accept&& accept, std::vector<int>& rows) const {
  // One search over the chunk's bytes, which lie back to back: a hit is
  // then placed in its entry, and one that runs into the next entry is no
  // hit. Most entries are never looked at.
  const char* bytes = view.bytes;
  std::size_t at = from == 0 ? 0 : view.ends[from - 1];
  const std::size_t end = view.count == 0 ? 0 : view.ends[view.count - 1];
  const std::boyer_moore_horspool_searcher searcher(piece.begin(), piece.end());
  int entry = from;
  while (at < end) {
    const char* hit = std::search(bytes + at, bytes + end, searcher);
    if (hit == bytes + end) break;
    const auto offset = static_cast<std::uint32_t>(hit - bytes);
    while (view.ends[entry] <= offset) ++entry;
    const std::uint32_t start = entry == 0 ? 0 : view.ends[entry - 1];
    if (offset + piece.size() <= view.ends[entry]) {
      if (accept(std::string_view(bytes + start, view.ends[entry] - start)))
        rows.push_back(view.first + entry);
      at = view.ends[entry];
      ++entry;
    } else {
      // Any later hit in this entry would run past its end too.
      at = view.ends[entry];
    }
  }
}

void TWordFilter::Collect(const TWordStore& store, int first, std::vector<int>& rows) const {
  if (none_) return;
  for (int chunk = first >> TWordStore::kChunkBits; chunk < store.ChunkCount(); ++chunk) {
    const TWordStore::ChunkView view = store.ChunkAt(chunk);
    const int from = std::max(first, view.first) - view.first;
    if (All()) {
      for (int i = from; i < view.count; ++i) rows.push_back(view.first + i);
    } else if (match_ == kContains) {
      Search(
          view, from, pattern_, [](std::string_view) { return true; }, rows);
    } else if (match_ == kWildcard && !literal_.empty()) {
      Search(
          view, from, literal_, [this](std::string_view w) { return WildcardMatch(pattern_, w); },
          rows);
    } else {
      for (int i = from; i < view.count; ++i) {
        const std::uint32_t start = i == 0 ? 0 : view.ends[i - 1];
        const std::string_view word(view.bytes + start, view.ends[i] - start);
        if (Matches(word)) rows.push_back(view.first + i);
      }
    }
  }
}

}  // namespace wordlist
