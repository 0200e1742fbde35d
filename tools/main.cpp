#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli.h"

namespace {

// A standard descriptor the command was started without would be the
// first file it opens: standard input would read that file again, and
// the output would go to it. Each is opened on /dev/null the way round
// that fails its use (standard input write-only, the others read-only),
// so that it fails as a closed one does.
void KeepStandardDescriptorsApart() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest descriptor free is this one.
    ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  }
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardDescriptorsApart();
  // A reader that stops early (lexmill FILE | head) is a normal end: the
  // write then fails with EPIPE and Run ends quietly, instead of the
  // signal killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return lexmill::cli::Run(args, stdin, stdout, stderr);
}
