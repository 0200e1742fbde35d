/*
 * Finds the places of one word by parsing the source a second time, then serves them as table rows
 * of key word in context. FindOccurrences collects byte spans in batches and turns failures into a
 * state in its result. TConcordanceModel holds such spans along with a reader for the source, and
 * LineOf reads a row's context when it is first asked for. Context that is drawn, copied or
 * exported comes from LineOf and its cache. That cache is keyed by row number alone, so a change
 * of spans, context or encoding has to clear it inside a model reset.
 */
#include "concordance.h"

#include <lexmill/error.h>

#include <algorithm>
#include <new>

#include "source_stream.h"

namespace wordlist {
namespace {

constexpr std::size_t kRecords = 4096;
constexpr std::size_t kTextBytes = std::size_t{64} * 1024;

// The context's control bytes as spaces, so that a line stays one line
// and its tabs keep to the columns.
QByteArray Flattened(QByteArray bytes) {
  for (char& c : bytes) {
    // Plain char may be signed: without the cast a byte such as 0xE9 would be negative, pass the
    // test below 0x20 and turn into a space. Bytes from 0x80 up stay as they are, so UTF-8
    // sequences survive.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return bytes;
}

// The last (`fromEnd`) or first `characters` characters of UTF-8 `bytes`.
QByteArray Characters(const QByteArray& bytes, int characters, bool fromEnd) {
  // Continuation bytes of UTF-8 have the form 10xxxxxx; any other byte counts as the start of a
  // character.
  const auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  int seen = 0;
  if (fromEnd) {
    for (qsizetype i = bytes.size(); i > 0; --i) {
      if (isLead(bytes[i - 1]) && ++seen == characters) return bytes.mid(i - 1);
    }
    return bytes;
  }
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    // The cut falls on the lead byte after the wanted characters, so the last of them keeps its
    // continuation bytes: for 2 characters, the third lead byte ends the text.
    if (isLead(bytes[i]) && seen++ == characters) return bytes.left(i);
  }
  return bytes;
}

}  // namespace

TOccurrences FindOccurrences(const TSource& source, const TConfigure& configure,
                             const std::string& word, const TCancellation& cancellation) {
  // Declared outside the try, so spans collected before a cancel or a failure are still returned;
  // the state tells whether the list is complete.
  TOccurrences found;
  try {
    // The watch outlives the parser, whose stream reports to it.
    std::atomic<std::int64_t> bytesRead = 0;
    TReadWatch watch{cancellation, bytesRead};
    lexmill::TLexmill parser;
    configure(parser);
    found.size = source.LoadInto(parser, watch);
    const auto records = std::make_unique<lexmill::WordRecord[]>(kRecords);
    const auto text = std::make_unique<char[]>(kTextBytes);
    // Both buffers are reused for the next batch, so a match is kept as its span and never as a
    // pointer into the text.
    for (std::size_t n;
         (n = parser.ReadSpans(records.get(), kRecords, text.get(), kTextBytes)) != 0;) {
      for (std::size_t i = 0; i < n; ++i) {
        const lexmill::WordRecord& r = records[i];
        if (r.length == word.size() &&
            word.compare(0, word.size(), text.get() + r.offset, r.length) == 0)
          found.spans.push_back(r.span);
      }
    }
  } catch (const ECancelled&) {
    // ECancelled is a std::exception too: were the general handler first, a cancel would be
    // reported as a failure.
    found.state = TListingEnd::kCancelled;
  } catch (const lexmill::Exception& error) {
    found.state = TListingEnd::kFailed;
    found.message = QString::fromLocal8Bit(error.what());
    found.systemError = error.SystemError();
  } catch (const std::bad_alloc&) {
    found.state = TListingEnd::kFailed;
    found.message = QStringLiteral("Out of memory");
  } catch (const std::exception& error) {
    found.state = TListingEnd::kFailed;
    found.message = QString::fromLocal8Bit(error.what());
  }
  return found;
}

TConcordanceModel::TConcordanceModel(QObject* parent) : QAbstractTableModel(parent) {}

void TConcordanceModel::SetOccurrences(std::string word, std::vector<lexmill::WordSpan> spans,
                                       std::unique_ptr<TSourceBytes> bytes) {
  beginResetModel();
  word_ = std::move(word);
  spans_ = std::move(spans);
  bytes_ = std::move(bytes);
  lines_.clear();
  endResetModel();
}

void TConcordanceModel::Clear() {
  SetOccurrences({}, {}, nullptr);
}

void TConcordanceModel::SetContext(int characters) {
  if (characters == context_) return;
  beginResetModel();
  context_ = characters;
  lines_.clear();
  endResetModel();
}

void TConcordanceModel::SetEncoding(TWordEncoding encoding) {
  if (encoding == encoding_) return;
  beginResetModel();
  encoding_ = encoding;
  // Context is measured in characters for UTF-8 and in bytes otherwise, so lines cut under the old
  // encoding cannot be reused.
  lines_.clear();
  endResetModel();
}

const TConcordanceModel::Line& TConcordanceModel::LineOf(int row) const {
  if (const Line* line = lines_.object(row)) return *line;
  auto line = std::make_unique<Line>();
  const lexmill::WordSpan span = spans_[static_cast<std::size_t>(row)];
  if (bytes_) {
    // A character of UTF-8 takes up to four bytes.
    const std::int64_t room = encoding_ == TWordEncoding::kUtf8 ? 4 * context_ : context_;
    // Near the start of the source there is less context than asked for: a span at 100 with room
    // for 160 is read from 0, and 100 bytes stand on its left.
    const std::int64_t from = std::max<std::int64_t>(0, span.start - room);
    line->left = Flattened(bytes_->Read(from, span.start - from));
    line->key = Flattened(bytes_->Read(span.start, std::min(span.end - span.start, kMostKeyBytes)));
    line->right = Flattened(bytes_->Read(span.end, room));
    // For 40 characters 160 bytes are read, which may begin inside a character. In valid UTF-8 at
    // most three stray bytes then lead the text and the other 157 still hold 40 whole characters,
    // so counting back from the word drops the broken one.
    if (encoding_ == TWordEncoding::kUtf8) {
      line->left = Characters(line->left, context_, true);
      line->right = Characters(line->right, context_, false);
    }
  } else {
    line->key = QByteArray::fromStdString(word_);
  }
  // The cache owns the line from here on and may drop it when a later row is inserted, so a caller
  // must be done with the reference before it asks for another row.
  const Line* kept = line.get();
  lines_.insert(row, line.release());
  return *kept;
}

QByteArray TConcordanceModel::LineBytes(int first, int count) const {
  QByteArray lines;
  for (int row = first; row < first + count; ++row) {
    const lexmill::WordSpan span = spans_[static_cast<std::size_t>(row)];
    const Line& line = LineOf(row);
    // Flattened has removed tabs and line feeds from the three texts, so the separators here are
    // the only ones and a row always has five fields.
    lines += QByteArray::number(static_cast<qlonglong>(span.start)) + '\t' +
             QByteArray::number(static_cast<qlonglong>(span.end)) + '\t' + line.left + '\t' +
             line.key + '\t' + line.right + '\n';
  }
  return lines;
}

QString TConcordanceModel::CopyText(int row) const {
  const Line& line = LineOf(row);
  const QByteArray text = line.left + line.key + line.right;
  return WordText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                  encoding_);
}

