/*
 * Turns two numbers, the scroll bar's value (the row on top) and one shared row height, into
 * whatever the view draws, hits, selects or scrolls to. Changes of model, rows, font, item height
 * or header end in updateGeometries, which sets the scroll range that the other methods then read
 * back through TopRow. Pixels become rows in RowAt, and rows become pixels in visualRect, with
 * 64-bit sums because a row number times the height can pass an int. With a header, its sections
 * decide where columns lie, and its sort indicator drives the model's sort.
 */
#include "row_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace wordlist {

TRowView::TRowView(QWidget* parent) : QAbstractItemView(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Rows are as wide as the view: there is never anything to the right.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ApplyRowHeight();
}

void TRowView::setModel(QAbstractItemModel* model) {
  QAbstractItemView::setModel(model);
  // The header holds its own model pointer, so it has to follow the view's; the sort connection
  // asks for model() at each click and needs no renewal.
  if (header_ != nullptr) header_->setModel(model);
}

void TRowView::SetHeaderShown(bool shown) {
  if (shown == (header_ != nullptr)) return;
  if (!shown) {
    // Deleting the header drops its connections too; the margins then go back to zero so that the
    // rows get its strip.
    delete header_;
    header_ = nullptr;
    setViewportMargins(0, 0, 0, 0);
    return;
  }
  header_ = new QHeaderView(Qt::Horizontal, this);
  header_->setSectionsClickable(true);
  header_->setSortIndicatorShown(true);
  header_->setStretchLastSection(true);
  header_->setHighlightSections(false);
  header_->setModel(model());
  connect(header_, &QHeaderView::sortIndicatorChanged, this,
          [this](int column, Qt::SortOrder order) {
            if (model() != nullptr) model()->sort(column, order);
          });
  connect(header_, &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));
  connect(header_, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
  // A child made after its parent is on the screen stays hidden until it is shown.
  header_->show();
  updateGeometries();
}

void TRowView::SetItemHeight(int pixels) {
  itemHeight_ = pixels;
  ApplyRowHeight();
}

QList<int> TRowView::SelectedRows() const {
  QList<int> rows;
  if (selectionModel() == nullptr) return rows;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows << row;
  }
  // The selection's ranges come in no set order and may share rows, so the rows are sorted first:
  // unique drops only neighbours that are equal.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

QRect TRowView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model()) return {};
  // Rows far above or below the viewport would overflow an int's pixels;
  // they are placed just outside it, which is all a caller can tell.
  const std::int64_t y = (std::int64_t{index.row()} - TopRow()) * rowHeight_;
  // With rows 16 pixels high, a viewport of 400 and row 100 on top, row 103 lies at 48; row 0, at
  // -1600, is put at -16 and ends just above the viewport; row 1000, at 14400, is put at 401.
  const auto top = static_cast<int>(
      std::clamp<std::int64_t>(y, -rowHeight_, std::int64_t{viewport()->height()} + 1));
  const auto [left, width] = ColumnSpan(index.column());
  return {left, top, width, rowHeight_};
}

void TRowView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  const int row = index.row();
  const int page = PageRows();
  const int top = TopRow();
  int newTop = top;
  switch (hint) {
    case PositionAtTop:
      newTop = row;
      break;
    case PositionAtBottom:
      newTop = row - page + 1;
      break;
    case PositionAtCenter:
      newTop = row - page / 2;
      break;
    case EnsureVisible:
      // A page counts whole rows only, so a row cut off by the lower edge is scrolled in. With row
      // 20 on top and a page of 10, row 29 moves nothing, while row 35 makes 26 the top row.
      if (row < top) newTop = row;
      if (row >= top + page) newTop = row - page + 1;
      break;
  }
  // The target may be negative or past the last page here; setValue holds it to the bar's range.
  verticalScrollBar()->setValue(newTop);
}

