// What the command calls its sources.
#ifndef LEXMILL_TOOLS_SOURCES_H_
#define LEXMILL_TOOLS_SOURCES_H_

#include <string>
#include <string_view>

#include "options.h"

namespace lexmill::cli {

inline constexpr std::string_view kStdinName = "(standard input)";

// The name a source goes by, as it is: "(string)" and "(text)" for -s and
// -t, "(standard input)" for "-", a file's name as given.
std::string_view SourceName(const Source& source);

// The name as the progress bar and --offsets show it: quoted when it
// holds a control character (quote.h).
std::string ShownName(const Source& source);

bool IsStandardInput(const Source& source);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_SOURCES_H_
