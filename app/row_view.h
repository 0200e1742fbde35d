// TRowView: a view over a long list of rows, all one height and as wide as
// the view, in one or more columns under an optional header.
//
// The view finds any row by arithmetic and keeps nothing per row: Qt's
// QListView and QTableView keep a few ints for every row and visit each of
// them whenever rows are added, which for millions of words costs more
// than reading them. The view scrolls by whole rows, as a list box does.
// Columns share out the width as the header sizes them; a click on the
// header sorts the model by that column when the model sorts.
#ifndef WORDLIST_ROW_VIEW_H_
#define WORDLIST_ROW_VIEW_H_

#include <QAbstractItemView>

#include <cstdint>

class QHeaderView;

namespace wordlist {

class TRowView : public QAbstractItemView {
  Q_OBJECT

 public:
  // A text that a model gives for a cell to draw after its text, dimmed:
  // the mark of a word cut short, say.
  static constexpr int kMarkRole = Qt::UserRole + 100;

  explicit TRowView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;

  // A header over the columns, whose clicks sort; none by default.
  void SetHeaderShown(bool shown);
  QHeaderView* Header() const { return header_; }

  // Row height in pixels at 96 dpi; a taller desktop font gets its own
  // line height so that no text is clipped.
  void SetItemHeight(int pixels);
  int RowHeight() const { return rowHeight_; }
  // The rows selected, in ascending order.
  QList<int> SelectedRows() const;

  QRect visualRect(const QModelIndex& index) const override;

 signals:
  // The row at `index` was chosen: double-clicked, or Enter pressed on it
  // (whatever the style makes of a single click).
  void chosen(const QModelIndex& index);

 public:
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
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 protected slots:
  void rowsInserted(const QModelIndex& parent, int start, int end) override;

 private:
  int Rows() const;
  int Columns() const;
  int TopRow() const;
  // Rows that fit whole in the viewport, at least one.
  int PageRows() const;
  // The row at viewport height `y`, whether or not there is one.
  std::int64_t RowAt(int y) const;
  // The column's left edge and width in the viewport.
  std::pair<int, int> ColumnSpan(int column) const;
  void ApplyRowHeight();

  QHeaderView* header_ = nullptr;
  int itemHeight_ = 16;
  int rowHeight_ = 16;
};

}  // namespace wordlist

#endif  // WORDLIST_ROW_VIEW_H_
