// What the command reads besides the files the engine opens itself:
// standard input, files as their bytes arrive, and common-word lists.
#ifndef LEXMILL_TOOLS_INPUT_H_
#define LEXMILL_TOOLS_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "lexmill/stream.h"
#include "lexmill/string_list.h"
#include "output.h"

namespace lexmill::cli {

// An open file read from where it stands to its next end of file, and not
// past it even at a terminal, where more may follow for the next reader
// (each "-" source ends at its own Ctrl-D). With `flushFirst`, each read
// first writes out the words waiting there, and returns whatever has
// arrived instead of waiting for a whole block (--line-buffered).
class InputStream final : public TStream {
 public:
  // `file` stays open; `name` is used in messages.
  InputStream(std::FILE* file, std::string name, Output* flushFirst);
  // Opens `path`, and closes it at the end. Throws EFOpenError.
  static std::unique_ptr<InputStream> Open(const std::string& path, Output* flushFirst);

  std::int64_t Size() const override { return size_; }
  std::size_t Read(void* buffer, std::size_t count) override;

 private:
  using FileOwner = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
  InputStream(FileOwner owned, std::FILE* file, std::string name, Output* flushFirst);

  std::size_t ReadArrived(void* buffer, std::size_t count);

  FileOwner owned_;  // empty for a file that stays open
  std::FILE* file_;
  std::string name_;
  Output* flushFirst_;
  // The block reads, through stdio; none with flushFirst, whose reads go
  // to the descriptor, behind stdio's back, so that stdio must never have
  // taken any bytes ahead.
  std::optional<TFileStream> blocks_;
  std::int64_t size_ = -1;
  bool ended_ = false;
};

// Adds the words of a common-word list to `words`: one a line, with LF or
// CRLF line ends, the last line's end optional, and a UTF-8 byte order mark
// at the start skipped. Throws as `stream` does.
void AppendWordList(TStream& stream, TStringList& words);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_INPUT_H_
