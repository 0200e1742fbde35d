#include <cstdio>
#include <string_view>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return lexmill::cli::Run(args, stdin, stdout, stderr);
}
