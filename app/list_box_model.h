// The entries of a list box, stored compactly enough for millions of
// words: their bytes back to back in one buffer and, per entry, the low 32
// bits of its end offset: four bytes an entry, where a QStringList takes
// 24 for each QString and a heap block besides. The few entries at
// which the offsets pass a multiple of 4 GiB are kept aside, so that the
// store is not limited to 4 GiB of text.
//
// While redraw is suspended, appended entries are held back from the view
// and announced together when it resumes, so that the view lays out and
// repaints once per listing instead of once per word.
#ifndef WORDLIST_LIST_BOX_MODEL_H_
#define WORDLIST_LIST_BOX_MODEL_H_

#include <QAbstractListModel>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wordlist {

class TListBoxModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TListBoxModel(QObject* parent = nullptr);

  // Appends `entry` (raw bytes). Throws EOutOfResources ("Unable to insert
  // a line") when it cannot be stored: memory ran out or the count would
  // pass the most entries allowed. The entries stay as they were.
  void Add(std::string_view entry);
  // Removes every entry and gives back their memory; the view is told at
  // once, also while redraw is suspended.
  void Clear();
  int Count() const { return static_cast<int>(ends_.size()); }
  std::string_view Item(int index) const;
  // The `count` entries from `first` on, each followed by a line feed, as
  // the bytes they are: what a list of words looks like in a text file.
  QByteArray Lines(int first, int count) const;

  // Suspending nests: rows are announced when the outermost suspension
  // ends.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  // The most entries the store takes; by default, and at most, what a Qt
  // model can index.
  void SetMaxCount(int count);

  // Memory that the store holds, the entries' own bytes included.
  std::size_t StoreBytes() const;

  // Rows are looked up by the million; the base class would ask
  // rowCount() and columnCount() each time.
  QModelIndex index(int row, int column = 0,
                    const QModelIndex& parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::uint64_t EndOf(int index) const;
  void Announce();

  std::vector<char> bytes_;
  std::vector<std::uint32_t> ends_;  // low 32 bits of each entry's end offset
  std::vector<int> wraps_;           // entries whose end passed a further multiple of 4 GiB
  int shown_ = 0;                    // entries the view has been told about
  int updating_ = 0;
  int maxCount_;
};

}  // namespace wordlist

#endif  // WORDLIST_LIST_BOX_MODEL_H_
