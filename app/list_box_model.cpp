/*
 * Stores words at once but tells the view of them separately, in Announce, which Add and Append
 * run themselves unless updating_ is above zero. rowCount, index and data answer from shown_, not
 * Count(), so the view cannot reach entries held back. Under a filter, rows_ maps a row to its
 * entry and filtered_ is how many entries have been tried; without one, row and entry are the same
 * number.
 */
#include "list_box_model.h"

#include <QString>

#include <algorithm>
#include <limits>
#include <new>
#include <span>

#include "errors.h"
#include "row_view.h"

namespace wordlist {

TListBoxModel::TListBoxModel(QObject* parent)
    : QAbstractListModel(parent), maxCount_(std::numeric_limits<int>::max()) {}

void TListBoxModel::Add(std::string_view entry) {
  if (Count() >= maxCount_) throw EOutOfResources();
  try {
    store_.Append(entry);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
  if (updating_ == 0) Announce();
}

void TListBoxModel::Append(const TWordBatch& batch) {
  const int first = Count();
  const auto room = static_cast<std::size_t>(maxCount_ - first);
  const std::size_t taken = std::min(batch.Count(), room);
  try {
    store_.Append(batch.bytes.data(), std::span(batch.lengths.data(), taken));
    for (const TCutWord& cut : batch.cuts) {
      // Cuts ascend by index, so the first one past the words taken ends the loop. Adding `first`
      // turns a place in the batch into one in the store: with 100 entries before it, cut 4
      // becomes 104. cuts_ thus stays sorted for TextLengthOf.
      if (static_cast<std::size_t>(cut.index) >= taken) break;
      cuts_.push_back({first + cut.index, cut.textLength});
    }
  } catch (const std::bad_alloc&) {
    // The words may already be stored when it is cuts_ that finds no memory, so they are announced
    // before the throw.
    if (updating_ == 0) Announce();
    throw EOutOfResources();
  }
  if (updating_ == 0) Announce();
  if (taken < batch.Count()) throw EOutOfResources();
}

void TListBoxModel::Clear() {
  beginResetModel();
  store_.Clear();
  std::vector<TCutWord>().swap(cuts_);
  std::vector<int>().swap(rows_);
  filtered_ = 0;
  shown_ = 0;
  endResetModel();
}

QByteArray TListBoxModel::RowLines(int first, int count) const {
  if (filter_.All()) return store_.Lines(first, count);
  return store_.Lines(
      std::span(rows_).subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

void TListBoxModel::SetFilter(TWordFilter filter) {
  if (filter == filter_) return;
  beginResetModel();
  filter_ = std::move(filter);
  std::vector<int>().swap(rows_);
  filtered_ = 0;
  shown_ = 0;
  if (!filter_.All()) {
    filter_.Collect(store_, 0, rows_);
    filtered_ = Count();
  }
  // Entries held back by a suspension are counted here too, so the next Announce does not insert
  // them a second time.
  shown_ = filter_.All() ? Count() : static_cast<int>(rows_.size());
  endResetModel();
}

void TListBoxModel::SetEncoding(TWordEncoding encoding) {
  if (encoding == encoding_) return;
  encoding_ = encoding;
  if (shown_ > 0) emit dataChanged(index(0), index(shown_ - 1));
}

void TListBoxModel::EndUpdate() {
  // An EndUpdate without its BeginUpdate is ignored; a count below zero would keep later appends
  // from being announced.
  if (updating_ == 0) return;
  if (--updating_ == 0) Announce();
}

void TListBoxModel::SetMaxCount(int count) {
  maxCount_ = std::max(count, 0);
}

std::int64_t TListBoxModel::TextLengthOf(int index) const {
  // Finds the first cut at or after `index`, which may belong to another word: with cuts at 3 and
  // 9, asking for 5 lands on 9 and gives 0.
  const auto cut = std::lower_bound(cuts_.begin(), cuts_.end(), index,
                                    [](const TCutWord& c, int i) { return c.index < i; });
  return cut != cuts_.end() && cut->index == index ? cut->textLength : 0;
}

std::size_t TListBoxModel::StoreBytes() const {
  return store_.StoreBytes() + cuts_.capacity() * sizeof(TCutWord) + rows_.capacity() * sizeof(int);
}

QString TListBoxModel::CopyText(int row) const {
  return WordText(Item(EntryOf(row)), encoding_);
}

std::optional<std::string> TListBoxModel::WordAt(int row) const {
  if (row < 0 || row >= shown_) return std::nullopt;
  return std::string(Item(EntryOf(row)));
}

QModelIndex TListBoxModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || row >= shown_ || column != 0 || parent.isValid()) return {};
  return createIndex(row, 0);
}

int TListBoxModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

QVariant TListBoxModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  const int entry = EntryOf(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return WordText(Item(entry), encoding_);
    case TRowView::kMarkRole:
      if (TextLengthOf(entry) == 0) return {};
      return QStringLiteral("\u2026");
    case Qt::ToolTipRole: {
      const std::int64_t length = TextLengthOf(entry);
      if (length == 0) return {};
      return tr("Cut at the maximum length: %1 bytes in the text").arg(length);
    }
    default:
      return {};
  }
}

void TListBoxModel::Announce() {
  int rows = Count();
  if (!filter_.All()) {
    try {
      filter_.Collect(store_, filtered_, rows_);
    } catch (const std::bad_alloc&) {
      // The rows that found room are shown; the rest come with the next
      // filter.
    }
    // Moves on even when memory ran out, so that no entry is tried twice and shown in two rows.
    filtered_ = Count();
    rows = static_cast<int>(rows_.size());
  }
  if (rows <= shown_) return;
  // The range is inclusive: going from 100 rows to 130 inserts 100 to 129. shown_ changes between
  // the two calls because rowCount must give the old number before and the new one after.
  beginInsertRows(QModelIndex(), shown_, rows - 1);
  shown_ = rows;
  endInsertRows();
}

}  // namespace wordlist
