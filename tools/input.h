// What the command reads besides the byte ranges of files: standard
// input, streams read as their bytes arrive, bytes read ahead of the rest
// of a stream, and common-word lists.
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

// An open stdio file read from where it stands to its next end of file,
// and not past it even at a terminal, where more may follow for the next
// reader (each "-" source ends at its own Ctrl-D). With `flushFirst`, each
// read first writes out the words waiting there, and returns whatever has
// arrived instead of waiting for a whole block (--line-buffered).
class InputStream final : public TStream {
 public:
  // `file` stays open; `name` is used in messages.
  InputStream(std::FILE* file, std::string name, Output* flushFirst);

  std::int64_t Size() const override { return size_; }
  std::size_t Read(void* buffer, std::size_t count) override;

 private:
  std::size_t ReadArrived(void* buffer, std::size_t count);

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

// Another stream whose reads first write out the words waiting in
// `output` (--line-buffered): a file read through its open descriptor
// gives what has arrived already.
class FlushingStream final : public TStream {
 public:
  FlushingStream(std::unique_ptr<TStream> inner, Output& output)
      : inner_(std::move(inner)), output_(output) {}

  std::int64_t Size() const override { return inner_->Size(); }
  std::size_t Read(void* buffer, std::size_t count) override;

 private:
  std::unique_ptr<TStream> inner_;
  Output& output_;
};

// Bytes read ahead of a stream, then the rest of it.
class ReadAheadStream final : public TStream {
 public:
  ReadAheadStream(std::string ahead, std::unique_ptr<TStream> rest)
      : ahead_(std::move(ahead)), rest_(std::move(rest)) {}

  std::int64_t Size() const override { return -1; }
  std::size_t Read(void* buffer, std::size_t count) override;

 private:
  std::string ahead_;
  std::size_t taken_ = 0;  // of ahead_
  std::unique_ptr<TStream> rest_;
};

// Adds the words of a common-word list to `words`: one a line, with LF or
// CRLF line ends, the last line's end optional, and a UTF-8 byte order mark
// at the start skipped. An empty line, or one longer than any word, can
// never match one and is passed over. Reads a block at a time, holding at
// most one line of a word's length besides. Throws as `stream` does.
void AppendWordList(TStream& stream, TStringList& words);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_INPUT_H_
