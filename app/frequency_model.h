// The frequency view's rows: each distinct word of a listing with its
// count and its share of the words, the most frequent first as
// `lexmill --freq` gives them, or in the order a click on the header
// asks for, narrowed by the filter box.
//
// The words are counted on the listing's thread by the engine's
// FrequencyTable as they are listed, and come here once at the end as a
// TFrequencyList: the words in one TWordStore and their counts beside
// them, with no Qt object a word.
#ifndef WORDLIST_FREQUENCY_MODEL_H_
#define WORDLIST_FREQUENCY_MODEL_H_

#include <QAbstractTableModel>

#include <lexmill/frequency_table.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lines_model.h"
#include "word_filter.h"
#include "word_store.h"
#include "word_text.h"

namespace wordlist {

// The distinct words, the most frequent first and words of equal count in
// ascending byte order, and their counts.
struct TFrequencyList {
  TWordStore words;
  std::vector<std::uint64_t> counts;
  std::uint64_t total = 0;  // the words counted

  // Empties `table` into a list.
  static TFrequencyList From(lexmill::FrequencyTable& table);
};

class TFrequencyModel final : public QAbstractTableModel, public TLinesModel {
  Q_OBJECT

 public:
  enum Column { kCount, kShare, kWord, kColumns };

  explicit TFrequencyModel(QObject* parent = nullptr);

  // Shows `list`, in the order and through the filter already chosen;
  // none for no list (while a listing runs).
  void SetList(std::shared_ptr<const TFrequencyList> list);
  const TFrequencyList* List() const { return list_.get(); }
  void SetFilter(TWordFilter filter);
  void SetEncoding(TWordEncoding encoding);

  int Rows() const { return static_cast<int>(rows_.size()); }
  int Distinct() const { return list_ ? list_->words.Count() : 0; }
  // The entry that `row` shows.
  int EntryOf(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  int LineCount() const override { return Rows(); }
  // COUNT<TAB>WORD lines, as lexmill --freq writes them.
  QByteArray LineBytes(int first, int count) const override;
  QString CopyText(int row) const override;
  std::optional<std::string> WordAt(int row) const override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // By count (kCount, kShare) or by word; descending counts are the
  // list's own order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  // Puts the entries in the order asked for, then through the filter.
  void Arrange();

  std::shared_ptr<const TFrequencyList> list_;
  std::vector<int> rows_;
  TWordFilter filter_;
  int sortColumn_ = kCount;
  Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
  TWordEncoding encoding_ = TWordEncoding::kLatin1;
};

}  // namespace wordlist

#endif  // WORDLIST_FREQUENCY_MODEL_H_
