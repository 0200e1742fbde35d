/*
 * Runs the command's entry point inside the test process and turns its streams into strings. The
 * streams are temporary files, which Slurp reads back after the run; RunBounded adds a time limit
 * around RunWith, and RunWithErr leaves the caller's own streams open. The fixture makes a folder
 * before each test and removes it afterwards.
 */
#include "command.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "cli.h"

namespace lexmill_command {

namespace fs = std::filesystem;

// The rewind also flushes pending writes, which a stream needs between writing and reading.
std::string Slurp(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) != 0;) text.append(block, n);
  return text;
}

Result RunWith(const std::vector<std::string_view>& args, std::string_view input) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!input.empty()) std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  // A braced list is evaluated from left to right, so the run is over before its streams are read.
  Result r{lexmill::cli::Run(args, in, out, err), Slurp(out), Slurp(err)};
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return r;
}

Result RunBounded(const std::vector<std::string>& args, const std::string& input, long rangeBytes) {
  ::setenv("LEXMILL_RANGE_BYTES", std::to_string(rangeBytes).c_str(), 1);
  // The variable is set before this thread starts and removed after it ends, so the environment
  // does not change during the run.
  std::future<Result> run = std::async(std::launch::async, [&] {
    const std::vector<std::string_view> views(args.begin(), args.end());
    return RunWith(views, input);
  });
  constexpr std::chrono::seconds kTimeout{60};
  if (run.wait_for(kTimeout) != std::future_status::ready) {
    ADD_FAILURE() << "no end after " << kTimeout.count()
                  << " s: " << Shown({args.begin(), args.end()});
    // Returning would hang as well: the future's destructor waits for the thread.
    std::abort();  // the run's thread cannot be stopped
  }
  Result r = run.get();
  ::unsetenv("LEXMILL_RANGE_BYTES");
  return r;
}

Result RunWithErr(const std::vector<std::string_view>& args, std::FILE* err, std::FILE* out) {
  std::FILE* in = std::tmpfile();
  std::FILE* tmpOut = out == nullptr ? std::tmpfile() : nullptr;
  // `out` stays empty in the result when the caller gave the stream.
  Result r{lexmill::cli::Run(args, in, out == nullptr ? tmpOut : out, err), "", ""};
  if (tmpOut != nullptr) {
    r.out = Slurp(tmpOut);
    std::fclose(tmpOut);
  }
  std::fclose(in);
  return r;
}

std::string Shown(const std::vector<std::string_view>& args) {
  std::string shown;
  for (std::string_view arg : args) shown += std::string(arg) + ' ';
  return shown;
}

void CommandTest::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = fs::path(::testing::TempDir()) / ("lexmill_" + std::string(test->test_suite_name()) + "_" +
                                           test->name() + "_" + std::to_string(getpid()));
  // A folder of the same name is a killed run's, whose process id this
  // one has been given again: what it left (a named pipe) would fail the
  // test's own.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

void CommandTest::TearDown() {
  fs::remove_all(dir_);
}

std::string CommandTest::File(const std::string& name, std::string_view bytes) {
  const fs::path path = dir_ / name;
  // The temporary stream closes at the end of the statement, so the file is complete before its
  // path is returned.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace lexmill_command
