#include "source.h"

#include <QCoreApplication>
#include <QFile>

#include <utility>

namespace wordlist {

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

std::string_view TSource::LoadedText() const {
  const std::string_view text = text_;
  if (kind_ == Kind::kPChar) return text.substr(0, text.find('\0'));
  return text.substr(0, lexmill::ShortString::kCapacity);
}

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
  const std::int64_t size = stream->Size();
  parser.LoadStream(std::move(stream));
  return size;
}

}  // namespace wordlist
