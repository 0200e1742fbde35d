#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
  // A reader that stops early (lexmill FILE | head) is a normal end: the
  // write then fails with EPIPE and Run ends quietly, instead of the
  // signal killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return lexmill::cli::Run(args, stdin, stdout, stderr);
}
