// The concordance of one word: every place it occurs in the source, found
// again from the words' spans (ReadSpans) on a worker thread, and shown a
// line each as key word in context, the lines read from the source only
// as they are drawn.
//
//   auto found = FindOccurrences(source, configure, "webster", cancellation);
//   TConcordanceModel model;
//   model.SetOccurrences(source, word, std::move(found.spans), found.size);
#ifndef WORDLIST_CONCORDANCE_H_
#define WORDLIST_CONCORDANCE_H_

#include <QAbstractTableModel>
#include <QByteArray>
#include <QCache>
#include <QString>

#include <lexmill/lexmill.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cancellation.h"
#include "lines_model.h"
#include "listing.h"
#include "source.h"
#include "word_text.h"

namespace wordlist {

// What FindOccurrences found.
struct TOccurrences {
  std::string word;
  std::vector<lexmill::WordSpan> spans;  // in source order
  std::int64_t size = -1;                // the source's size, -1 when not known
  TListingEnd::State state = TListingEnd::kDone;
  QString message;  // for kFailed
  int systemError = 0;
};

// Reads `source` again with a parser that `configure` sets up and keeps
// the spans of the words equal to `word`. Throws nothing; a failure or a
// cancel is told in the result.
TOccurrences FindOccurrences(const TSource& source, const TConfigure& configure,
                             const std::string& word, const TCancellation& cancellation);

class TConcordanceModel final : public QAbstractTableModel, public TLinesModel {
  Q_OBJECT

 public:
  enum Column { kOffset, kLeft, kWord, kRight, kColumns };
  // The most bytes of a word's own text shown; its span may be far longer.
  static constexpr std::int64_t kMostKeyBytes = 255;

  explicit TConcordanceModel(QObject* parent = nullptr);

  // Shows the occurrences `spans` of `word` in `bytes`; no bytes: the
  // lines show the word alone.
  void SetOccurrences(std::string word, std::vector<lexmill::WordSpan> spans,
                      std::unique_ptr<TSourceBytes> bytes);
  void Clear();
  // Characters of context either side of the word.
  void SetContext(int characters);
  int Context() const { return context_; }
  void SetEncoding(TWordEncoding encoding);

  const std::string& Word() const { return word_; }
  const std::vector<lexmill::WordSpan>& Spans() const { return spans_; }

  int LineCount() const override { return static_cast<int>(spans_.size()); }
  // START<TAB>END<TAB>LEFT<TAB>WORD<TAB>RIGHT lines, the context's control
  // bytes as spaces.
  QByteArray LineBytes(int first, int count) const override;
  QString CopyText(int row) const override;
  std::optional<std::string> WordAt(int row) const override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  struct Line {
    QByteArray left;
    QByteArray key;
    QByteArray right;
  };
  // The line of `row`, read from the source once and kept while it is
  // among the last few hundred drawn.
  const Line& LineOf(int row) const;

  std::string word_;
  std::vector<lexmill::WordSpan> spans_;
  std::unique_ptr<TSourceBytes> bytes_;
  int context_ = 40;
  TWordEncoding encoding_ = TWordEncoding::kLatin1;
  mutable QCache<int, Line> lines_{512};
};

}  // namespace wordlist

#endif  // WORDLIST_CONCORDANCE_H_
