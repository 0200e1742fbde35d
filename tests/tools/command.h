// Runs the command in-process with captured streams, for the command's
// tests.
#ifndef LEXMILL_TESTS_TOOLS_COMMAND_H_
#define LEXMILL_TESTS_TOOLS_COMMAND_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lexmill_command {

struct Result {
  int status;
  std::string out;
  std::string err;
};

// The whole of `f`, from its start.
std::string Slurp(std::FILE* f);

// Runs the command with `input` on standard input.
Result RunWith(const std::vector<std::string_view>& args, std::string_view input = {});

// Runs the command with `input` on standard input and LEXMILL_RANGE_BYTES
// set to `rangeBytes`, in a thread of its own: a run that never ends
// fails the test and ends the process, instead of hanging it.
Result RunBounded(const std::vector<std::string>& args, const std::string& input, long rangeBytes);

// Runs the command whose standard error is `err`, which the caller reads,
// and whose standard output is `out` when given.
Result RunWithErr(const std::vector<std::string_view>& args, std::FILE* err,
                  std::FILE* out = nullptr);

// The arguments as a failure message shows them.
std::string Shown(const std::vector<std::string_view>& args);

// A test with a folder of its own for the files it writes.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string File(const std::string& name, std::string_view bytes);

  std::filesystem::path dir_;
};

}  // namespace lexmill_command

#endif  // LEXMILL_TESTS_TOOLS_COMMAND_H_
