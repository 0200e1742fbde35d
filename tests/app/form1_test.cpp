// The main window and the text entry dialog, driven as a person would:
// through their buttons, with the file dialog and the error report
// answered by the test.
#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <lexmill/lexmill.h>
#include <lexmill/wordlist_config.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "error_report.h"
#include "form1.h"
#include "gauge.h"
#include "list_box.h"
#include "modal.h"
#include "open_dialog.h"
#include "settle.h"
#include "source.h"
#include "strpchar.h"

using wordlist::TForm1;
using wordlist::TGauge;
using wordlist::TListBox;
using wordlist::TStrPCharForm;

namespace {

// Gives the answers queued in `answers`, one per showing, and counts the
// showings; an empty answer, or none left, is a cancel.
class FakeOpenDialog final : public wordlist::TOpenDialog {
 public:
  // The form takes ownership of the dialog, so the queue, the count and the folders are held by
  // reference: the test can go on queueing answers and reading what was recorded after handing the
  // dialog over.
  FakeOpenDialog(std::deque<std::optional<QString>>& answers, int& shown, QStringList& folders)
      : answers_(answers), shown_(shown), folders_(folders) {}

  std::optional<QString> Execute(QWidget* /*parent*/, const QString& folder) override {
    // Counted and noted before the queue is looked at, so a showing that ends as a cancel leaves
    // its trace too.
    ++shown_;
    folders_ << folder;
    if (answers_.empty()) return std::nullopt;
    std::optional<QString> answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

 private:
  std::deque<std::optional<QString>>& answers_;
  int& shown_;
  QStringList& folders_;
};

// A file source that delivers `text` in the pieces asked for and fails on
// its `failingRead`-th read, as a disk does that goes bad halfway.
class FailingStream final : public lexmill::TStream {
 public:
  // `failingRead` counts from 1, because `reads_` is raised before it is compared. With 3, two
  // reads succeed and the third throws; 0 matches no read, which gives a stream that doesn't fail.
  FailingStream(std::string text, int failingRead)
      : text_(std::move(text)), failingRead_(failingRead) {}

