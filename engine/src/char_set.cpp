#include "lexmill/char_set.h"

#include <cstddef>

namespace lexmill {

CharSet CompileCharList(std::string_view list, DashRule rule) {
  CharSet set;
  const std::size_t len = list.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(list[i]); };
  std::size_t i = 0;
  while (i < len) {
    const bool dashFollows = i + 2 < len && list[i + 1] == '-';
    const bool isRange = dashFollows && (rule == DashRule::kRange || list[i + 2] != '-');
    if (isRange) {
      for (unsigned c = at(i); c <= at(i + 2); ++c) set.Insert(static_cast<std::uint8_t>(c));
      i += 3;
      continue;
    }
    set.Insert(at(i));
    // In the insignificant list "x--" stands for x and the dash, so the
    // first dash is read as part of x.
    if (dashFollows) ++i;
    ++i;
  }
  return set;
}

}  // namespace lexmill
