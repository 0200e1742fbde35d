// TStringList: an ordered list of short strings (each at most 255 bytes),
// duplicates allowed, with ASCII case-insensitive lookup of the first
// equal entry.
#ifndef LEXMILL_STRING_LIST_H_
#define LEXMILL_STRING_LIST_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lexmill {

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string_view> strings);
  // A list assigned to is changed like any other: its strings are
  // replaced and its ChangeCount grows; the counter is never copied. A list
  // moved out of is left empty, and changed.
  TStringList(const TStringList& other) = default;
  TStringList(TStringList&& other) noexcept;
  TStringList& operator=(const TStringList& other);
  TStringList& operator=(TStringList&& other) noexcept;

  int Count() const { return static_cast<int>(strings_.size()); }
  const std::string& operator[](int index) const {
    return strings_[static_cast<std::size_t>(index)];
  }

  // Appends the first 255 bytes of `s`; returns its index.
  int Add(std::string_view s);
  void Clear();
  // Replaces this list's strings with copies of `other`'s.
  void Assign(const TStringList& other);

  // Index of the first entry equal to `s` when only a..z and A..Z are
  // folded together (other bytes compare as they are); -1 for none.
  int IndexOf(std::string_view s) const;

  // Grows with every change, so that a reader can tell when to rebuild
  // what it derived from the list.
  std::uint64_t ChangeCount() const { return changes_; }

  friend bool operator==(const TStringList& a, const TStringList& b) {
    return a.strings_ == b.strings_;
  }

 private:
  std::vector<std::string> strings_;
  std::uint64_t changes_ = 0;
};

}  // namespace lexmill

#endif  // LEXMILL_STRING_LIST_H_
