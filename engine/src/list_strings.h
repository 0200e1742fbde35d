// The strings of a TStringList, which its copies share, and the common-word
// sets compiled from them, built once for all their holders.
#ifndef LEXMILL_SRC_LIST_STRINGS_H_
#define LEXMILL_SRC_LIST_STRINGS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lexmill/string_list.h"

namespace lexmill {

namespace detail {
class CommonWordSet;
}  // namespace detail

// Back to back in one run of bytes, and a 4-byte end each: a list of a
// million short words takes some 12 MB rather than the 50 MB or more of a
// string object each.
struct TStringList::Strings {
  // The ways a set may fold its words (WordFolding), each built on first
  // use.
  static constexpr std::size_t kFoldings = 3;

  Strings() = default;
  // A copy, to change: the sets were compiled from what it held before.
  Strings(const Strings& other) : bytes(other.bytes), ends(other.ends) {}
  Strings& operator=(const Strings&) = delete;

  std::size_t Count() const { return ends.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return {bytes.data() + begin, ends[i] - begin};
  }

  std::string bytes;
  std::vector<std::uint32_t> ends;

  // Compiled from the strings as they are now: a list that shares them
  // cannot change them, and one that owns them drops these when it does.
  std::mutex compiledLock;
  std::shared_ptr<const detail::CommonWordSet> compiled[kFoldings];
};

}  // namespace lexmill

#endif  // LEXMILL_SRC_LIST_STRINGS_H_