QModelIndex TRowView::indexAt(const QPoint& point) const {
  if (model() == nullptr || point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
    return {};
  const std::int64_t row = RowAt(point.y());
  if (row >= Rows()) return {};
  int column = 0;
  // The header answers -1 for a point past its last section, which counts as column 0.
  if (header_ != nullptr) column = std::max(0, header_->logicalIndexAt(point.x()));
  return model()->index(static_cast<int>(row), column);
}

void TRowView::reset() {
  QAbstractItemView::reset();
  // The new contents may have another number of rows, so the scroll range is worked out again
  // before the repaint.
  updateGeometries();
  viewport()->update();
}

QModelIndex TRowView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers /*modifiers*/) {
  const int rows = Rows();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  // Without a current row the count starts at -1, so that MoveDown lands on row 0; MoveUp gives
  // -2, which the clamp below brings to 0 as well.
  const int row = current.isValid() ? current.row() : -1;
  int target = row;
  switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
      target = row - 1;
      break;
    case MoveDown:
    case MoveNext:
      target = row + 1;
      break;
    case MovePageUp:
      // One row less than a page, so that a row of the old page stays in sight: a page of 10 moves
      // by 9. A page of one row still moves by 1.
      target = row - std::max(1, PageRows() - 1);
      break;
    case MovePageDown:
      target = row + std::max(1, PageRows() - 1);
      break;
    case MoveHome:
      target = 0;
      break;
    case MoveEnd:
      target = rows - 1;
      break;
    case MoveLeft:
    case MoveRight:
      return current;
  }
  return model()->index(std::clamp(target, 0, rows - 1), current.isValid() ? current.column() : 0);
}

int TRowView::horizontalOffset() const {
  return 0;
}

int TRowView::verticalOffset() const {
  const std::int64_t pixels = std::int64_t{TopRow()} * rowHeight_;
  // Held at the largest int: at 16 pixels a row, the product passes it from about row 134 million
  // on.
  return static_cast<int>(std::min<std::int64_t>(pixels, std::numeric_limits<int>::max()));
}

bool TRowView::isIndexHidden(const QModelIndex& /*index*/) const {
  return false;
}

void TRowView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  // The rows the rectangle touches, whole; none when it lies past the
  // last row.
  const QRect area = rect.normalized();
  const std::int64_t first = std::max<std::int64_t>(RowAt(area.top()), 0);
  const std::int64_t last = std::min<std::int64_t>(RowAt(area.bottom()), Rows() - 1);
  QItemSelection selection;
  if (first <= last) {
    selection.select(model()->index(static_cast<int>(first), 0),
                     model()->index(static_cast<int>(last), Columns() - 1));
  }
  // An empty selection is passed on too, since the command may still clear what was selected
  // before.
  selectionModel()->select(selection, command);
}

QRegion TRowView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int top = TopRow();
  // Includes the row that the lower edge cuts: 100 pixels at 16 a row give top + 6, the seventh
  // row, of which 4 pixels show. Clipping each range to these rows also keeps the pixel products
  // small.
  const int bottom = top + viewport()->height() / rowHeight_;
  for (const QItemSelectionRange& range : selection) {
    const int first = std::max(range.top(), top);
    const int last = std::min(range.bottom(), bottom);
    if (first > last) continue;
    region +=
        QRect(0, (first - top) * rowHeight_, viewport()->width(), (last - first + 1) * rowHeight_);
  }
  return region;
}

void TRowView::updateGeometries() {
  if (header_ != nullptr) {
    const int height = header_->sizeHint().height();
    // The margin comes first: it moves the viewport down, the header is placed in the strip above
    // it, and PageRows then measures the height that is left.
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - height, area.width(), height);
  }
  const int page = PageRows();
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(1);
  bar->setPageStep(page);
  // The last value puts the last row at the foot of the page: 1000 rows with a page of 25 scroll
  // from 0 to 975.
  bar->setRange(0, std::max(0, Rows() - page));
  QAbstractItemView::updateGeometries();
}

void TRowView::scrollContentsBy(int /*dx*/, int /*dy*/) {
  // The scroll bar counts rows, not pixels; a page of rows is soon drawn.
  viewport()->update();
}

