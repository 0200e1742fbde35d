// The lexmill command: prints the words of its sources, one a line, their
// number, their frequencies or their spans. Its error policy is stated in
// report.h.
#ifndef LEXMILL_TOOLS_CLI_H_
#define LEXMILL_TOOLS_CLI_H_

#include <cstdio>
#include <span>
#include <string_view>

namespace lexmill::cli {

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsageError = 2 };

// Runs the command with `args` (without the program name), reading "-"
// from `in`, printing to `out` and messages to `err`. One run at a time.
int Run(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_CLI_H_
