#include "gauge.h"

#include <QPainter>

namespace wordlist {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted here; nothing behind it needs drawing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetProgress(int value) {
  // The listing sets the gauge once per word; it repaints only on a change.
  if (value < kMinValue || value > kMaxValue || value == progress_) return;
  progress_ = value;
  update();
}

QSize TGauge::sizeHint() const {
  return {112, 18};
}

void TGauge::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  painter.fillRect(inside, Qt::white);

  QRect bar = inside;
  bar.setWidth(inside.width() * (progress_ - kMinValue) / (kMaxValue - kMinValue));
  painter.fillRect(bar, Qt::black);

  // The text is black on the white part and white on the bar, so that it
  // stays readable wherever the bar ends.
  const QString text = tr("%1%").arg(progress_);
  const QRegion barRegion(bar);
  painter.setClipRegion(QRegion(inside).subtracted(barRegion));
  painter.setPen(Qt::black);
  painter.drawText(inside, Qt::AlignCenter, text);
  painter.setClipRegion(barRegion);
  painter.setPen(Qt::white);
  painter.drawText(inside, Qt::AlignCenter, text);
}

}  // namespace wordlist
