// Names as messages and --offsets lines show them: as they are, unless
// they hold a control character, which would break the line or reach the
// terminal as a command; then quoted for the shell as coreutils quotes
// them ('no'$'\n''such'), so that the name can be typed back.
#ifndef LEXMILL_TOOLS_QUOTE_H_
#define LEXMILL_TOOLS_QUOTE_H_

#include <string>
#include <string_view>

namespace lexmill::cli {

// Whether `name` holds a byte below 0x20 or DEL.
bool HoldsControl(std::string_view name);

// Hands `name`, quoted when it holds a control character, to `put` in
// pieces, with no allocation: a message about memory that ran out can
// still name its file.
template <typename Put>
void QuoteName(std::string_view name, Put&& put);

// `name` as QuoteName gives it.
std::string Quoted(std::string_view name);

namespace detail {
// The escape of control byte `c` within $'...', into `out` (4 bytes);
// returns its length.
std::size_t ControlEscape(unsigned char c, char* out);
}  // namespace detail

template <typename Put>
void QuoteName(std::string_view name, Put&& put) {
  if (!HoldsControl(name)) {
    put(name);
    return;
  }
  // Inside '...' bytes stand for themselves; a control byte closes it and
  // opens $'...', where it is escaped, and the next plain byte goes back;
  // a single quote is '\'' wherever it stands.
  put("'");
  bool escaping = false;
  std::size_t plain = 0;  // the first byte of the plain run not yet put
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool control = c < 0x20 || c == 0x7f;
    if (!control && c != '\'') {
      if (escaping) put("''");
      escaping = false;
      continue;
    }
    put(name.substr(plain, i - plain));
    plain = i + 1;
    if (c == '\'') {
      put("'\\''");
      escaping = false;
      continue;
    }
    if (!escaping) put("'$'");
    escaping = true;
    char escape[4];
    put(std::string_view(escape, detail::ControlEscape(c, escape)));
  }
  put(name.substr(plain));
  put("'");
}

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_QUOTE_H_
