#include "lexmill/char_set.h"

#include <cstddef>

#include "code_points.h"
#include "lexmill/short_string.h"

namespace lexmill {
namespace {

// A byte as a message can show it: printable ASCII as it is, others as \NNN.
std::string Shown(unsigned char c) {
  if (c >= 0x20 && c < 0x7f) return std::string(1, static_cast<char>(c));
  const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)),
                         static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7))};
  return std::string(digits, sizeof digits);
}

}  // namespace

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

std::optional<std::string> CharListProblem(std::string_view list, DashRule rule,
                                           TEncoding encoding) {
  if (encoding == TEncoding::kUtf8) return detail::CodePointListProblem(list, rule);
  if (list.size() > ShortString::kCapacity)
    return std::to_string(list.size()) + " bytes, more than " +
           std::to_string(ShortString::kCapacity);
  // The triples read as ranges, as CompileCharList reads them.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(list[i]); };
  for (std::size_t i = 0; i < list.size();) {
    const bool dashFollows = i + 2 < list.size() && list[i + 1] == '-';
    const bool isRange = dashFollows && (rule == DashRule::kRange || list[i + 2] != '-');
    if (isRange) {
      if (at(i) > at(i + 2))
        return "reversed range '" + Shown(at(i)) + "-" + Shown(at(i + 2)) + "'";
      i += 3;
    } else {
      i += dashFollows ? 2 : 1;
    }
  }
  return std::nullopt;
}

}  // namespace lexmill