  std::int64_t Size() const override { return static_cast<std::int64_t>(text_.size()); }
  std::size_t Read(void* buffer, std::size_t count) override {
    if (++reads_ == failingRead_) throw lexmill::EReadError("fake.txt");
    // `position_` never passes the end, so the subtraction cannot wrap. A text of 36 bytes read in
    // blocks of 8 gives 8, 8, 8, 8 and 4 bytes, and then 0 as the end of the stream.
    const std::size_t n = std::min(count, text_.size() - position_);
    std::memcpy(buffer, text_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::string text_;
  int failingRead_;
  int reads_ = 0;
  std::size_t position_ = 0;
};

// A source that never ends: a word each read, a few milliseconds apart,
// until the listing is cancelled; notes when the listing lets it go.
class SlowStream final : public lexmill::TStream {
 public:
  SlowStream(const wordlist::TCancellation& cancellation, std::atomic<int>& reads,
             std::atomic<bool>& released)
      : cancellation_(cancellation), reads_(reads), released_(released) {}
  // Destruction is the signal that the listing has let its source go; the test waits for this flag
  // instead of guessing how long a cancel takes.
  ~SlowStream() override { released_ = true; }
  SlowStream(const SlowStream&) = delete;
  SlowStream& operator=(const SlowStream&) = delete;

  std::int64_t Size() const override { return -1; }
  std::size_t Read(void* buffer, std::size_t count) override {
    // The pause both spaces the words out and is the way out: when it returns false the read
    // throws, since a stream without an end would otherwise keep the listing going forever.
    if (!cancellation_.Pause(std::chrono::milliseconds(2))) throw wordlist::ECancelled();
    // The words come out as "w0 ", "w1 ", "w2 " and so on. The trailing blank ends each one within
    // its own read, so it doesn't run together with the next.
    const std::string word = "w" + std::to_string(reads_++) + ' ';
    const std::size_t n = std::min(count, word.size());
    std::memcpy(buffer, word.data(), n);
    return n;
  }

 private:
  const wordlist::TCancellation& cancellation_;
  // Both flags belong to the test and are atomic, because the listing's thread writes them while
  // the test's thread may be looking.
  std::atomic<int>& reads_;
  std::atomic<bool>& released_;
};

// The two windows as the program sets them up, with the file dialog and
// the error report in the test's hands.
class Window {
 public:
  Window() {
    form.SetStrPCharForm(&dialog);
    form.SetOpenDialog(std::make_unique<FakeOpenDialog>(answers, dialogShown, dialogFolders));
    // The reporter is set for the whole process and captures `this`; the one it replaces is kept
    // so that it can be put back.
    previousReporter_ =
        wordlist::SetErrorReporter([this](const QString& message, const QString& reason) {
          errors << message;
          reasons << reason;
        });
  }
  // Runs before any member is destroyed, so the reporter that writes to `errors` and `reasons` is
  // gone before those lists are.
  ~Window() { wordlist::SetErrorReporter(previousReporter_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  template <typename T>
  T* Child(const char* name) {
    // The main window is searched first, so a name both windows use, such as "Label1", gives the
    // main window's widget. The type has to match as well as the name, and null comes back when
    // neither window has such a child.
    T* child = form.findChild<T*>(QLatin1String(name));
    if (child == nullptr) child = dialog.findChild<T*>(QLatin1String(name));
    return child;
  }

  TListBox* List() { return Child<TListBox>("WordList"); }
  TGauge* Gauge() { return Child<TGauge>("Gauge1"); }
  QString Count() { return Child<QLabel>("NumWordsLabel")->text(); }

  // The words as the list shows them, which is what its view's model
  // offers.
  QStringList Words() {
    const QAbstractItemModel* model = List()->model();
    QStringList words;
    for (int row = 0; row < model->rowCount(); ++row)
      words << model->index(row, 0).data().toString();
    return words;
  }

  QString WriteFile(const QByteArray& bytes, const QString& name = QStringLiteral("words.txt")) {
    // The folder belongs to this `Window` and is removed with it. Writing twice under one name
    // replaces the first file, so a test that needs two files side by side passes its own name.
    const QString path = dir_.filePath(name);
    QFile file(path);
    // An empty path stands for failure. On success `file` is closed on return, which puts its
    // bytes on disk before the caller lists the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
  }

  // Picks `path` in the file dialog, and waits for the listing's end.
  void ListFile(const QString& path) {
    // Queued before the click, because the handler asks the dialog at once and an empty queue
    // would read as a cancel.
    answers.emplace_back(path);
    Child<QPushButton>("Button1")->click();
    // A failure here returns from this helper only: the calling test is marked as failed but runs
    // on to its next line.
    QVERIFY(Settle(form));
  }

  // Types `text` into the dialog, picks the radio button and presses OK.
  void ListTyped(const QString& text, bool asString) {
    // Arranged before the click on Button2, which does not return until the dialog has closed. The
    // callback fills in the dialog from inside that click, and pressing BitBtn1 is what lets it
    // end.
    WhenModal<TStrPCharForm>([this, text, asString](TStrPCharForm*) {
      Child<QLineEdit>("ParseString")->setText(text);
      Child<QRadioButton>(asString ? "StringRBtn" : "RadioButton1")->setChecked(true);
      Child<QPushButton>("BitBtn1")->click();
    });
    Child<QPushButton>("Button2")->click();
    QVERIFY(Settle(form));
  }

  TForm1 form;
  TStrPCharForm dialog;
  std::deque<std::optional<QString>> answers;
  int dialogShown = 0;
  QStringList dialogFolders;
  QStringList errors;
  QStringList reasons;

 private:
  QTemporaryDir dir_;
  wordlist::ErrorReporter previousReporter_;
};

// Progress after `words` words of `stream` under the window's own
// configuration of its parser.
int ProgressAfter(std::unique_ptr<lexmill::TStream> stream, std::size_t blockSize, int words) {
  // Gives the gauge tests a value to compare with that comes from a parser run outside the window,
  // so no percentage has to be written down. The order matches the configuration in
  // `readErrorKeepsTheWordsSoFar`: settings, `AfterLoad`, block size, and the stream last.
  lexmill::TLexmill parser;
  lexmill::ApplyWordListConfig(parser);
  parser.AfterLoad();
  parser.SetBlockSize(blockSize);
  parser.LoadStream(std::move(stream));
  for (int i = 0; i < words; ++i) parser.NextWord();
  return parser.PercentDone();
}

}  // namespace

// Qt Test pairs a slot with the one of the same name ending in `_data` and runs it once for each
// row. Every test builds its own `Window`, so words, answers and errors do not carry over from one
// row to the next.
class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void storedLayout_data();
  void storedLayout();
  void panelOnTopListFillsTheRest();
  void narrowestWindowShowsCountAndGauge();
  void focusAndTabOrder();
  void dialogCancelEscapeAndEnter_data();
  void dialogCancelEscapeAndEnter();

  void listsFile_data();
  void listsFile();
  void cancelChangesNothing();
  void openDialogStartsInTheListedFilesFolder();
  void fileThatCannotBeOpened();
  void readErrorKeepsTheWordsSoFar();
  void fullListStopsTheListing_data();
  void fullListStopsTheListing();

  void listsTypedText_data();
  void listsTypedText();
  void dialogClosedWithoutOk();
  void dialogRemembersTextAndChoice();

  void parseStartedDuringAListing_data();
  void parseStartedDuringAListing();

  void errorsShowInAStopMessageBox();
};

void Form1Test::storedLayout_data() {
  QTest::addColumn<bool>("inDialog");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");

  // The panel's controls keep their stored places; the count is as wide
  // as twelve digits, and the gauge keeps to the right edge.
  TForm1 probe;
  auto* count = probe.findChild<QLabel*>(QStringLiteral("NumWordsLabel"));
  // Measured with the font in use, so the expected sizes hold on any machine. If twelve zeros were
  // 96 pixels wide, the count would be 100 wide; a narrow font falls back to 68.
  const int countWidth =
      std::max(68, count->fontMetrics().horizontalAdvance(QString(12, QLatin1Char('0'))) + 4);
  // Left edge of the count, its width, a gap of 14, the gauge's 112 and a margin of 6. A count of
  // 68 gives exactly 519, the lower limit; a count of 100 gives 551, which puts the gauge at 551 -
  // 118 = 433, just 14 past the count's end at 419.
  const int width = std::max(519, 319 + countWidth + 14 + 112 + 6);
  QTest::newRow("Form1") << false << "Form1" << QRect(0, 0, width, 338) << "wordlist";
  QTest::newRow("Panel1") << false << "Panel1" << QRect(0, 0, width, 34) << "";
  QTest::newRow("Button1") << false << "Button1" << QRect(8, 4, 94, 25) << "Parse a File";
  QTest::newRow("Button2") << false << "Button2" << QRect(108, 4, 95, 25) << "String/PChar";
  QTest::newRow("Label1") << false << "Label1" << QRect(231, 9, 83, 16) << "Total Words:";
  QTest::newRow("NumWordsLabel") << false << "NumWordsLabel" << QRect(319, 9, countWidth, 16) << "";
  QTest::newRow("Gauge1") << false << "Gauge1" << QRect(width - 118, 8, 112, 18) << "";
  QTest::newRow("StrPCharForm") << true << "StrPCharForm" << QRect(0, 0, 491, 112)
                                << "Parsing a String or PChar";
  // The row has a name of its own because both windows hold a "Label1"; `inDialog` decides which
  // of them is searched.
  QTest::newRow("dialog Label1") << true << "Label1" << QRect(14, 28, 192, 16)
                                 << "Enter a String/PChar to parse:";
  QTest::newRow("ParseString") << true << "ParseString" << QRect(12, 52, 456, 24) << "";
  QTest::newRow("GroupBox1") << true << "GroupBox1" << QRect(271, 7, 197, 38) << "Parse as a:";
  QTest::newRow("StringRBtn") << true << "StringRBtn" << QRect(18, 17, 71, 15) << "String";
  QTest::newRow("RadioButton1") << true << "RadioButton1" << QRect(99, 17, 71, 15) << "PChar";
  QTest::newRow("BitBtn1") << true << "BitBtn1" << QRect(215, 84, 56, 25) << "OK";
  QTest::newRow("BitBtn2") << true << "BitBtn2" << QRect(277, 84, 75, 25) << "Cancel";
}

void Form1Test::storedLayout() {
  QFETCH(bool, inDialog);
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);

  Window window;
  // The cast gives both branches the type QWidget; the two form classes have no common type that
  // the conditional could find by itself.
  QWidget& top = inDialog ? static_cast<QWidget&>(window.dialog) : window.form;
  top.show();
  QVERIFY(QTest::qWaitForWindowExposed(&top));
  // `findChild` looks only below the widget it is called on, so the window itself has to be
  // matched by name first.
  QWidget* widget = top.objectName() == name ? &top : top.findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);

