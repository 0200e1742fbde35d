// The window and the dialog on a screen of twice the density, as
// QT_SCALE_FACTOR=2 makes every screen: each widget keeps its place in
// device-independent pixels, so it covers twice as many device pixels,
// and every text still fits the widget that shows it.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QWindow>

#include "form1.h"
#include "gauge.h"
#include "list_box.h"
#include "strpchar.h"

using wordlist::TForm1;
using wordlist::TStrPCharForm;

namespace {

constexpr qreal kScale = 2;

// The room a widget's style gives its text, and the text.
struct TextRoom {
  QRect room;
  QString text;
};

TextRoom RoomForText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return {label->contentsRect(), label->text()};
  if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    return {radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio),
            radio->text()};
  }
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // The icon stands before the text, with a gap.
    if (!button->icon().isNull()) room.setLeft(room.left() + button->iconSize().width() + 4);
    return {room, button->text()};
  }
  if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    return {label.intersected(group->rect()), group->title()};
  }
  return {};
}

}  // namespace

class HighDpiTest : public QObject {
  Q_OBJECT

 private slots:
  void windowsCoverTwiceTheDevicePixels_data();
  void windowsCoverTwiceTheDevicePixels();
  void everyTextFits_data();
  void everyTextFits();
  void listRowsFitTheirText();
};

void HighDpiTest::windowsCoverTwiceTheDevicePixels_data() {
  QTest::addColumn<bool>("inDialog");
  QTest::addColumn<QSize>("size");

  // The stored width, or what the count of twelve digits and the gauge
  // need beside the panel's buttons.
  TForm1 probe;
  auto* count = probe.findChild<QLabel*>(QStringLiteral("NumWordsLabel"));
  const int countWidth =
      std::max(68, count->fontMetrics().horizontalAdvance(QString(12, QLatin1Char('0'))) + 4);
  QTest::newRow("Form1") << false << QSize(std::max(519, 319 + countWidth + 14 + 112 + 6), 338);
  QTest::newRow("StrPCharForm") << true << QSize(491, 112);
}

void HighDpiTest::windowsCoverTwiceTheDevicePixels() {
  QFETCH(bool, inDialog);
  QFETCH(QSize, size);

  TForm1 form;
  TStrPCharForm dialog;
  QWidget& top = inDialog ? static_cast<QWidget&>(dialog) : form;
  top.show();
  QVERIFY(QTest::qWaitForWindowExposed(&top));

  QCOMPARE(top.devicePixelRatio(), kScale);
  QCOMPARE(top.windowHandle()->devicePixelRatio(), kScale);
  QCOMPARE(top.size(), size);
  const QPixmap shot = top.grab();
  QCOMPARE(shot.devicePixelRatio(), kScale);
  QCOMPARE(shot.size(), size * kScale);
  // Every child is drawn at the same density and lies wholly inside the
  // window, none cut off by its edge.
  for (QWidget* child : top.findChildren<QWidget*>()) {
    if (!child->isVisible()) continue;
    QCOMPARE(child->devicePixelRatio(), kScale);
    const QRect inTop(child->mapTo(&top, QPoint(0, 0)), child->size());
    QVERIFY2(top.rect().contains(inTop), qPrintable(child->objectName()));
  }
}

void HighDpiTest::everyTextFits_data() {
  QTest::addColumn<bool>("inDialog");
  QTest::addColumn<QString>("name");

  for (const char* name : {"Button1", "Button2", "Label1", "NumWordsLabel"})
    QTest::newRow(name) << false << name;
  for (const char* name :
       {"Label1", "GroupBox1", "StringRBtn", "RadioButton1", "BitBtn1", "BitBtn2"})
    QTest::newRow(qPrintable(QStringLiteral("dialog ") + name)) << true << name;
}

void HighDpiTest::everyTextFits() {
  QFETCH(bool, inDialog);
  QFETCH(QString, name);

  TForm1 form;
  TStrPCharForm dialog;
  QWidget& top = inDialog ? static_cast<QWidget&>(dialog) : form;
  top.show();
  QVERIFY(QTest::qWaitForWindowExposed(&top));
  auto* widget = top.findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  // The count label shows a count of up to twelve digits whole.
  if (auto* count = qobject_cast<QLabel*>(widget); count != nullptr && count->text().isEmpty())
    count->setText(QStringLiteral("999999999999"));

  const TextRoom text = RoomForText(widget);
  QVERIFY(!text.text.isEmpty());
  const QFontMetrics metrics = widget->fontMetrics();
  const QSize needed(metrics.horizontalAdvance(QString(text.text).remove(QLatin1Char('&'))),
                     metrics.height());
  QVERIFY2(text.room.width() >= needed.width() && text.room.height() >= needed.height(),
           qPrintable(QStringLiteral("'%1' needs %2x%3, has %4x%5")
                          .arg(text.text)
                          .arg(needed.width())
                          .arg(needed.height())
                          .arg(text.room.width())
                          .arg(text.room.height())));
}

void HighDpiTest::listRowsFitTheirText() {
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* list = form.findChild<wordlist::TListBox*>(QStringLiteral("WordList"));
  QVERIFY(list != nullptr);
  QVERIFY(list->RowHeight() >= list->fontMetrics().height());
  auto* gauge = form.findChild<wordlist::TGauge*>(QStringLiteral("Gauge1"));
  QVERIFY(gauge != nullptr);
  QVERIFY(gauge->height() >= gauge->fontMetrics().height());
  QVERIFY(gauge->width() >= gauge->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
}

int main(int argc, char* argv[]) {
  // Before the application exists, which reads it once.
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  HighDpiTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "high_dpi_test.moc"
