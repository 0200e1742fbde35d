// The entries of the word list: every word listed, in one compact store
// (TWordStore), the few that the parser cut short beside them, and the
// rows that the filter lets through.
//
// While redraw is suspended, appended entries are held back from the view
// and announced together at Flush or when it resumes, so that the view
// lays out and repaints a few times a listing, not once a word.
#ifndef WORDLIST_LIST_BOX_MODEL_H_
#define WORDLIST_LIST_BOX_MODEL_H_

#include <QAbstractListModel>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lines_model.h"
#include "listing.h"
#include "word_filter.h"
#include "word_store.h"
#include "word_text.h"

namespace wordlist {

class TListBoxModel final : public QAbstractListModel, public TLinesModel {
  Q_OBJECT

 public:
  explicit TListBoxModel(QObject* parent = nullptr);

  // Appends `entry` (raw bytes). Throws EOutOfResources ("Unable to insert
  // a line") when it cannot be stored: memory ran out or the count would
  // pass the most entries allowed. The entries stay as they were.
  void Add(std::string_view entry);
  // Appends the words of `batch`; throws as Add does, with the words that
  // found room appended.
  void Append(const TWordBatch& batch);
  // Removes every entry and gives back their memory; the view is told at
  // once, also while redraw is suspended.
  void Clear();
  // Every entry, also those not yet shown and those the filter holds back.
  int Count() const { return store_.Count(); }
  std::string_view Item(int index) const { return store_.Item(index); }
  // The `count` entries from `first` on, each followed by a line feed, as
  // the bytes they are: what a list of words looks like in a text file.
  QByteArray Lines(int first, int count) const { return store_.Lines(first, count); }

  // The rows shown: the entries the filter lets through, and the entry
  // each row shows.
  int Rows() const { return shown_; }
  int EntryOf(int row) const { return filter_.All() ? row : rows_[static_cast<std::size_t>(row)]; }
  // The `count` rows from `first` on, as Lines gives entries.
  QByteArray RowLines(int first, int count) const;

  // Shows only the entries `filter` lets through, those held back too.
  void SetFilter(TWordFilter filter);
  const TWordFilter& Filter() const { return filter_; }
  void SetEncoding(TWordEncoding encoding);

  // Suspending nests: rows are announced at Flush, and when the outermost
  // suspension ends.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  void Flush() { Announce(); }

  // The most entries the store takes; by default, and at most, what a Qt
  // model can index.
  void SetMaxCount(int count);
  // The length in the text of the cut word at `index`, 0 for a word that
  // was not cut.
  std::int64_t TextLengthOf(int index) const;

  // Memory that the store holds, the entries' own bytes included.
  std::size_t StoreBytes() const;

  int LineCount() const override { return Rows(); }
  QByteArray LineBytes(int first, int count) const override { return RowLines(first, count); }
  QString CopyText(int row) const override;
  std::optional<std::string> WordAt(int row) const override;

  // Rows are looked up by the million; the base class would ask
  // rowCount() and columnCount() each time.
  QModelIndex index(int row, int column = 0,
                    const QModelIndex& parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  void Announce();

  TWordStore store_;
  std::vector<TCutWord> cuts_;  // by index, ascending
  TWordFilter filter_;
  std::vector<int> rows_;  // while filtered: the entries shown, of the first filtered_
  int filtered_ = 0;
  int shown_ = 0;  // rows the view has been told about
  int updating_ = 0;
  int maxCount_;
  TWordEncoding encoding_ = TWordEncoding::kLatin1;
};

}  // namespace wordlist

#endif  // WORDLIST_LIST_BOX_MODEL_H_
