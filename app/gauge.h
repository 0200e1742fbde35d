// TGauge: a progress gauge, 0 to 100, drawn as a black bar on white with
// the percentage written across it.
#ifndef WORDLIST_GAUGE_H_
#define WORDLIST_GAUGE_H_

#include <QWidget>

namespace wordlist {

class TGauge final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinValue = 0;
  static constexpr int kMaxValue = 100;

  explicit TGauge(QWidget* parent = nullptr);

  int Progress() const { return progress_; }
  // A value outside kMinValue..kMaxValue is ignored.
  void SetProgress(int value);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int progress_ = kMinValue;
};

}  // namespace wordlist

#endif  // WORDLIST_GAUGE_H_