  // Where a window lands on the screen is up to the window system, so only its size is compared.
  // The position in those rows is a filler; for child widgets it counts.
  if (widget->isWindow()) {
    QCOMPARE(widget->size(), geometry.size());
    QCOMPARE(widget->windowTitle(), caption);
  } else {
    QCOMPARE(widget->geometry(), geometry);
    // Stays empty for a widget of none of these kinds, such as the panel or the gauge, which
    // agrees with the empty caption in their rows.
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    QCOMPARE(text, caption);
  }
}

void Form1Test::panelOnTopListFillsTheRest() {
  Window window;
  window.form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window.form));
  window.form.resize(700, 500);
  auto* views = window.Child<QWidget>("Views");
  auto* filter = window.Child<QWidget>("FilterPanel");
  // The resize reaches the layout through the event loop, so the first comparison retries. Once
  // the panel has its new width, the others are compared directly.
  QTRY_COMPARE(window.Child<QWidget>("Panel1")->geometry(), QRect(0, 0, 700, 34));
  QCOMPARE(filter->geometry().top(), 34);
  QCOMPARE(filter->width(), 700);
  // `bottom()` is the last pixel row inside the rectangle, hence the steps of one. A filter 30
  // high starting at 34 has its bottom at 63, so the views would start at 64 and be 436 high,
  // ending at 500.
  QCOMPARE(views->geometry(),
           QRect(0, filter->geometry().bottom() + 1, 700, 500 - filter->geometry().bottom() - 1));
  QCOMPARE(window.Gauge()->geometry(), QRect(700 - 118, 8, 112, 18));
  QCOMPARE(window.List()->width(), 700);
}

