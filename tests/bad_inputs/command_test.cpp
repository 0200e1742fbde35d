// The command over the table of bad inputs, each followed by a good file
// in the same run: its words or "lexmill: MESSAGE: REASON", and the good
// file's words after it, at one job and at several, where the pieces of
// a file and of standard input are read by different jobs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bad_inputs.h"
#include "cli.h"

namespace {

namespace fs = std::filesystem;
using lexmill_bad_inputs::BadInput;
using lexmill_bad_inputs::Input;

std::string Slurp(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) != 0;) text.append(block, n);
  return text;
}

// Standard input over a real file that changes after the first read from
// it, as a file does that another program is writing.
class ChangingInput {
 public:
  ChangingInput(const std::string& path, std::function<void()> change)
      : fd_(open(path.c_str(), O_RDONLY)), change_(std::move(change)) {
    file_ = fopencookie(this, "rb", {&ChangingInput::Read, nullptr, &ChangingInput::Seek, nullptr});
  }
  ~ChangingInput() {
    if (file_ != nullptr) std::fclose(file_);
    if (fd_ >= 0) close(fd_);
  }
  ChangingInput(const ChangingInput&) = delete;
  ChangingInput& operator=(const ChangingInput&) = delete;

  std::FILE* file() const { return file_; }
  bool changed() const { return changed_; }

 private:
  static ssize_t Read(void* cookie, char* buffer, std::size_t size) {
    auto* self = static_cast<ChangingInput*>(cookie);
    const ssize_t n = read(self->fd_, buffer, size);
    if (!self->changed_) {
      self->changed_ = true;
      self->change_();
    }
    return n;
  }
  // Lets the command measure the file's size, as it does for a file it opens.
  static int Seek(void* cookie, off64_t* offset, int whence) {
    const off_t at = lseek(static_cast<ChangingInput*>(cookie)->fd_, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
  }

  int fd_;
  std::function<void()> change_;
  std::FILE* file_ = nullptr;
  bool changed_ = false;
};

std::string Lines(const std::vector<std::string>& words) {
  std::string lines;
  for (const std::string& w : words) lines += w + '\n';
  return lines;
}

void RunTable(bool slow) {
  // Its own folder, so that the two tables and other runs can go side by side.
  const fs::path root =
      fs::path(::testing::TempDir()) /
      ("lexmill_bad_inputs_" + std::string(slow ? "slow_" : "") + std::to_string(getpid()));
  for (const BadInput& bad : lexmill_bad_inputs::BadInputs())
    for (const char* jobs : {"1", "4"}) {
      if (bad.slow != slow) continue;
      SCOPED_TRACE(std::string(bad.name) + ", -j " + jobs);
      fs::remove_all(root);
      fs::create_directories(root);
      // The unprivileged reader must reach the files to be refused them.
      fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
      const Input in = bad.make(root);
      const Input good = lexmill_bad_inputs::GoodInput(root);

      std::unique_ptr<ChangingInput> changing;
      std::vector<std::string_view> args = {"-j", jobs, in.path, good.path};
      if (in.whileRead) {
        changing = std::make_unique<ChangingInput>(in.path, in.whileRead);
        ASSERT_NE(changing->file(), nullptr);
        args[2] = "-";
      }
      using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
      const File empty(std::tmpfile(), &std::fclose);
      const File out(std::tmpfile(), &std::fclose);
      const File err(std::tmpfile(), &std::fclose);
      int status = -1;
      const auto run = [&] {
        status = lexmill::cli::Run(args, changing ? changing->file() : empty.get(), out.get(),
                                   err.get());
      };
      // The jobs' pieces small enough that these files have many.
      if (jobs != std::string_view("1")) ::setenv("LEXMILL_RANGE_BYTES", "4096", 1);
      struct Unset {
        ~Unset() { ::unsetenv("LEXMILL_RANGE_BYTES"); }
      } unset;
      if (!in.unprivileged) {
        run();
      } else if (!lexmill_bad_inputs::AsUnprivileged(run)) {
        ::testing::Test::RecordProperty("skipped", std::string(bad.name) + ": no user nobody");
        continue;
      }
      EXPECT_EQ(status, in.error.empty() ? 0 : 1);
      EXPECT_EQ(Slurp(out.get()), Lines(in.words) + Lines(good.words));
      const std::string reason = in.cause != 0 ? std::string(": ") + std::strerror(in.cause) : "";
      EXPECT_EQ(Slurp(err.get()), in.error.empty() ? "" : "lexmill: " + in.error + reason + "\n");
      if (changing) {
        EXPECT_TRUE(changing->changed());
      }
    }
  fs::remove_all(root);
}

TEST(BadInputTest, ThroughTheCommand) {
  RunTable(false);
}

// ctest runs this one only with the label slow: it reads 5 GiB.
TEST(SlowBadInputTest, ThroughTheCommand) {
  RunTable(true);
}

}  // namespace
