#include "list_box_model.h"

#include <QString>

#include <algorithm>
#include <limits>
#include <new>

#include "errors.h"

namespace wordlist {

TListBoxModel::TListBoxModel(QObject* parent)
    : QAbstractListModel(parent), maxCount_(std::numeric_limits<int>::max()) {}

void TListBoxModel::Add(std::string_view entry) {
  const int index = Count();
  if (index >= maxCount_ || entry.size() > std::numeric_limits<std::uint32_t>::max())
    throw EOutOfResources();
  const std::uint64_t start = bytes_.size();
  const std::uint64_t end = start + entry.size();
  const std::size_t wrapCount = wraps_.size();
  try {
    if ((end >> 32) != (start >> 32)) wraps_.push_back(index);
    bytes_.insert(bytes_.end(), entry.begin(), entry.end());
    ends_.push_back(static_cast<std::uint32_t>(end));
  } catch (const std::bad_alloc&) {
    // Shrinking never allocates, so the rollback cannot fail in turn.
    wraps_.resize(wrapCount);
    bytes_.resize(static_cast<std::size_t>(start));
    throw EOutOfResources();
  }
  if (updating_ == 0) Announce();
}

void TListBoxModel::Clear() {
  beginResetModel();
  std::vector<char>().swap(bytes_);
  std::vector<std::uint32_t>().swap(ends_);
  wraps_.clear();
  shown_ = 0;
  endResetModel();
}

std::string_view TListBoxModel::Item(int index) const {
  const std::uint64_t start = index == 0 ? 0 : EndOf(index - 1);
  const std::uint64_t end = EndOf(index);
  return {bytes_.data() + start, static_cast<std::size_t>(end - start)};
}

QByteArray TListBoxModel::Lines(int first, int count) const {
  if (count <= 0) return {};
  const std::uint64_t start = first == 0 ? 0 : EndOf(first - 1);
  const std::uint64_t end = EndOf(first + count - 1);
  // Sized once and filled entry by entry: appending would check the room
  // and move the end for every one of millions of words.
  QByteArray lines(static_cast<qsizetype>(end - start) + count, Qt::Uninitialized);
  char* out = lines.data();
  for (int index = first; index < first + count; ++index) {
    const std::string_view entry = Item(index);
    out = std::copy(entry.begin(), entry.end(), out);
    *out++ = '\n';
  }
  return lines;
}

void TListBoxModel::EndUpdate() {
  if (updating_ == 0) return;
  if (--updating_ == 0) Announce();
}

void TListBoxModel::SetMaxCount(int count) {
  maxCount_ = std::max(count, 0);
}

std::size_t TListBoxModel::StoreBytes() const {
  return bytes_.capacity() + ends_.capacity() * sizeof(std::uint32_t) +
         wraps_.capacity() * sizeof(int);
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
  if (role != Qt::DisplayRole) return {};
  // Entries are raw bytes in no particular code page. Latin-1 shows each
  // byte as one character and loses none, where UTF-8 would turn every
  // byte that is not part of a valid sequence into U+FFFD.
  const std::string_view entry = Item(index.row());
  return QString::fromLatin1(entry.data(), static_cast<qsizetype>(entry.size()));
}

std::uint64_t TListBoxModel::EndOf(int index) const {
  const auto high = static_cast<std::uint64_t>(
      std::upper_bound(wraps_.begin(), wraps_.end(), index) - wraps_.begin());
  return (high << 32) | ends_[static_cast<std::size_t>(index)];
}

void TListBoxModel::Announce() {
  if (Count() == shown_) return;
  beginInsertRows(QModelIndex(), shown_, Count() - 1);
  shown_ = Count();
  endInsertRows();
}

}  // namespace wordlist