void Form1Test::narrowestWindowShowsCountAndGauge() {
  Window window;
  window.form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window.form));
  // Asks for less than the window may shrink to; the checks below hold for the width it settles on
  // instead.
  window.form.resize(100, 300);
  QTRY_VERIFY(window.form.width() >= window.form.minimumSizeHint().width());
  auto* count = window.Child<QLabel>("NumWordsLabel");
  const QRect panel = window.Child<QWidget>("Panel1")->rect();
  // Both whole in the panel, the gauge after the count, twelve digits in
  // the count.
  QVERIFY(panel.contains(count->geometry()));
  QVERIFY(panel.contains(window.Gauge()->geometry()));
  QVERIFY(window.Gauge()->geometry().left() > count->geometry().right());
  QVERIFY(count->contentsRect().width() >=
          count->fontMetrics().horizontalAdvance(QStringLiteral("999999999999")));
}

void Form1Test::focusAndTabOrder() {
  Window window;
  window.form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window.form));
  QCOMPARE(window.form.focusWidget(), window.List());
  // Steps off the starting widget first, then passes over those that Tab cannot reach, such as
  // labels and containers, and those that are disabled. What it returns is where Tab would go
  // next.
  const auto next = [](QWidget* widget) {
    do widget = widget->nextInFocusChain();
    while ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isEnabled());
    return widget;
  };
  QCOMPARE(next(window.List()), window.Child<QWidget>("Button1"));
  QCOMPARE(next(window.Child<QWidget>("Button1")), window.Child<QWidget>("Button2"));
  QCOMPARE(next(window.Child<QWidget>("Button2")), window.Child<QWidget>("FilterEdit"));
  QCOMPARE(next(window.Child<QWidget>("FilterEdit")), window.Child<QWidget>("FilterMatch"));
  QCOMPARE(next(window.Child<QWidget>("FilterMatch")), window.Child<QWidget>("SettingsBtn"));

  QWidget* parseString = window.Child<QWidget>("ParseString");
  QWidget* focused = nullptr;
  // The focus is noted while the dialog is showing and compared after it has closed. Closing it
  // here is what lets the click on Button2 return.
  WhenModal<TStrPCharForm>([&](TStrPCharForm* dialog) {
    focused = dialog->focusWidget();
    dialog->close();
  });
  window.Child<QPushButton>("Button2")->click();
  QCOMPARE(focused, parseString);
  QCOMPARE(next(parseString), window.Child<QWidget>("StringRBtn"));
  QCOMPARE(next(window.Child<QWidget>("StringRBtn")), window.Child<QWidget>("RadioButton1"));
  QCOMPARE(next(window.Child<QWidget>("RadioButton1")), window.Child<QWidget>("BitBtn1"));
  QCOMPARE(next(window.Child<QWidget>("BitBtn1")), window.Child<QWidget>("BitBtn2"));
  QVERIFY(window.Child<QPushButton>("BitBtn1")->isDefault());
}

