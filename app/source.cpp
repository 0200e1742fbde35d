/*
 * Describes where a listing's text comes from and hands its bytes out in two ways. LoadInto feeds
 * a parser from start to end: typed text goes over directly, while files and streams pass through
 * Open and a TWatchedStream that counts and can stop the reads. TSourceBytes::Of gives access by
 * offset instead, from an open descriptor or a copy of the typed text.
 */
#include "source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include <lexmill/error.h>

#include <algorithm>
#include <cerrno>

#include <utility>

namespace wordlist {
namespace {

// Owns the descriptor and closes it, so a copy would close it twice. pread takes its offset as an
// argument and leaves the file position alone, so reads do not depend on one another.
class TFileBytes final : public TSourceBytes {
 public:
  TFileBytes(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  ~TFileBytes() override { close(fd_); }
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;

  QByteArray Read(std::int64_t offset, std::int64_t count) const override {
    QByteArray bytes(static_cast<qsizetype>(std::max<std::int64_t>(count, 0)), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          pread(fd_, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done),
                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw lexmill::EReadError(name_, errno);
      if (n == 0) break;
      done += n;
    }
    // Cuts off the uninitialized rest after an early end: 8 bytes asked for at offset 6 of a
    // 10-byte file give 4, then 0, and the result holds 4.
    bytes.truncate(done);
    return bytes;
  }

 private:
  std::string name_;
  int fd_;
};

class TTextBytes final : public TSourceBytes {
 public:
  explicit TTextBytes(QByteArray text) : text_(std::move(text)) {}
  QByteArray Read(std::int64_t offset, std::int64_t count) const override {
    return text_.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(count));
  }

 private:
  QByteArray text_;
};

}  // namespace

TSource TSource::File(QByteArray fileName) {
  TSource source;
  source.kind_ = Kind::kFile;
  source.fileName_ = std::move(fileName);
  return source;
}

TSource TSource::Typed(std::string text, bool asString) {
  TSource source;
  source.kind_ = asString ? Kind::kString : Kind::kPChar;
  source.text_ = std::move(text);
  return source;
}

TSource TSource::Stream(QString name, StreamMaker make) {
  TSource source;
  source.kind_ = Kind::kStream;
  source.name_ = std::move(name);
  source.make_ = std::move(make);
  return source;
}

QString TSource::DisplayName() const {
  switch (kind_) {
    case Kind::kFile:
      return QFile::decodeName(fileName_);
    case Kind::kStream:
      return name_;
    case Kind::kString:
    case Kind::kPChar:
      break;
  }
  return QCoreApplication::translate("wordlist::TSource", "typed text");
}

// The view points into text_ and lasts no longer than it. For "ab", NUL, "cd" a kPChar source
// gives 2 bytes and a kString source all 5; without a NUL, find returns npos and substr keeps the
// whole text.
std::string_view TSource::LoadedText() const {
  const std::string_view text = text_;
  if (kind_ == Kind::kPChar) return text.substr(0, text.find('\0'));
  return text.substr(0, lexmill::ShortString::kCapacity);
}

// A file stream keeps a reference to `cancellation`, which must outlive it.
std::unique_ptr<lexmill::TStream> TSource::Open(const TCancellation& cancellation) const {
  if (kind_ == Kind::kFile)
    return std::make_unique<TSourceFileStream>(fileName_.toStdString(), cancellation);
  if (kind_ == Kind::kStream) return make_(cancellation);
  return std::make_unique<lexmill::TMemoryStream>(text_);
}

std::int64_t TSource::LoadInto(lexmill::TLexmill& parser, TReadWatch& watch) const {
  switch (kind_) {
    case Kind::kString:
      parser.LoadString(text_);
      return static_cast<std::int64_t>(LoadedText().size());
    case Kind::kPChar:
      // The parser copies the text into its own buffer; the std::string is
      // the NUL-terminated copy handed over.
      parser.LoadPChar(text_.c_str());
      return static_cast<std::int64_t>(LoadedText().size());
    case Kind::kFile:
    case Kind::kStream:
      break;
  }
  auto stream = std::make_unique<TWatchedStream>(Open(watch.cancellation), watch);
  // The size is taken before the move, which leaves `stream` null.
  const std::int64_t size = stream->Size();
  parser.LoadStream(std::move(stream));
  return size;
}

// A stream counts as readable again because Open calls make_ anew, though TSourceBytes::Of returns
// nullptr for it. A failed stat gives false.
bool CanReadAgain(const TSource& source) {
  if (!source.IsFile()) return true;
  struct stat status {};
  return stat(source.FileName().constData(), &status) == 0 && S_ISREG(status.st_mode);
}

std::unique_ptr<TSourceBytes> TSourceBytes::Of(const TSource& source) {
  if (source.IsTyped()) {
    const std::string_view text = source.LoadedText();
    return std::make_unique<TTextBytes>(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  }
  if (!source.IsFile()) return nullptr;
  const std::string name = source.FileName().toStdString();
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The kind is then checked on the
  // descriptor, so the answer holds for the very file that was opened.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw lexmill::EFOpenError(name, errno);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    // No TFileBytes owns the descriptor yet, so it is closed by hand.
    close(fd);
    return nullptr;
  }
  return std::make_unique<TFileBytes>(name, fd);
}

}  // namespace wordlist
