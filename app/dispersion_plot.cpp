/*
 * Draws a word's occurrences as vertical ticks in a framed band. SetOccurrences keeps the start
 * offsets and the length they are measured against, then asks for a repaint; paintEvent has
 * TickColumns scale them to the current width, so a resize needs no new data.
 */
#include "dispersion_plot.h"

#include <QPainter>

#include <algorithm>

namespace wordlist {

TDispersionPlot::TDispersionPlot(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TDispersionPlot::SetOccurrences(const std::vector<lexmill::WordSpan>& spans,
                                     std::int64_t size) {
  starts_.clear();
  starts_.reserve(spans.size());
  for (const lexmill::WordSpan& span : spans) starts_.push_back(span.start);
  // With neither a size nor spans the length is 0, which TickColumns answers with no ticks instead
  // of dividing by it.
  size_ = size >= 0 ? size : (spans.empty() ? 0 : spans.back().end);
  update();
}

std::vector<int> TDispersionPlot::TickColumns(int width) const {
  std::vector<int> columns;
  if (size_ <= 0 || width <= 0) return columns;
  // Occurrences come in order, so each column is seen in one run: as many
  // ticks to draw as pixels at most, however many occurrences there are.
  for (const std::int64_t start : starts_) {
    // At width 200 and size 1000, a start of 500 gives column 100; a start of 1000 would give 200,
    // one past the band, and is held at 199.
    const auto x = static_cast<int>(std::min<std::int64_t>(
        width - 1, static_cast<std::int64_t>(static_cast<double>(start) /
                                             static_cast<double>(size_) * width)));
    if (columns.empty() || columns.back() != x) columns.push_back(x);
  }
  return columns;
}

QSize TDispersionPlot::sizeHint() const {
  return {400, 34};
}

QSize TDispersionPlot::minimumSizeHint() const {
  return {60, 34};
}

QRect TDispersionPlot::Band() const {
  return rect().adjusted(8, 6, -8, -6);
}

void TDispersionPlot::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect band = Band();
  painter.fillRect(band, palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Mid));
  // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, hence the
  // smaller rectangle.
  painter.drawRect(band.adjusted(0, 0, -1, -1));
  painter.setPen(palette().color(QPalette::Text));
  const QRect inside = band.adjusted(1, 1, -1, -1);
  for (const int x : TickColumns(inside.width()))
    painter.drawLine(inside.left() + x, inside.top(), inside.left() + x, inside.bottom());
}

}  // namespace wordlist
