// TListBox: the list of words, a view over one compact store of entries.
//
// Rows are all one height and as wide as the list, so the view finds any
// row by arithmetic and keeps nothing per row: QListView would keep two
// ints for every row and visit each of them whenever rows are added,
// which for millions of words costs more than reading them. The list
// scrolls by whole rows, as a list box does.
#ifndef WORDLIST_LIST_BOX_H_
#define WORDLIST_LIST_BOX_H_

#include <QAbstractItemView>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "list_box_model.h"

namespace wordlist {

class TListBox final : public QAbstractItemView {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr);

  // Appends `entry` (raw bytes, shown one character a byte). Throws
  // EOutOfResources ("Unable to insert a line") when it cannot be added.
  void Add(std::string_view entry) { model_->Add(entry); }
  void Clear() { model_->Clear(); }
  // Every entry, also those not yet shown while redraw is suspended.
  int Count() const { return model_->Count(); }
  std::string_view Item(int index) const { return model_->Item(index); }
  // The `count` entries from `first` on, each followed by a line feed.
  QByteArray Lines(int first, int count) const { return model_->Lines(first, count); }

  // Between the two, appended entries reach the screen only at the end.
  // Suspensions nest.
  void BeginUpdate() { model_->BeginUpdate(); }
  void EndUpdate() { model_->EndUpdate(); }

  // Suspends redraw for its lifetime, so that an error that ends a listing
  // still resumes it.
  class UpdateLock {
   public:
    explicit UpdateLock(TListBox& box) : box_(box) { box_.BeginUpdate(); }
    ~UpdateLock() { box_.EndUpdate(); }
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

   private:
    TListBox& box_;
  };

  // How many entries the list takes before it refuses with "Unable to
  // insert a line"; by default what a Qt view can index.
  void SetMaxCount(int count) { model_->SetMaxCount(count); }
  // Row height in pixels at 96 dpi; a taller desktop font gets its own
  // line height so that no word is clipped.
  void SetItemHeight(int pixels);
  int RowHeight() const { return rowHeight_; }
  // Memory that the store of entries holds.
  std::size_t StoreBytes() const { return model_->StoreBytes(); }

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void reset() override;

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 protected slots:
  void rowsInserted(const QModelIndex& parent, int start, int end) override;

 private:
  int Rows() const { return model_->rowCount(); }
  int TopRow() const;
  // Rows that fit whole in the viewport, at least one.
  int PageRows() const;
  // The row at viewport height `y`, whether or not there is one.
  std::int64_t RowAt(int y) const;
  void ApplyRowHeight();

  TListBoxModel* model_;
  int itemHeight_ = 16;
  int rowHeight_ = 16;
};

}  // namespace wordlist

#endif  // WORDLIST_LIST_BOX_H_
