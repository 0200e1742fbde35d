// TSource: what a listing reads, a file or a typed text, and how it is
// named on the screen. Loaded into a parser on the listing's thread.
#ifndef WORDLIST_SOURCE_H_
#define WORDLIST_SOURCE_H_

#include <QByteArray>
#include <QString>

#include <lexmill/lexmill.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cancellation.h"
#include "source_stream.h"

namespace wordlist {

class TSource {
 public:
  using StreamMaker =
      std::function<std::unique_ptr<lexmill::TStream>(const TCancellation& cancellation)>;

  // The file named by `fileName`, the bytes the system names it by.
  static TSource File(QByteArray fileName);
  // Text typed in the dialog, loaded as a short string (LoadString) or as
  // a NUL-terminated text (LoadPChar).
  static TSource Typed(std::string text, bool asString);
  // A stream that `make` opens on the listing's thread, shown as `name`:
  // for a source that no button offers.
  static TSource Stream(QString name, StreamMaker make);

  bool IsFile() const { return kind_ == Kind::kFile; }
  bool IsTyped() const { return kind_ == Kind::kString || kind_ == Kind::kPChar; }
  const QByteArray& FileName() const { return fileName_; }
  // The typed text's bytes, and those of them the parser reads: a short
  // string's first 255, a NUL-terminated text's up to its NUL.
  const std::string& Text() const { return text_; }
  std::string_view LoadedText() const;
  // How the caption names it: the file's name, or "typed text".
  QString DisplayName() const;

  // Loads the source into `parser`, with every read of a file or stream
  // watched by `watch`. Returns the size of the source, -1 when it is not
  // known. Throws what the load throws.
  std::int64_t LoadInto(lexmill::TLexmill& parser, TReadWatch& watch) const;
  // A fresh stream of the file's or the stream's bytes, from their start,
  // as LoadInto reads them; for a second pass over them.
  std::unique_ptr<lexmill::TStream> Open(const TCancellation& cancellation) const;

 private:
  enum class Kind { kFile, kString, kPChar, kStream };
  Kind kind_ = Kind::kString;
  QByteArray fileName_;
  std::string text_;
  QString name_;
  StreamMaker make_;
};

// Random access to a source's bytes: the lines of a concordance, the
// length of a word cut short.
class TSourceBytes {
 public:
  virtual ~TSourceBytes() = default;
  // Up to `count` bytes from `offset` on; fewer at the end. Throws
  // lexmill::EReadError.
  virtual QByteArray Read(std::int64_t offset, std::int64_t count) const = 0;

  // The bytes of `source` as it is now; nothing for a source that cannot
  // be read again (a FIFO, a terminal, a stream). Throws
  // lexmill::EFOpenError.
  static std::unique_ptr<TSourceBytes> Of(const TSource& source);
};

// Whether `source` can be read a second time, as a concordance reads it:
// a typed text or a stream can, a file only when it is a regular file
// (not a FIFO, a terminal or a device, whose bytes are gone once read).
bool CanReadAgain(const TSource& source);

}  // namespace wordlist

#endif  // WORDLIST_SOURCE_H_
