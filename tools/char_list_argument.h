// The SET arguments (--normal, --significant, --insignificant): escapes
// as tr reads them, then the engine's own reading of bytes and ranges.
#ifndef LEXMILL_TOOLS_CHAR_LIST_ARGUMENT_H_
#define LEXMILL_TOOLS_CHAR_LIST_ARGUMENT_H_

#include <optional>
#include <string>
#include <string_view>

#include "lexmill/char_set.h"

namespace lexmill::cli {

// Decodes \\, \a \b \f \n \r \t \v, \NNN (one to three octal digits, the
// third only while the value stays a byte, as tr reads \400 as \40 and 0)
// and \xHH (one or two hex digits). A backslash before any other byte
// stands for that byte; a final backslash stands for itself.
std::string DecodeEscapes(std::string_view argument);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_CHAR_LIST_ARGUMENT_H_
