// The window and the dialog used from the keyboard alone: real key
// presses move the focus in the tab order and press the buttons, and a
// text is typed, parsed as either kind and listed without a mouse.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>
#include <optional>

#include "error_report.h"
#include "form1.h"
#include "list_box.h"
#include "modal.h"
#include "open_dialog.h"
#include "settle.h"
#include "strpchar.h"

using wordlist::TForm1;
using wordlist::TStrPCharForm;

namespace {

// Answers with the queued names, one a showing (a cancel when none is
// left), and counts the showings.
class QueuedOpenDialog final : public wordlist::TOpenDialog {
 public:
  explicit QueuedOpenDialog(int& shown) : shown_(shown) {}

  std::optional<QString> Execute(QWidget* /*parent*/, const QString& /*folder*/) override {
    ++shown_;
    if (names.empty()) return std::nullopt;
    QString name = names.front();
    names.pop_front();
    return name;
  }

  std::deque<QString> names;

 private:
  int& shown_;
};

// The two windows as the program sets them up, the main one shown and
// active, so that key presses reach the widget with the focus.
class Windows {
 public:
  Windows() {
    form.SetStrPCharForm(&dialog);
    auto open = std::make_unique<QueuedOpenDialog>(openShown);
    openDialog = open.get();
    form.SetOpenDialog(std::move(open));
    previousReporter_ = wordlist::SetErrorReporter(
        [this](const QString& message, const QString& /*reason*/) { errors << message; });
    form.show();
    form.activateWindow();
  }
  ~Windows() { wordlist::SetErrorReporter(previousReporter_); }
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  template <typename T = QWidget>
  T* Child(const char* name) {
    T* child = form.findChild<T*>(QLatin1String(name));
    return child != nullptr ? child : dialog.findChild<T*>(QLatin1String(name));
  }

  // Presses `key` where the focus is in `window`, and returns the name of
  // the widget that has the focus afterwards.
  static QString Press(QWidget& window, Qt::Key key,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = window.focusWidget();
    if (focused == nullptr) return QStringLiteral("(none)");
    QTest::keyClick(focused, key, modifiers);
    return window.focusWidget() != nullptr ? window.focusWidget()->objectName()
                                           : QStringLiteral("(none)");
  }

  QStringList Words() {
    auto* list = Child<wordlist::TListBox>("WordList");
    QStringList words;
    for (int i = 0; i < list->Count(); ++i) words << QString::fromLatin1(list->Item(i));
    return words;
  }

  TForm1 form;
  TStrPCharForm dialog;
  QueuedOpenDialog* openDialog = nullptr;
  int openShown = 0;
  QStringList errors;

 private:
  wordlist::ErrorReporter previousReporter_;
};

}  // namespace

class KeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void tabWalksTheWindowInOrder();
  void keysPressTheFocusedButton_data();
  void keysPressTheFocusedButton();
  void dialogFromTheKeyboard_data();
  void dialogFromTheKeyboard();
  void fileListedFromTheKeyboard();
};

void KeyboardTest::tabWalksTheWindowInOrder() {
  Windows windows;
  QVERIFY(QTest::qWaitForWindowActive(&windows.form));
  QCOMPARE(windows.form.focusWidget(), windows.Child("WordList"));
  // The Cancel button, off while nothing is listed, is passed over.
  const QStringList forward = {"Button1",     "Button2",     "FilterEdit",
                               "FilterMatch", "SettingsBtn", "qt_tabwidget_tabbar",
                               "WordList",    "Button1"};
  for (const QString& expected : forward)
    QCOMPARE(Windows::Press(windows.form, Qt::Key_Tab), expected);
  const QStringList back = {"WordList",    "qt_tabwidget_tabbar", "SettingsBtn",
                            "FilterMatch", "FilterEdit",          "Button2",
                            "Button1"};
  for (const QString& expected : back)
    QCOMPARE(Windows::Press(windows.form, Qt::Key_Backtab, Qt::ShiftModifier), expected);
}

void KeyboardTest::keysPressTheFocusedButton_data() {
  QTest::addColumn<int>("tabs");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("fileDialogs");
  QTest::addColumn<int>("textDialogs");

  QTest::newRow("Space on Button1") << 1 << int(Qt::Key_Space) << 1 << 0;
  QTest::newRow("Return on Button1") << 1 << int(Qt::Key_Return) << 1 << 0;
  QTest::newRow("Enter on Button1") << 1 << int(Qt::Key_Enter) << 1 << 0;
  QTest::newRow("Space on Button2") << 2 << int(Qt::Key_Space) << 0 << 1;
  QTest::newRow("Return on Button2") << 2 << int(Qt::Key_Return) << 0 << 1;
  QTest::newRow("Return on the list") << 0 << int(Qt::Key_Return) << 0 << 0;
}

void KeyboardTest::keysPressTheFocusedButton() {
  QFETCH(int, tabs);
  QFETCH(int, key);
  QFETCH(int, fileDialogs);
  QFETCH(int, textDialogs);

  Windows windows;
  QVERIFY(QTest::qWaitForWindowActive(&windows.form));
  for (int i = 0; i < tabs; ++i) Windows::Press(windows.form, Qt::Key_Tab);
  int textShown = 0;
  if (textDialogs > 0) {
    WhenModal<TStrPCharForm>([&textShown](TStrPCharForm* dialog) {
      ++textShown;
      dialog->close();
    });
  }
  Windows::Press(windows.form, Qt::Key(key));
  QCOMPARE(windows.openShown, fileDialogs);
  if (textDialogs > 0) QTRY_COMPARE(textShown, textDialogs);
  QVERIFY(!windows.dialog.isVisible());
}

