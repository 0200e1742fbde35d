// The SET arguments (--normal, --significant, --insignificant): escapes
// as tr reads them, then the engine's own reading of the list, of bytes
// or, with -u, of code points.
#ifndef LEXMILL_TOOLS_CHAR_LIST_ARGUMENT_H_
#define LEXMILL_TOOLS_CHAR_LIST_ARGUMENT_H_

#include <string>
#include <string_view>

#include "lexmill/char_set.h"

namespace lexmill::cli {

// Decodes \\, \a \b \f \n \r \t \v, \NNN (one to three octal digits, the
// third only while the value stays below 256, as tr reads \400 as \40 and
// 0) and \xHH (one or two hex digits). A backslash before any other byte
// stands for that byte; a final backslash stands for itself.
//
// In the UTF-8 mode the list is one of code points: \NNN and \xHH name
// U+0000..U+00FF, \uXXXX and \UXXXXXXXX (exactly four and eight hex
// digits) any other, each written as UTF-8; \p stays, for the engine to
// read a category, and a backslash that a value stands for is written as
// the engine reads one, \\. Throws std::invalid_argument, saying why, for
// a \u or \U that names no character.
std::string DecodeEscapes(std::string_view argument, TEncoding encoding = TEncoding::kBytes);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_CHAR_LIST_ARGUMENT_H_
