// TWordFilter: what the filter box narrows a list of words to.
//
//   TWordFilter filter(TWordFilter::kContains, "web");
//   std::vector<int> rows;
//   filter.Collect(store, 0, rows);   // the entries of `store` holding "web"
//
// The pattern's ASCII letters are lowered, as the parser lowers the words,
// so that "Web" finds "webster"; for words of the UTF-8 mode a pattern is
// folded first (TPatternFolding). A wildcard pattern matches the whole
// word: '*' stands for any run of bytes, '?' for any one byte.
#ifndef WORDLIST_WORD_FILTER_H_
#define WORDLIST_WORD_FILTER_H_

#include <lexmill/lexmill.h>

#include <string>
#include <string_view>
#include <vector>

#include "word_store.h"

namespace wordlist {

// Folds a typed pattern as a parser in the UTF-8 mode folds its words:
// Unicode's full case folding and NFC, the diacritics stripped or not, so
// that "ÜBER" finds "über" and "Straße" finds "strasse". Its parser,
// which holds every character as part of a word, is made once.
class TPatternFolding {
 public:
  explicit TPatternFolding(bool stripDiacritics);
  bool StripsDiacritics() const { return strips_; }
  // `pattern` folded; UTF-8 in, UTF-8 out. Throws std::bad_alloc.
  std::string operator()(const std::string& pattern);

 private:
  bool strips_;
  lexmill::TLexmill parser_;
};

class TWordFilter {
 public:
  enum Match { kContains, kStartsWith, kWildcard };

  // Lets every word through.
  TWordFilter() = default;
  TWordFilter(Match match, std::string pattern);
  // Lets no word through: for a typed text that no word can hold.
  static TWordFilter None();

  // Whether every word goes through, so that there is nothing to filter.
  bool All() const;
  bool Matches(std::string_view word) const;
  // Appends to `rows`, in order, the entries of `store` from `first` on
  // that match.
  void Collect(const TWordStore& store, int first, std::vector<int>& rows) const;

  friend bool operator==(const TWordFilter&, const TWordFilter&) = default;

 private:
  // The entries of chunk `view` from `from` on holding `piece`, each
  // checked by `accept`.
  template <typename Accept>
  void Search(const TWordStore::ChunkView& view, int from, std::string_view piece, Accept&& accept,
              std::vector<int>& rows) const;

  Match match_ = kContains;
  std::string pattern_;
  std::string literal_;  // for a wildcard: its longest run of plain bytes
  bool none_ = false;
};

// Whether `word` matches the wildcard `pattern` whole.
bool WildcardMatch(std::string_view pattern, std::string_view word);

}  // namespace wordlist

#endif  // WORDLIST_WORD_FILTER_H_
