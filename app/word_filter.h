// TWordFilter: what the filter box narrows a list of words to.
//
//   TWordFilter filter(TWordFilter::kContains, "web");
//   std::vector<int> rows;
//   filter.Collect(store, 0, rows);   // the entries of `store` holding "web"
//
// The pattern's ASCII letters are lowered, as the parser lowers the words,
// so that "Web" finds "webster". A wildcard pattern matches the whole
// word: '*' stands for any run of bytes, '?' for any one byte.
#ifndef WORDLIST_WORD_FILTER_H_
#define WORDLIST_WORD_FILTER_H_

#include <string>
#include <string_view>
#include <vector>

#include "word_store.h"

namespace wordlist {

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
