#include "list_box.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace wordlist {

TListBox::TListBox(QWidget* parent) : QAbstractItemView(parent), model_(new TListBoxModel(this)) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Rows are as wide as the list: there is never anything to the right.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setModel(model_);
  ApplyRowHeight();
}

void TListBox::SetItemHeight(int pixels) {
  itemHeight_ = pixels;
  ApplyRowHeight();
}

QRect TListBox::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model_) return {};
  // Rows far above or below the viewport would overflow an int's pixels;
  // they are placed just outside it, which is all a caller can tell.
  const std::int64_t y = (std::int64_t{index.row()} - TopRow()) * rowHeight_;
  const auto top = static_cast<int>(
      std::clamp<std::int64_t>(y, -rowHeight_, std::int64_t{viewport()->height()} + 1));
  return {0, top, viewport()->width(), rowHeight_};
}

void TListBox::scrollTo(const QModelIndex& index, ScrollHint hint) {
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
      if (row < top) newTop = row;
      if (row >= top + page) newTop = row - page + 1;
      break;
  }
  verticalScrollBar()->setValue(newTop);
}

QModelIndex TListBox::indexAt(const QPoint& point) const {
  if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width()) return {};
  const std::int64_t row = RowAt(point.y());
  if (row >= Rows()) return {};
  return model_->index(static_cast<int>(row), 0);
}

void TListBox::reset() {
  QAbstractItemView::reset();
  updateGeometries();
  viewport()->update();
}

QModelIndex TListBox::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers /*modifiers*/) {
  const int rows = Rows();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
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
  return model_->index(std::clamp(target, 0, rows - 1), 0);
}

int TListBox::horizontalOffset() const {
  return 0;
}

int TListBox::verticalOffset() const {
  const std::int64_t pixels = std::int64_t{TopRow()} * rowHeight_;
  return static_cast<int>(std::min<std::int64_t>(pixels, std::numeric_limits<int>::max()));
}

bool TListBox::isIndexHidden(const QModelIndex& /*index*/) const {
  return false;
}

void TListBox::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  // The rows the rectangle touches; none when it lies past the last row.
  const QRect area = rect.normalized();
  const std::int64_t first = std::max<std::int64_t>(RowAt(area.top()), 0);
  const std::int64_t last = std::min<std::int64_t>(RowAt(area.bottom()), Rows() - 1);
  QItemSelection selection;
  if (first <= last) {
    selection.select(model_->index(static_cast<int>(first), 0),
                     model_->index(static_cast<int>(last), 0));
  }
  selectionModel()->select(selection, command);
}

QRegion TListBox::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int top = TopRow();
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

void TListBox::updateGeometries() {
  const int page = PageRows();
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(1);
  bar->setPageStep(page);
  bar->setRange(0, std::max(0, Rows() - page));
  QAbstractItemView::updateGeometries();
}

void TListBox::scrollContentsBy(int /*dx*/, int /*dy*/) {
  // The scroll bar counts rows, not pixels; a page of rows is soon drawn.
  viewport()->update();
}

void TListBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QStyle::State state = option.state;
  const QModelIndex current = currentIndex();
  const QRect area = event->rect();
  const std::int64_t first = std::max<std::int64_t>(RowAt(area.top()), 0);
  const std::int64_t last = std::min<std::int64_t>(RowAt(area.bottom()), Rows() - 1);
  for (auto row = static_cast<int>(first); row <= last; ++row) {
    const QModelIndex index = model_->index(row, 0);
    option.rect = visualRect(index);
    option.state = state;
    if (selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
    itemDelegate()->paint(&painter, option, index);
  }
}

void TListBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) ApplyRowHeight();
  QAbstractItemView::changeEvent(event);
}

void TListBox::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  updateGeometries();
  viewport()->update();
}

int TListBox::TopRow() const {
  return verticalScrollBar()->value();
}

int TListBox::PageRows() const {
  return std::max(1, viewport()->height() / rowHeight_);
}

std::int64_t TListBox::RowAt(int y) const {
  // Rounded down, also above the viewport.
  const std::int64_t offset = y >= 0 ? y / rowHeight_ : -1 - (-1 - std::int64_t{y}) / rowHeight_;
  return TopRow() + offset;
}

void TListBox::ApplyRowHeight() {
  rowHeight_ = std::max(itemHeight_, fontMetrics().height());
  updateGeometries();
  viewport()->update();
}

}  // namespace wordlist
