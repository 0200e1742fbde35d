#include "list_box.h"

#include <QEvent>

#include <algorithm>

namespace wordlist {

TListBox::TListBox(QWidget* parent) : QListView(parent), model_(new TListBoxModel(this)) {
  // Every row is as high as the first: the view never asks the other
  // millions for their size.
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setModel(model_);
  ApplyItemHeight();
}

void TListBox::SetItemHeight(int pixels) {
  itemHeight_ = pixels;
  ApplyItemHeight();
}

void TListBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) ApplyItemHeight();
  QListView::changeEvent(event);
}

void TListBox::ApplyItemHeight() {
  model_->SetItemHeight(std::max(itemHeight_, fontMetrics().height()));
  // The view keeps the first row's size until it lays the rows out anew.
  scheduleDelayedItemsLayout();
}

}  // namespace wordlist