std::optional<std::string> TConcordanceModel::WordAt(int row) const {
  if (row < 0 || row >= LineCount()) return std::nullopt;
  return word_;
}

int TConcordanceModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : LineCount();
}

int TConcordanceModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TConcordanceModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= LineCount()) return {};
  if (role == Qt::TextAlignmentRole) {
    switch (index.column()) {
      case kOffset:
      case kLeft:
        // Text before the word is set against its right edge and text after it against the left,
        // so both sides meet the centred word.
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      case kWord:
        return QVariant(Qt::AlignHCenter | Qt::AlignVCenter);
      default:
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  if (role != Qt::DisplayRole) return {};
  // Answered from the span alone, so offsets show even when the source cannot be read.
  if (index.column() == kOffset)
    return QString::number(spans_[static_cast<std::size_t>(index.row())].start);
  try {
    const Line& line = LineOf(index.row());
    const QByteArray& bytes = index.column() == kLeft   ? line.left
                              : index.column() == kWord ? line.key
                                                        : line.right;
    return WordText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                    encoding_);
  } catch (const std::exception&) {
    // A source that cannot be read now shows no context; the lines are
    // still there to be counted and plotted.
    return index.column() == kWord ? QString::fromStdString(word_) : QString();
  }
}

QVariant TConcordanceModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kOffset:
      return tr("Offset");
    case kLeft:
      return tr("Before");
    case kWord:
      return tr("Word");
    case kRight:
      return tr("After");
    default:
      return {};
  }
}

}  // namespace wordlist