void Form1Test::dialogCancelEscapeAndEnter_data() {
  QTest::addColumn<int>("key");  // 0: the Cancel button
  QTest::addColumn<bool>("accepted");
  QTest::newRow("Enter presses OK") << int(Qt::Key_Return) << true;
  QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << false;
  QTest::newRow("the Cancel button") << 0 << false;
}

void Form1Test::dialogCancelEscapeAndEnter() {
  QFETCH(int, key);
  QFETCH(bool, accepted);

  Window window;
  // Gives the list two words that a cancelled dialog has to leave in place.
  window.ListTyped(QStringLiteral("apple pear"), true);
  bool closed = false;
  WhenModal<TStrPCharForm>([&](TStrPCharForm* dialog) {
    auto* edit = window.Child<QLineEdit>("ParseString");
    edit->setText(QStringLiteral("The quick brown fox."));
    if (key == 0) {
      window.Child<QPushButton>("BitBtn2")->click();
    } else {
      QTest::keyClick(edit, Qt::Key(key));
    }
    // Noted before the fallback below closes the dialog. A key that fails to close it therefore
    // fails the test, where the click on Button2 would otherwise never return.
    closed = !dialog->isVisible();
    if (!closed) dialog->close();
  });
  window.Child<QPushButton>("Button2")->click();
  QVERIFY(Settle(window.form));
  QVERIFY(closed);
  QCOMPARE(window.dialog.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
  QCOMPARE(window.Words(),
           accepted ? QStringList({"quick", "brown", "fox"}) : QStringList({"apple", "pear"}));
}

void Form1Test::listsFile_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("fileName");
  QTest::addColumn<QStringList>("words");

  const QString name = QStringLiteral("words.txt");
  QTest::newRow("sentence") << QByteArray("The quick brown fox.") << name
                            << QStringList{"quick", "brown", "fox"};
  // Shows several settings in one text: "is", "not" and "See" are dropped as common words, "Pi" is
  // put in lower case, the comma goes from "1,000" while the point stays in "3.14", and the full
  // stop after the address is no part of it.
  QTest::newRow("window's configuration")
      << QByteArray("Pi is 3.14, not 1,000.\r\nSee www.example.org/x.") << name
      << QStringList{"pi", "3.14", "1000", "www.example.org/x"};
  QTest::newRow("only common words") << QByteArray("The and of IT was.") << name << QStringList{};
  QTest::newRow("no words") << QByteArray(" ... ,,, !!\n") << name << QStringList{};
  QTest::newRow("empty file") << QByteArray() << name << QStringList{};
  // The first 20 letters are kept and the remaining "arianism" is thrown away; it does not come
  // back as a second word.
  QTest::newRow("word over 20 characters") << QByteArray("Antidisestablishmentarianism rules")
                                           << name << QStringList{"antidisestablishment", "rules"};
  QTest::newRow("word twice") << QByteArray("fox dog FOX") << name
                              << QStringList{"fox", "dog", "fox"};
  QTest::newRow("name over 79 characters")
      << QByteArray("long names open") << QString(200, QLatin1Char('n')) + ".txt"
      << QStringList{"long", "names", "open"};
}

void Form1Test::listsFile() {
  QFETCH(QByteArray, content);
  QFETCH(QString, fileName);
  QFETCH(QStringList, words);

  Window window;
  const QString path = window.WriteFile(content, fileName);
  QVERIFY(!path.isEmpty());
  window.ListFile(path);

  QCOMPARE(window.errors, QStringList());
  QCOMPARE(window.form.windowTitle(), QString::fromUtf8("wordlist \u2014 ") + path);
  QCOMPARE(window.Words(), words);
  QCOMPARE(window.Count(), QString::number(words.size()));
  QCOMPARE(window.Gauge()->Progress(), 100);
}

