// TStringList: an ordered list of strings, duplicates allowed, with ASCII
// case-insensitive lookup of the first equal entry.
#ifndef LEXMILL_STRING_LIST_H_
#define LEXMILL_STRING_LIST_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace lexmill {

namespace detail {
class CommonWordSet;
enum class WordFolding : unsigned char;
}  // namespace detail

class TStringList {
 public:
  TStringList();
  TStringList(std::initializer_list<std::string_view> strings);
  // A copy shares the strings until one of the two changes, so that any
  // number of parsers may hold one list of a million words. A list
  // assigned to is changed like any other: its strings are replaced and
  // its ChangeCount grows; the counter is never copied. A list moved out
  // of is left empty, and changed.
  TStringList(const TStringList& other);
  TStringList(TStringList&& other) noexcept;
  TStringList& operator=(const TStringList& other);
  TStringList& operator=(TStringList&& other) noexcept;
  ~TStringList();

  int Count() const;
  // Valid until the list next changes.
  std::string_view operator[](int index) const;

  // Appends `s`, whole; returns its index. Throws std::length_error once
  // the list holds 4 GiB of strings.
  int Add(std::string_view s);
  void Clear();
  // Replaces this list's strings with `other`'s.
  void Assign(const TStringList& other);

  // Index of the first entry equal to `s` when only a..z and A..Z are
  // folded together (other bytes compare as they are); -1 for none.
  int IndexOf(std::string_view s) const;

  // Grows with every change, so that a reader can tell when to rebuild
  // what it derived from the list.
  std::uint64_t ChangeCount() const { return changes_; }

  friend bool operator==(const TStringList& a, const TStringList& b);

 private:
  friend class detail::CommonWordSet;
  struct Strings;

  Strings& Own();  // the strings, unshared, to change

  std::shared_ptr<Strings> strings_;  // never null
  std::uint64_t changes_ = 0;
};

}  // namespace lexmill

#endif  // LEXMILL_STRING_LIST_H_