void TRowView::paintEvent(QPaintEvent* event) {
  if (model() == nullptr) return;
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QStyle::State state = option.state;
  const QModelIndex current = currentIndex();
  const QRect area = event->rect();
  // Only rows that the exposed area touches are visited, so the cost of a repaint does not grow
  // with the model.
  const std::int64_t first = std::max<std::int64_t>(RowAt(area.top()), 0);
  const std::int64_t last = std::min<std::int64_t>(RowAt(area.bottom()), Rows() - 1);
  const int columns = Columns();
  const QColor markColour = palette().color(QPalette::PlaceholderText);
  for (auto row = static_cast<int>(first); row <= last; ++row) {
    const bool selected = selectionModel()->isRowSelected(row, QModelIndex());
    for (int column = 0; column < columns; ++column) {
      const QModelIndex index = model()->index(row, column);
      option.rect = visualRect(index);
      if (option.rect.width() <= 0) continue;
      // One option serves all cells, so its state starts afresh in each; otherwise the selected or
      // focus flag would carry over to the next cell.
      option.state = state;
      // Text that keeps to the right, as context before a word, loses
      // its left end when it does not fit.
      const QVariant alignment = index.data(Qt::TextAlignmentRole);
      option.textElideMode = alignment.isValid() && (alignment.toInt() & Qt::AlignRight) != 0
                                 ? Qt::ElideLeft
                                 : textElideMode();
      if (selected) option.state |= QStyle::State_Selected;
      if (row == current.row() && column == 0 && hasFocus()) option.state |= QStyle::State_HasFocus;
      itemDelegate()->paint(&painter, option, index);
      const QVariant mark = index.data(kMarkRole);
      if (!mark.isValid()) continue;
      // After the text, where the delegate left it: the text's own width
      // from the cell's left, past the margin the style gives it.
      const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
      const int textWidth = option.fontMetrics.horizontalAdvance(index.data().toString());
      // With a margin of 3 and text 40 pixels wide, the mark starts 43 pixels from the cell's left
      // edge.
      QRect markRect = option.rect.adjusted(margin + textWidth, 0, 0, 0);
      painter.setPen(selected ? palette().color(QPalette::HighlightedText) : markColour);
      painter.drawText(markRect, Qt::AlignLeft | Qt::AlignVCenter, mark.toString());
    }
  }
}

void TRowView::changeEvent(QEvent* event) {
  // Row height depends on the font's line height, so a new font means a new height, page and
  // scroll range.
  if (event->type() == QEvent::FontChange) ApplyRowHeight();
  QAbstractItemView::changeEvent(event);
}

void TRowView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      currentIndex().isValid()) {
    // Enter on a current row stops here and does not reach the base class; without a current row
    // it is handled there as usual.
    emit chosen(currentIndex());
    event->accept();
    return;
  }
  QAbstractItemView::keyPressEvent(event);
}

void TRowView::mouseDoubleClickEvent(QMouseEvent* event) {
  QAbstractItemView::mouseDoubleClickEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && index.isValid()) emit chosen(index);
}

void TRowView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  // More rows lengthen the scroll range, without which the new ones could not be reached.
  updateGeometries();
  viewport()->update();
}

int TRowView::Rows() const {
  return model() == nullptr ? 0 : model()->rowCount();
}

int TRowView::Columns() const {
  // At least one column while there is a model, so that Columns() - 1 in setSelection is a column
  // number even if the model reports none.
  return model() == nullptr ? 0 : std::max(1, model()->columnCount());
}

int TRowView::TopRow() const {
  return verticalScrollBar()->value();
}

int TRowView::PageRows() const {
  // A page of 0 would make scrollTo take the top row itself for one below the page and scroll it
  // out of sight.
  return std::max(1, viewport()->height() / rowHeight_);
}

// At 16 pixels a row, y of -1 to -16 gives the row just above the top one and -17 the one before;
// plain division would round -1 to 0 and name the top row. The result may be negative or past the
// end, so callers check it against Rows().
std::int64_t TRowView::RowAt(int y) const {
  // Rounded down, also above the viewport.
  const std::int64_t offset = y >= 0 ? y / rowHeight_ : -1 - (-1 - std::int64_t{y}) / rowHeight_;
  return TopRow() + offset;
}

std::pair<int, int> TRowView::ColumnSpan(int column) const {
  // A single column takes the whole width, whatever size its section has.
  if (header_ == nullptr || Columns() == 1) return {0, viewport()->width()};
  return {header_->sectionViewportPosition(column), header_->sectionSize(column)};
}

void TRowView::ApplyRowHeight() {
  // The height must stay above zero, as PageRows and RowAt divide by it. An item height of 16
  // under a font 22 pixels high gives rows of 22. It is set before updateGeometries, which derives
  // the page from it.
  rowHeight_ = std::max(itemHeight_, fontMetrics().height());
  updateGeometries();
  viewport()->update();
}

}  // namespace wordlist
