// TDispersionPlot: where a word occurs across the length of its source,
// one tick for each occurrence, as corpus tools draw it: a band as wide
// as the plot stands for the whole source, and a tick at each
// occurrence's place in it.
#ifndef WORDLIST_DISPERSION_PLOT_H_
#define WORDLIST_DISPERSION_PLOT_H_

#include <QWidget>

#include <lexmill/lexmill.h>

#include <cstdint>
#include <vector>

namespace wordlist {

class TDispersionPlot final : public QWidget {
  Q_OBJECT

 public:
  explicit TDispersionPlot(QWidget* parent = nullptr);

  // The occurrences' spans, in a source of `size` bytes (-1: not known,
  // then the end of the last occurrence stands for it).
  void SetOccurrences(const std::vector<lexmill::WordSpan>& spans, std::int64_t size);
  // The x in the band of each tick, for a band `width` pixels wide: one
  // for each pixel column that an occurrence falls in, in order.
  std::vector<int> TickColumns(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect Band() const;

  std::vector<std::int64_t> starts_;
  std::int64_t size_ = 0;
};

}  // namespace wordlist

#endif  // WORDLIST_DISPERSION_PLOT_H_