void Form1Test::cancelChangesNothing() {
  Window window;
  window.ListFile(window.WriteFile("The quick brown fox."));
  const QString caption = window.form.windowTitle();
  // A value no finished listing leaves behind: those end at 100. If the cancel started or reset
  // anything, the gauge would no longer show 42.
  window.Gauge()->SetProgress(42);

  window.answers.emplace_back(std::nullopt);
  window.Child<QPushButton>("Button1")->click();

  // The first showing was the one in `ListFile`, the second the cancelled one.
  QCOMPARE(window.dialogShown, 2);
  QCOMPARE(window.form.windowTitle(), caption);
  QCOMPARE(window.Words(), QStringList({"quick", "brown", "fox"}));
  QCOMPARE(window.Count(), "3");
  QCOMPARE(window.Gauge()->Progress(), 42);
  QCOMPARE(window.errors, QStringList());
}

void Form1Test::openDialogStartsInTheListedFilesFolder() {
  Window window;
  QTemporaryDir other;
  const QString elsewhere = QDir(other.path()).filePath(QStringLiteral("there.txt"));
  QFile file(elsewhere);
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write("far away") == 8);
  // Closed before the listing, since the bytes may still sit in the buffer of `file` until then.
  file.close();
  // Goes to the form directly, without the file dialog, so `dialogFolders` holds nothing but the
  // two cancelled showings that follow.
  window.form.ListFile(QFile::encodeName(elsewhere));
  QVERIFY(Settle(window.form));
  window.answers.emplace_back(std::nullopt);
  window.Child<QPushButton>("Button1")->click();
  window.ListTyped(QStringLiteral("typed"), true);
  window.answers.emplace_back(std::nullopt);
  window.Child<QPushButton>("Button1")->click();
  // The listed file's folder, then the dialog's own choice after a
  // typed text.
  QCOMPARE(window.dialogFolders, QStringList({QDir(other.path()).absolutePath(), QString()}));
}

void Form1Test::fileThatCannotBeOpened() {
  Window window;
  window.ListFile(window.WriteFile("apple pear"));
  QCOMPARE(window.Count(), "2");

  const QString missing = QStringLiteral("/nonexistent/folder/missing.txt");
  window.ListFile(missing);

  // One report with the system's reason; nothing of the file before.
  QCOMPARE(window.errors, QStringList{"Cannot open file " + missing});
  // The folder in the path does not exist, so opening fails with ENOENT. The system's text comes
  // in the local encoding.
  QCOMPARE(window.reasons, QStringList{QString::fromLocal8Bit(std::strerror(ENOENT))});
  QCOMPARE(window.form.windowTitle(),
           QString::fromUtf8("wordlist \u2014 ") + missing + " (failed)");
  QCOMPARE(window.Words(), QStringList());
  QCOMPARE(window.List()->Count(), 0);
  QCOMPARE(window.Count(), "0");
  QCOMPARE(window.Gauge()->Progress(), 0);
}

void Form1Test::readErrorKeepsTheWordsSoFar() {
  // Blocks of 8 bytes: the third read fails, after "dog " has been read.
  const std::string text = "red fox and dog jumped over the moon";
  constexpr std::size_t kBlock = 8;
  Window window;
  window.ListFile(window.WriteFile("apple pear"));

  window.form.SetConfigure([](lexmill::TLexmill& parser) {
    lexmill::ApplyWordListConfig(parser);
    parser.AfterLoad();
    // Without this a block could hold the whole text and no third read would come before its end.
    // The reads give "red fox " and "and dog ", then the error; "and" is a common word, so three
    // words are listed.
    parser.SetBlockSize(kBlock);
  });
  window.form.List(wordlist::TSource::Stream(
      QStringLiteral("fake.txt"),
      [text](const wordlist::TCancellation&) { return std::make_unique<FailingStream>(text, 3); }));
  QVERIFY(Settle(window.form));

  QCOMPARE(window.errors, QStringList{"Cannot read file fake.txt"});
  QCOMPARE(window.Words(), QStringList({"red", "fox", "dog"}));
  QCOMPARE(window.Count(), "3");
  QCOMPARE(window.form.windowTitle(), QString::fromUtf8("wordlist \u2014 fake.txt (failed)"));
  // The same text and blocks with no failing read, stopped after the same three words: the error
  // must leave the gauge where the last listed word put it.
  QCOMPARE(window.Gauge()->Progress(),
           ProgressAfter(std::make_unique<FailingStream>(text, 0), kBlock, 3));
}