void KeyboardTest::dialogFromTheKeyboard_data() {
  QTest::addColumn<QList<int>>("keys");  // pressed after the text is typed
  QTest::addColumn<bool>("asString");
  QTest::addColumn<QStringList>("focusPath");

  // The two radio buttons are one stop of the tab order, at the one that
  // is checked; the arrow keys move between them and check the other.
  QTest::newRow("Enter in the text") << QList<int>{Qt::Key_Return} << true << QStringList{};
  QTest::newRow("tab to OK, Space") << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space} << true
                                    << QStringList{"StringRBtn", "BitBtn1"};
  QTest::newRow("arrow to PChar, tab to OK, Enter")
      << QList<int>{Qt::Key_Tab, Qt::Key_Right, Qt::Key_Tab, Qt::Key_Return} << false
      << QStringList{"StringRBtn", "RadioButton1", "BitBtn1"};
  QTest::newRow("arrow to PChar, Enter") << QList<int>{Qt::Key_Tab, Qt::Key_Right, Qt::Key_Return}
                                         << false << QStringList{"StringRBtn", "RadioButton1"};
  QTest::newRow("PChar and back to String, Space on OK")
      << QList<int>{Qt::Key_Tab, Qt::Key_Right, Qt::Key_Left, Qt::Key_Tab, Qt::Key_Space} << true
      << QStringList{"StringRBtn", "RadioButton1", "StringRBtn", "BitBtn1"};
  QTest::newRow("back from OK to the choice")
      << QList<int>{Qt::Key_Tab,     Qt::Key_Right, Qt::Key_Tab,
                    Qt::Key_Backtab, Qt::Key_Tab,   Qt::Key_Return}
      << false << QStringList{"StringRBtn", "RadioButton1", "BitBtn1", "RadioButton1", "BitBtn1"};
}

void KeyboardTest::dialogFromTheKeyboard() {
  QFETCH(QList<int>, keys);
  QFETCH(bool, asString);
  QFETCH(QStringList, focusPath);

  Windows windows;
  QVERIFY(QTest::qWaitForWindowActive(&windows.form));
  QString firstFocus;
  QStringList path;
  WhenModal<TStrPCharForm>([&](TStrPCharForm* dialog) {
    // Keys move the focus only in the active window; a loaded machine may
    // show the dialog a while before it becomes so.
    if (!QTest::qWaitForWindowActive(dialog)) {
      dialog->close();  // the checks below fail, rather than the test hang
      return;
    }
    firstFocus = dialog->focusWidget()->objectName();
    QTest::keyClicks(dialog->focusWidget(), QStringLiteral("Keys alone, 3.14 times."));
    // Where the focus is after each key, until a key closes the dialog.
    for (int key : keys) {
      const QString focused = Windows::Press(*dialog, Qt::Key(key));
      if (dialog->isVisible()) path << focused;
    }
    // Keys that did not close it fail the test below, not hang it.
    if (dialog->isVisible()) dialog->close();
  });
  Windows::Press(windows.form, Qt::Key_Tab);
  Windows::Press(windows.form, Qt::Key_Tab);
  Windows::Press(windows.form, Qt::Key_Space);
  QVERIFY(Settle(windows.form));

  QCOMPARE(firstFocus, QStringLiteral("ParseString"));
  QCOMPARE(path, focusPath);
  QCOMPARE(windows.dialog.result(), int(QDialog::Accepted));
  QCOMPARE(windows.dialog.AsString(), asString);
  QCOMPARE(windows.Words(), QStringList({"keys", "alone", "3.14", "times"}));
  QCOMPARE(windows.Child<QLabel>("NumWordsLabel")->text(), QStringLiteral("4"));
}

void KeyboardTest::fileListedFromTheKeyboard() {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("words.txt"));
  QFile file(name);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("The list, filled by keys.");
  file.close();

  Windows windows;
  QVERIFY(QTest::qWaitForWindowActive(&windows.form));
  windows.openDialog->names.push_back(name);
  Windows::Press(windows.form, Qt::Key_Tab);
  Windows::Press(windows.form, Qt::Key_Return);
  QVERIFY(Settle(windows.form));
  QCOMPARE(windows.Words(), QStringList({"list", "filled", "keys"}));
  QVERIFY(windows.errors.isEmpty());

  // Back to the list, whose rows the arrow keys then walk.
  QCOMPARE(Windows::Press(windows.form, Qt::Key_Backtab, Qt::ShiftModifier),
           QStringLiteral("WordList"));
  auto* list = windows.Child<wordlist::TListBox>("WordList");
  Windows::Press(windows.form, Qt::Key_End);
  QCOMPARE(list->currentIndex().row(), 2);
  Windows::Press(windows.form, Qt::Key_Up);
  QCOMPARE(list->currentIndex().row(), 1);
  Windows::Press(windows.form, Qt::Key_Home);
  QCOMPARE(list->currentIndex().row(), 0);
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
