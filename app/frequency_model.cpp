/*
 * Drains a frequency table into parallel words and counts, then presents them as a table that can
 * be sorted and filtered. The list is shared and read-only: sorting and filtering touch rows_,
 * which holds indices into it, and the readers of a row go through EntryOf. SetList, SetFilter and
 * sort each change one input and rebuild rows_ in Arrange, inside a model reset, so that the view
 * drops what it knew of the old rows.
 */
#include "frequency_model.h"

#include <algorithm>
#include <numeric>

namespace wordlist {

TFrequencyList TFrequencyList::From(lexmill::FrequencyTable& table) {
  TFrequencyList list;
  list.counts.reserve(table.Distinct());
  table.Drain([&list](std::uint64_t count, std::string_view word) {
    // Word and count are appended in the same step, so that one index finds both; Arrange,
    // LineBytes and data rely on it.
    list.words.Append(word);
    list.counts.push_back(count);
    list.total += count;
  });
  return list;
}

TFrequencyModel::TFrequencyModel(QObject* parent) : QAbstractTableModel(parent) {}

void TFrequencyModel::SetList(std::shared_ptr<const TFrequencyList> list) {
  beginResetModel();
  list_ = std::move(list);
  Arrange();
  endResetModel();
}

void TFrequencyModel::SetFilter(TWordFilter filter) {
  if (filter == filter_) return;
  beginResetModel();
  filter_ = std::move(filter);
  Arrange();
  endResetModel();
}

void TFrequencyModel::SetEncoding(TWordEncoding encoding) {
  if (encoding == encoding_) return;
  encoding_ = encoding;
  if (Rows() > 0) emit dataChanged(index(0, kWord), index(Rows() - 1, kWord));
}

void TFrequencyModel::sort(int column, Qt::SortOrder order) {
  // A share is the count over a total common to all rows, so both columns give the same order, and
  // going from one to the other in the same direction resets nothing.
  if (column == kShare) column = kCount;
  if (column == sortColumn_ && order == sortOrder_) return;
  beginResetModel();
  sortColumn_ = column;
  sortOrder_ = order;
  Arrange();
  endResetModel();
}

void TFrequencyModel::Arrange() {
  // The swap gives back the old memory, which clear() would keep. Without a list the rows stay
  // empty, and the checks against Rows() keep data and WordAt away from the null list_.
  std::vector<int>().swap(rows_);
  if (!list_) return;
  const int distinct = list_->words.Count();
  std::vector<int> order(static_cast<std::size_t>(distinct));
  std::iota(order.begin(), order.end(), 0);
  // A column other than kWord sorts by count. Descending counts need no work: 0, 1, 2 and so on is
  // already the list's own order.
  if (sortColumn_ == kWord) {
    const TWordStore& words = list_->words;
    std::sort(order.begin(), order.end(),
              [&words](int a, int b) { return words.Item(a) < words.Item(b); });
    if (sortOrder_ == Qt::DescendingOrder) std::reverse(order.begin(), order.end());
  } else if (sortOrder_ == Qt::AscendingOrder) {
    // The fewest first; equal counts stay in byte order, as they are.
    const std::vector<std::uint64_t>& counts = list_->counts;
    std::stable_sort(order.begin(), order.end(), [&counts](int a, int b) {
      return counts[static_cast<std::size_t>(a)] < counts[static_cast<std::size_t>(b)];
    });
  }
  if (filter_.All()) {
    rows_ = std::move(order);
    return;
  }
  std::vector<int> matches;
  filter_.Collect(list_->words, 0, matches);
  // Flags by entry let the rows follow the sort order, not the order of the matches: order 2, 0, 1
  // with matches 0 and 2 gives rows 2, 0.
  std::vector<char> shown(static_cast<std::size_t>(distinct), 0);
  for (const int entry : matches) shown[static_cast<std::size_t>(entry)] = 1;
  rows_.reserve(matches.size());
  for (const int entry : order) {
    if (shown[static_cast<std::size_t>(entry)] != 0) rows_.push_back(entry);
  }
}

// The range is not checked: first + count must not pass Rows(). Words go out as their bytes,
// whatever the encoding shown.
QByteArray TFrequencyModel::LineBytes(int first, int count) const {
  QByteArray lines;
  for (int row = first; row < first + count; ++row) {
    const int entry = EntryOf(row);
    const std::string_view word = list_->words.Item(entry);
    lines +=
        QByteArray::number(static_cast<qulonglong>(list_->counts[static_cast<std::size_t>(entry)]));
    lines += '\t';
    lines.append(word.data(), static_cast<qsizetype>(word.size()));
    lines += '\n';
  }
  return lines;
}

QString TFrequencyModel::CopyText(int row) const {
  return WordText(list_->words.Item(EntryOf(row)), encoding_);
}

std::optional<std::string> TFrequencyModel::WordAt(int row) const {
  if (row < 0 || row >= Rows()) return std::nullopt;
  return std::string(list_->words.Item(EntryOf(row)));
}

int TFrequencyModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Rows();
}

int TFrequencyModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TFrequencyModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Rows()) return {};
  const int entry = EntryOf(index.row());
  const std::uint64_t count = list_->counts[static_cast<std::size_t>(entry)];
  if (role == Qt::TextAlignmentRole) {
    return index.column() == kWord ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kCount:
      return QString::number(count);
    case kShare: {
      const double percent = 100.0 * static_cast<double>(count) / static_cast<double>(list_->total);
      // Small shares get four decimals so as not to read as zero: 1 word of 50000 shows as
      // 0.0020%, where two decimals would give 0.00%.
      return tr("%1%").arg(percent, 0, 'f', percent >= 0.01 ? 2 : 4);
    }
    case kWord:
      return WordText(list_->words.Item(entry), encoding_);
    default:
      return {};
  }
}

QVariant TFrequencyModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kCount:
      return tr("Count");
    case kShare:
      return tr("Share");
    case kWord:
      return tr("Word");
    default:
      return {};
  }
}

}  // namespace wordlist
