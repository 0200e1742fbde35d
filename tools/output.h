// Standard output, and the pipe behind it.
#ifndef LEXMILL_TOOLS_OUTPUT_H_
#define LEXMILL_TOOLS_OUTPUT_H_

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

namespace lexmill::cli {

// The bytes of an output block, and of a widened pipe. A write of a block
// fills the pipe once, where a quarter of it at a time kept the writer
// and the reader waking each other four times as often: --offsets into
// cat took a tenth longer. Blocks of 2 and 4 MiB, which overfill the
// pipe, were slower again.
inline constexpr std::size_t kOutputBlockBytes = std::size_t{1} << 20;

// Collects output in a large block so that a word costs a copy, not a
// call. After a failed write it takes everything and writes nothing.
class Output {
 public:
  explicit Output(std::FILE* file);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // `text` is a line or a piece of one: far shorter than the block.
  void Append(std::string_view text);
  // `text` of any length, as Append would take it in pieces.
  void Write(std::string_view text);
  void Line(std::string_view text) {
    Append(text);
    Append("\n");
  }

  // Room for a writer such as the engine, at least `least` bytes (below
  // the block's size), of which Commit takes what it wrote.
  char* Room(std::size_t least, std::size_t& size);
  void Commit(std::size_t bytes) { used_ += bytes; }

  // False once a write has failed.
  bool Flush();

  bool Failed() const { return !ok_; }
  // The errno of the failed write; EPIPE when the reader has gone.
  int Error() const { return error_; }

  // Called before each write to the file: a progress bar on the same
  // terminal clears its line, so that no word lands on it.
  void BeforeWrite(std::function<void()> clear) { beforeWrite_ = std::move(clear); }

 private:
  void Fail();
  bool Put(std::string_view bytes);

  std::FILE* file_;
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  bool ok_ = true;
  int error_ = 0;
  std::function<void()> beforeWrite_;
};

// A pipe holds 64 KiB by default: the reader is woken for every sixteenth
// of an output block. Where the system allows (1 MiB is Linux's default
// limit for an unprivileged process), it holds a whole block.
void WidenPipe(std::FILE* file);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_OUTPUT_H_