void Form1Test::fullListStopsTheListing_data() {
  QTest::addColumn<int>("room");
  QTest::addColumn<QStringList>("words");

  QTest::newRow("first word refused") << 0 << QStringList{};
  QTest::newRow("third word refused") << 2 << QStringList{"quick", "brown"};
}

void Form1Test::fullListStopsTheListing() {
  QFETCH(int, room);
  QFETCH(QStringList, words);

  Window window;
  window.ListFile(window.WriteFile("apple"));
  const QByteArray text("The quick brown fox.");
  const QString path = window.WriteFile(text, QStringLiteral("fox.txt"));

  // Set only after "apple" is listed, so the first listing is not held back by the limit.
  window.List()->SetMaxCount(room);
  window.ListFile(path);

  // One report in both rows. With no room at all, each of the three words would be refused, so a
  // listing that went on after the first refusal would report more than once.
  QCOMPARE(window.errors, QStringList{"Unable to insert a line"});
  QCOMPARE(window.Words(), words);
  QCOMPARE(window.Count(), QString::number(room));
  QVERIFY(window.form.windowTitle().endsWith(QStringLiteral(" (failed)")));
  QVERIFY(!window.form.Listing());
}

void Form1Test::listsTypedText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("asString");
  QTest::addColumn<QStringList>("words");

  const QStringList fox{"quick", "brown", "fox"};
  QTest::newRow("string") << "The quick brown fox." << true << fox;
  QTest::newRow("pchar") << "The quick brown fox." << false << fox;
  // The length is given because the text would otherwise end at its NUL: five letters, the NUL and
  // four letters make 10.
  const QString withNul = QString::fromLatin1("alpha\0beta", 10);
  QTest::newRow("string goes past a NUL") << withNul << true << QStringList{"alpha", "beta"};
  QTest::newRow("pchar ends at a NUL") << withNul << false << QStringList{"alpha"};
  // 251 letters and " tail" make 256 characters, one more than is kept, so the last word loses its
  // "l". The long run of letters is cut to 20 like any other word.
  const QString past255 = QString(251, QLatin1Char('a')) + QStringLiteral(" tail");
  const QStringList cut{QString(20, QLatin1Char('a')), "tai"};
  QTest::newRow("string of 256 characters") << past255 << true << cut;
  QTest::newRow("pchar of 256 characters") << past255 << false << cut;
  // The limit counts bytes, not characters. Each of the 126 accented letters takes two bytes in
  // UTF-8, 252 in all; " ab" fills the 255 and " cd" is lost, though the text has only 132
  // characters. The accented letters themselves give no word.
  const QString past255Bytes = QString(126, QChar(0xE9)) + QStringLiteral(" ab cd");
  QTest::newRow("string over 255 bytes") << past255Bytes << true << QStringList{"ab"};
  QTest::newRow("pchar over 255 bytes") << past255Bytes << false << QStringList{"ab"};
  QTest::newRow("empty string") << "" << true << QStringList{};
  QTest::newRow("empty pchar") << "" << false << QStringList{};
}

void Form1Test::listsTypedText() {
  QFETCH(QString, text);
  QFETCH(bool, asString);
  QFETCH(QStringList, words);

  Window window;
  window.ListTyped(text, asString);

  QCOMPARE(window.errors, QStringList());
  QCOMPARE(window.form.windowTitle(), QString::fromUtf8("wordlist \u2014 typed text"));
  QCOMPARE(window.Words(), words);
  QCOMPARE(window.Count(), QString::number(words.size()));
  QCOMPARE(window.Gauge()->Progress(), 100);
}

void Form1Test::dialogClosedWithoutOk() {
  Window window;
  window.ListTyped(QStringLiteral("apple pear"), true);
  window.Gauge()->SetProgress(42);

  // The text is changed but the dialog is closed without OK, so "zebra" must not reach the list.
  // No listing should start, which is why nothing is waited for afterwards.
  WhenModal<TStrPCharForm>([&](TStrPCharForm* dialog) {
    window.Child<QLineEdit>("ParseString")->setText(QStringLiteral("zebra"));
    dialog->close();
  });
  window.Child<QPushButton>("Button2")->click();

  QCOMPARE(window.dialog.result(), int(QDialog::Rejected));
  QVERIFY(!window.dialog.isVisible());
  QCOMPARE(window.Words(), QStringList({"apple", "pear"}));
  QCOMPARE(window.Count(), "2");
  QCOMPARE(window.Gauge()->Progress(), 42);
  QCOMPARE(window.errors, QStringList());
}

void Form1Test::dialogRemembersTextAndChoice() {
  Window window;
  window.ListTyped(QStringLiteral("alpha beta"), false);

  QString text;
  // Both flags start as the opposite of what is expected, so the test also fails if the callback
  // never runs.
  bool stringChecked = true;
  bool pcharChecked = false;
  WhenModal<TStrPCharForm>([&](TStrPCharForm* dialog) {
    text = window.Child<QLineEdit>("ParseString")->text();
    stringChecked = window.Child<QRadioButton>("StringRBtn")->isChecked();
    pcharChecked = window.Child<QRadioButton>("RadioButton1")->isChecked();
    dialog->close();
  });
  window.Child<QPushButton>("Button2")->click();

  QCOMPARE(text, "alpha beta");
  QVERIFY(!stringChecked);
  QVERIFY(pcharChecked);
  QCOMPARE(window.Words(), QStringList({"alpha", "beta"}));
}

void Form1Test::parseStartedDuringAListing_data() {
  QTest::addColumn<bool>("typed");
  QTest::newRow("a file") << false;
  QTest::newRow("a typed text") << true;
}

void Form1Test::parseStartedDuringAListing() {
  QFETCH(bool, typed);

  Window window;
  // A source that gives a word every few milliseconds until it is
  // stopped.
  std::atomic<int> reads = 0;
  std::atomic<bool> stopped = false;
  window.form.List(wordlist::TSource::Stream(
      QStringLiteral("endless.txt"), [&](const wordlist::TCancellation& cancellation) {
        return std::make_unique<SlowStream>(cancellation, reads, stopped);
      }));
  // Waits until words have arrived, so that the second listing is sure to cut into one that is
  // under way.
  QTRY_VERIFY(window.List()->Count() > 3);
  const QString innerPath = window.WriteFile("inner listing wins", QStringLiteral("inner.txt"));
  if (typed) {
    window.ListTyped(QStringLiteral("inner listing wins"), true);
  } else {
    window.ListFile(innerPath);
  }

  // The new listing may be done before the old source is destroyed, so this is waited for
  // separately. After it the stream no longer touches `reads` and `stopped`, which are locals of
  // this test.
  QTRY_VERIFY(stopped);
  // Being replaced is not an error: the `ECancelled` thrown by the old source is not reported, and
  // none of its "w0", "w1" words stay in the list.
  QCOMPARE(window.errors, QStringList());
  QCOMPARE(window.Words(), QStringList({"inner", "listing", "wins"}));
  QCOMPARE(window.Count(), "3");
  QCOMPARE(window.Gauge()->Progress(), 100);
  QCOMPARE(window.form.windowTitle(), QString::fromUtf8("wordlist \u2014 ") +
                                          (typed ? QStringLiteral("typed text") : innerPath));
}

void Form1Test::errorsShowInAStopMessageBox() {
  Window window;
  // An empty reporter takes out the one `Window` installed, and errors go to the message box. The
  // destructor of `Window` still puts back the reporter from before the test.
  wordlist::SetErrorReporter({});
  // The box takes its title from the application name; the path loses its folder and gains a
  // capital, giving "Wordlist".
  QCoreApplication::setApplicationName(wordlist::TitleFromFileName("/usr/bin/wordlist"));

  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString text;
  QString informative;
  QMessageBox::StandardButtons buttons;
  // Everything is copied out while the box exists and compared later. A failed comparison in here
  // would leave the callback before OK is pressed, and the box would stay open.
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    icon = box->icon();
    title = box->windowTitle();
    text = box->text();
    informative = box->informativeText();
    buttons = box->standardButtons();
    box->button(QMessageBox::Ok)->click();
  });
  window.ListFile(QStringLiteral("/nonexistent/missing.txt"));
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);

  QCOMPARE(icon, QMessageBox::Critical);
  QCOMPARE(title, "Wordlist");
  // In the box the message ends with a full stop, and so does the reason below; the reporter in
  // `fileThatCannotBeOpened` gets both without one.
  QCOMPARE(text, "Cannot open file /nonexistent/missing.txt.");
  QCOMPARE(informative, QString::fromLocal8Bit(std::strerror(ENOENT)) + '.');
  QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(QApplication::activeModalWidget() == nullptr);
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
