// The window among the other programs of a desktop: a file named on the
// command line or dropped on the window is listed as one chosen in the
// file dialog, and the list's words leave it through the clipboard and
// through a saved file, with the save dialog and the error report
// answered by the test.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <lexmill/lexmill.h>
#include <lexmill/wordlist_config.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "command_line.h"
#include "error_report.h"
#include "file_names.h"
#include "form1.h"
#include "list_box.h"
#include "modal.h"
#include "open_dialog.h"
#include "save_dialog.h"
#include "settle.h"
#include "source.h"
#include "strpchar.h"

using wordlist::TForm1;
using wordlist::TListBox;
using wordlist::TStrPCharForm;

namespace {

// Gives the answers queued in `answers`, one per showing, and keeps the
// name proposed at each; an empty answer, or none left, is a cancel.
class AnsweringSaveDialog final : public wordlist::TSaveDialog {
 public:
  AnsweringSaveDialog(std::deque<std::optional<QString>>& answers, QStringList& proposals)
      : answers_(answers), proposals_(proposals) {}

  std::optional<QString> Execute(QWidget* /*parent*/, const QString& proposed) override {
    proposals_ << proposed;
    if (answers_.empty()) return std::nullopt;
    std::optional<QString> answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

 private:
  std::deque<std::optional<QString>>& answers_;
  QStringList& proposals_;
};

// Files grow no larger than `bytes` while it lives, as on a disk that is
// full: a write past the limit fails (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int);
};

// The main window as the program sets it up, with the save dialog and the
// error report in the test's hands, and a folder for its files.
class Window {
 public:
  Window() {
    form.SetStrPCharForm(&dialog);
    form.SetSaveDialog(std::make_unique<AnsweringSaveDialog>(saveAnswers, saveProposals));
    previousReporter_ = wordlist::SetErrorReporter(
        [this](const QString& message, const QString& /*reason*/) { errors << message; });
  }
  ~Window() { wordlist::SetErrorReporter(previousReporter_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  TListBox* List() { return form.findChild<TListBox*>(QStringLiteral("WordList")); }
  QAction* Action(const char* name) { return form.findChild<QAction*>(QLatin1String(name)); }
  QString Count() { return form.findChild<QLabel*>(QStringLiteral("NumWordsLabel"))->text(); }

  // The listed words as the bytes they are.
  QByteArrayList Words() {
    QByteArrayList words;
    for (int i = 0; i < List()->Count(); ++i) {
      const std::string_view word = List()->Item(i);
      words << QByteArray(word.data(), static_cast<qsizetype>(word.size()));
    }
    return words;
  }

  QString Path(const QString& name) const { return dir.filePath(name); }

  QString WriteFile(const QByteArray& bytes,
                    const QString& name = QStringLiteral("words.txt")) const {
    const QString path = Path(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
  }

  // Makes bytes 128 to 255 word bytes, as a text in a code page of its own
  // would want them.
  void TakeBytesAbove127() {
    form.SetConfigure([](lexmill::TLexmill& parser) {
      lexmill::ApplyWordListConfig(parser);
      parser.NormalCharacters = "0-9A-Za-z\x80-\xff";
      parser.AfterLoad();
    });
  }

  // Lists the file `path` as the command line or a drop does, and waits
  // for the listing's end.
  void List(const QString& path) {
    form.ListFile(QFile::encodeName(path));
    QVERIFY(Settle(form));
  }

  // Shows the window and makes it the active one, so that shortcuts reach
  // it.
  bool Activate() {
    form.show();
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form);
  }

  // Types `text` into the text entry dialog and presses OK.
  void ListTyped(const QString& text) {
    WhenModal<TStrPCharForm>([text](TStrPCharForm* shown) {
      shown->findChild<QLineEdit*>(QStringLiteral("ParseString"))->setText(text);
      shown->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    });
    form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    QVERIFY(Settle(form));
  }

  // Picks `row` in the list, as a click does.
  void Select(int row) { List()->setCurrentIndex(List()->model()->index(row, 0)); }

  // Opens the list's context menu and picks the entry `text`; returns the
  // menu's entries and their shortcuts as they were shown.
  QStringList PickFromContextMenu(const QString& text) {
    QStringList entries;
    WhenPopup<QMenu>([&entries, text](QMenu* menu) {
      QAction* picked = nullptr;
      for (QAction* action : menu->actions()) {
        entries << action->text() + QLatin1Char('|') + action->shortcut().toString();
        if (action->text() == text) picked = action;
      }
      if (picked != nullptr) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(picked).center());
      } else {
        menu->close();
      }
    });
    QWidget* viewport = List()->viewport();
    const QPoint at(10, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    return entries;
  }

  // Runs the events posted so far, and the timers started without delay,
  // so that what a drop put off has happened by the time it returns.
  static bool RunPostedWork() {
    bool done = false;
    QTimer::singleShot(0, [&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; });
  }

  // What a folder holds, hidden files included.
  static QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
  }

  static QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
  }

  TForm1 form;
  TStrPCharForm dialog;
  std::deque<std::optional<QString>> saveAnswers;
  QStringList saveProposals;
  QStringList errors;
  QTemporaryDir dir;

 private:
  wordlist::ErrorReporter previousReporter_;
};

// Words, one a read a millisecond apart, until `finish` is set: a listing
// that runs for as long as a test needs it to.
class GatedStream final : public lexmill::TStream {
 public:
  GatedStream(const wordlist::TCancellation& cancellation, std::atomic<bool>& finish)
      : cancellation_(cancellation), finish_(finish) {}

  std::int64_t Size() const override { return -1; }
  std::size_t Read(void* buffer, std::size_t count) override {
    if (finish_) return 0;
    if (!cancellation_.Pause(std::chrono::milliseconds(1))) throw wordlist::ECancelled();
    const std::string word = "w" + std::to_string(reads_++) + ' ';
    const std::size_t n = std::min(count, word.size());
    std::memcpy(buffer, word.data(), n);
    return n;
  }

 private:
  const wordlist::TCancellation& cancellation_;
  std::atomic<bool>& finish_;
  int reads_ = 0;
};

// The current folder for as long as it lives.
class CurrentFolder {
 public:
  explicit CurrentFolder(const QString& folder) : previous_(QDir::currentPath()) {
    QDir::setCurrent(folder);
  }
  ~CurrentFolder() { QDir::setCurrent(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  QString previous_;
};

const QString kDash = QString::fromUtf8(" \u2014 ");
const QByteArray kFox("The quick brown fox.");
const QByteArrayList kFoxWords{"quick", "brown", "fox"};

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void commandLineFile_data();
  void commandLineFile();
  void commandLineFileListed_data();
  void commandLineFileListed();

  void drop_data();
  void drop();
  void dropOnTheListReachesTheWindow();

  void contextMenuEntries();
  void copy_data();
  void copy();
  void copyAll_data();
  void copyAll();
  void shortcuts_data();
  void shortcuts();

  void fileNamesThatAreNotUtf8_data();
  void fileNamesThatAreNotUtf8();
  void takingWordsDuringAListing_data();
  void takingWordsDuringAListing();

  void savedBytes_data();
  void savedBytes();
  void saveCancelledWritesNothing();
  void saveProposesTheListedName_data();
  void saveProposesTheListedName();
  void saveDialogOpensInTheFolderLastUsed();
  void saveFails_data();
  void saveFails();
};

void DesktopTest::commandLineFile_data() {
  QTest::addColumn<QStringList>("arguments");  // after the program's name
  QTest::addColumn<QString>("file");           // under the current folder; empty: none

  QTest::newRow("no file") << QStringList{} << QString();
  QTest::newRow("a name in the current folder") << QStringList{"book.txt"} << "book.txt";
  QTest::newRow("a path through other folders") << QStringList{"./sub/../book.txt"} << "book.txt";
  QTest::newRow("of two files, the first") << QStringList{"first.txt", "second.txt"} << "first.txt";
  QTest::newRow("a name like an option, after --") << QStringList{"--", "-v.txt"} << "-v.txt";
  QTest::newRow("a dash alone is a name") << QStringList{"-"} << "-";
}

void DesktopTest::commandLineFile() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, file);

  QTemporaryDir dir;
  const CurrentFolder current(dir.path());
  wordlist::TCommandLine commandLine;
  QList<QByteArray> raw{"wordlist"};
  for (const QString& argument : arguments) raw << QFile::encodeName(argument);
  commandLine.Process(raw);

  const std::optional<QByteArray> expected =
      file.isEmpty() ? std::nullopt
                     : std::optional<QByteArray>(QFile::encodeName(QDir::current().filePath(file)));
  QCOMPARE(commandLine.File(), expected);

  // A full path stays as it is.
  if (!file.isEmpty()) {
    wordlist::TCommandLine absolute;
    absolute.Process({"wordlist", *expected});
    QCOMPARE(absolute.File(), expected);
  }
}

void DesktopTest::commandLineFileListed_data() {
  QTest::addColumn<bool>("exists");
  QTest::newRow("a good file") << true;
  QTest::newRow("a missing file") << false;
}

void DesktopTest::commandLineFileListed() {
  QFETCH(bool, exists);

  Window window;
  if (exists) QVERIFY(!window.WriteFile(kFox, QStringLiteral("fox.txt")).isEmpty());
  const CurrentFolder current(window.dir.path());
  wordlist::TCommandLine commandLine;
  commandLine.Process({"wordlist", "fox.txt", "ignored.txt"});
  QVERIFY(commandLine.File().has_value());
  window.form.ListFile(*commandLine.File());
  QVERIFY(Settle(window.form));

  const QString path = QDir::current().filePath(QStringLiteral("fox.txt"));
  if (exists) {
    QCOMPARE(window.form.windowTitle(), "wordlist" + kDash + path);
    QCOMPARE(window.errors, QStringList());
    QCOMPARE(window.Words(), kFoxWords);
    QCOMPARE(window.Count(), "3");
  } else {
    QCOMPARE(window.form.windowTitle(), "wordlist" + kDash + path + " (failed)");
    QCOMPARE(window.errors, QStringList{"Cannot open file " + path});
    QCOMPARE(window.Words(), QByteArrayList());
    QCOMPARE(window.Count(), "0");
  }
}

void DesktopTest::drop_data() {
  QTest::addColumn<QStringList>("urls");  // "FILE:name" for a file in the test's folder
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("possible");    // Qt::DropActions
  QTest::addColumn<int>("proposed");    // Qt::DropAction
  QTest::addColumn<QString>("listed");  // the file listed; empty when refused
  QTest::addColumn<QByteArrayList>("words");
  QTest::addColumn<QStringList>("errors");

  const int copy = Qt::CopyAction;
  const int copyOrMove = Qt::CopyAction | Qt::MoveAction;
  QTest::newRow("one file") << QStringList{"FILE:fox.txt"} << QString() << copy << copy << "fox.txt"
                            << kFoxWords << QStringList{};
  QTest::newRow("two files, the first")
      << QStringList{"FILE:fox.txt", "FILE:other.txt"} << QString() << copy << copy << "fox.txt"
      << kFoxWords << QStringList{};
  QTest::newRow("a web address, then a file")
      << QStringList{"https://example.org/a.txt", "FILE:other.txt"} << QString() << copy << copy
      << "other.txt" << QByteArrayList{"second", "file"} << QStringList{};
  QTest::newRow("a file offered for a move is copied")
      << QStringList{"FILE:fox.txt"} << QString() << copyOrMove << int(Qt::MoveAction) << "fox.txt"
      << kFoxWords << QStringList{};
  QTest::newRow("a file that cannot be opened")
      << QStringList{"FILE:missing.txt"} << QString() << copy << copy << "missing.txt"
      << QByteArrayList{} << QStringList{"Cannot open file MISSING"};
  QTest::newRow("text") << QStringList{} << "The quick brown fox." << copy << copy << QString()
                        << QByteArrayList{"apple"} << QStringList{};
  QTest::newRow("a web address") << QStringList{"https://example.org/fox.txt"} << QString() << copy
                                 << copy << QString() << QByteArrayList{"apple"} << QStringList{};
  QTest::newRow("a file that can only be moved")
      << QStringList{"FILE:fox.txt"} << QString() << int(Qt::MoveAction) << int(Qt::MoveAction)
      << QString() << QByteArrayList{"apple"} << QStringList{};
}

void DesktopTest::drop() {
  QFETCH(QStringList, urls);
  QFETCH(QString, text);
  QFETCH(int, possible);
  QFETCH(int, proposed);
  QFETCH(QString, listed);
  QFETCH(QByteArrayList, words);
  QFETCH(QStringList, errors);

  Window window;
  window.WriteFile(kFox, QStringLiteral("fox.txt"));
  window.WriteFile("second file", QStringLiteral("other.txt"));
  window.List(window.WriteFile("apple", QStringLiteral("before.txt")));
  const QString captionBefore = window.form.windowTitle();

  QMimeData data;
  QList<QUrl> dropped;
  for (const QString& url : urls) {
    dropped << (url.startsWith(QLatin1String("FILE:"))
                    ? QUrl::fromLocalFile(window.Path(url.mid(5)))
                    : QUrl(url));
  }
  if (!dropped.isEmpty()) data.setUrls(dropped);
  if (!text.isEmpty()) data.setText(text);
  const QPoint at(100, 100);
  const auto actions = Qt::DropActions(possible);

  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  enter.setDropAction(Qt::DropAction(proposed));
  QCoreApplication::sendEvent(&window.form, &enter);
  QDragMoveEvent move(at + QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
  move.setDropAction(Qt::DropAction(proposed));
  QCoreApplication::sendEvent(&window.form, &move);
  QDropEvent drop(at + QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(Qt::DropAction(proposed));
  QCoreApplication::sendEvent(&window.form, &drop);

  const bool taken = !listed.isEmpty();
  QCOMPARE(enter.isAccepted(), taken);
  QCOMPARE(move.isAccepted(), taken);
  QCOMPARE(drop.isAccepted(), taken);
  if (taken) {
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
  }

  QVERIFY(Window::RunPostedWork());
  QVERIFY(Settle(window.form));
  const QString path = window.Path(listed);
  errors.replaceInStrings(QStringLiteral("MISSING"), path);
  QCOMPARE(window.errors, errors);
  const QString state = errors.isEmpty() ? QString() : QStringLiteral(" (failed)");
  QCOMPARE(window.form.windowTitle(), taken ? "wordlist" + kDash + path + state : captionBefore);
  QCOMPARE(window.Words(), words);
}

void DesktopTest::dropOnTheListReachesTheWindow() {
  // Qt hands a drop to the widget under the cursor that takes drops, or
  // else to the nearest of its parents that does: the list fills the
  // window, and must leave its drops to it.
  Window window;
  QVERIFY(window.form.acceptDrops());
  QVERIFY(!window.List()->acceptDrops());
  QVERIFY(!window.List()->viewport()->acceptDrops());
}

void DesktopTest::contextMenuEntries() {
  Window window;
  window.List(window.WriteFile(kFox));
  QVERIFY(window.Activate());
  const QStringList entries = window.PickFromContextMenu(QString());
  QCOMPARE(entries, QStringList({"Copy|Ctrl+C", "Copy All|", "Save Words As...|Ctrl+S"}));
}

void DesktopTest::copy_data() {
  QTest::addColumn<bool>("fromMenu");
  QTest::addColumn<int>("row");  // -1: none selected
  QTest::addColumn<QString>("clipboard");

  QTest::newRow("Ctrl+C, the first word") << false << 0 << "caf\u00e9";
  QTest::newRow("Ctrl+C, the last word") << false << 2 << "\u00ff\u00fe";
  QTest::newRow("Copy in the menu") << true << 1 << "na\u00efve";
  QTest::newRow("Ctrl+C, nothing selected") << false << -1 << "left alone";
  QTest::newRow("Copy in the menu, nothing selected") << true << -1 << "left alone";
}

void DesktopTest::copy() {
  QFETCH(bool, fromMenu);
  QFETCH(int, row);
  QFETCH(QString, clipboard);

  Window window;
  window.TakeBytesAbove127();
  window.List(window.WriteFile("caf\xe9 na\xefve \xff\xfe"));
  QCOMPARE(window.Words(), QByteArrayList({"caf\xe9", "na\xefve", "\xff\xfe"}));
  QVERIFY(window.Activate());
  QGuiApplication::clipboard()->setText(QStringLiteral("left alone"));
  if (row >= 0) window.Select(row);
  window.List()->setFocus();

  if (fromMenu) {
    window.PickFromContextMenu(QStringLiteral("Copy"));
  } else {
    QTest::keyClick(window.List(), Qt::Key_C, Qt::ControlModifier);
  }
  QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void DesktopTest::copyAll_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("clipboard");

  QTest::newRow("one a line, each ended") << kFox << "quick\nbrown\nfox\n";
  QTest::newRow("bytes above 127, one character each")
      << QByteArray("caf\xe9 \xc3\xa9t\xc3\xa9") << "caf\u00e9\n\u00c3\u00a9t\u00c3\u00a9\n";
  QTest::newRow("words as listed, cut to 20")
      << QByteArray("Antidisestablishmentarianism rules") << "antidisestablishment\nrules\n";
  QTest::newRow("lines of the text do not matter")
      << QByteArray("one\r\ntwo\r\n\r\nthree") << "one\ntwo\nthree\n";
  QTest::newRow("an empty list") << QByteArray("the and of") << "";
}

void DesktopTest::copyAll() {
  QFETCH(QByteArray, content);
  QFETCH(QString, clipboard);

  Window window;
  window.TakeBytesAbove127();
  window.List(window.WriteFile(content));
  QVERIFY(window.Activate());
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  window.PickFromContextMenu(QStringLiteral("Copy All"));
  QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void DesktopTest::shortcuts_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("saveDialogs");
  QTest::addColumn<QString>("clipboard");

  // Ctrl+C copies from the list alone; Ctrl+S saves wherever the focus is.
  QTest::newRow("Ctrl+S on the list") << "WordList" << int(Qt::Key_S) << 1 << "left alone";
  QTest::newRow("Ctrl+S on a button") << "Button1" << int(Qt::Key_S) << 1 << "left alone";
  QTest::newRow("Ctrl+C on the list") << "WordList" << int(Qt::Key_C) << 0 << "quick";
  QTest::newRow("Ctrl+C on a button") << "Button2" << int(Qt::Key_C) << 0 << "left alone";
}

void DesktopTest::shortcuts() {
  QFETCH(QString, focus);
  QFETCH(int, key);
  QFETCH(int, saveDialogs);
  QFETCH(QString, clipboard);

  Window window;
  window.List(window.WriteFile(kFox));
  QVERIFY(window.Activate());
  window.Select(0);
  QGuiApplication::clipboard()->setText(QStringLiteral("left alone"));
  auto* focused = window.form.findChild<QWidget*>(focus);
  focused->setFocus();
  QCOMPARE(QApplication::focusWidget(), focused);

  window.saveAnswers.emplace_back(std::nullopt);
  QTest::keyClick(focused, Qt::Key(key), Qt::ControlModifier);

  QCOMPARE(window.saveProposals.size(), saveDialogs);
  QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void DesktopTest::fileNamesThatAreNotUtf8_data() {
  QTest::addColumn<QString>("way");
  QTest::newRow("the command line") << "command line";
  QTest::newRow("a drop") << "drop";
  QTest::newRow("the file dialog") << "dialog";
}

// A name in Latin-1, as an older system wrote it: QFile::decodeName makes
// U+FFFD of its bytes, and QFile::encodeName cannot give them back.
void DesktopTest::fileNamesThatAreNotUtf8() {
  QFETCH(QString, way);

  Window window;
  const QByteArray folder = QFile::encodeName(window.dir.path());
  const QByteArray name = folder + "/latin1 \xE9t\xE9 \xFF.txt";
  // Qt cannot remove what it cannot name: the file goes by its bytes.
  const std::unique_ptr<const char, int (*)(const char*)> removed(name.constData(), &unlink);
  {
    std::FILE* f = std::fopen(name.constData(), "wb");
    QVERIFY(f != nullptr);
    std::fputs("summer words", f);
    std::fclose(f);
  }
  QVERIFY(QFile::encodeName(QFile::decodeName(name)) != name);

  if (way == QLatin1String("command line")) {
    const CurrentFolder current(window.dir.path());
    wordlist::TCommandLine commandLine;
    commandLine.Process({"wordlist", "latin1 \xE9t\xE9 \xFF.txt"});
    QCOMPARE(commandLine.File(), std::optional<QByteArray>(name));
    window.form.ListFile(*commandLine.File());
  } else if (way == QLatin1String("drop")) {
    // A file manager percent-encodes the bytes of the name.
    QMimeData data;
    data.setUrls({QUrl(QString::fromLatin1("file://" + name.toPercentEncoding("/")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window.form, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window.form, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(Window::RunPostedWork());
  } else {
    // The dialog lists the folder's names decoded.
    QCOMPARE(wordlist::FileNameBytes(QFile::decodeName(name)), name);
    window.form.ListFile(wordlist::FileNameBytes(QFile::decodeName(name)));
  }
  QVERIFY(Settle(window.form));
  QCOMPARE(window.errors, QStringList());
  QCOMPARE(window.Words(), QByteArrayList({"summer", "words"}));
  QCOMPARE(window.form.windowTitle(), "wordlist" + kDash + QFile::decodeName(name));
}

void DesktopTest::takingWordsDuringAListing_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("answer");  // the button's name, or "" for Cancel

  for (const bool save : {true, false}) {
    const char* what = save ? "save" : "copy all";
    QTest::addRow("%s, the words listed", what) << save << "TakeListedButton";
    QTest::addRow("%s, wait for the end", what) << save << "WaitButton";
    QTest::addRow("%s, cancelled", what) << save << "";
  }
}

// Taken while the words still come, Copy All and Save say so and take
// what the person answers: the words listed so far, all of them once the
// listing has ended, or none; never a part without a word.
void DesktopTest::takingWordsDuringAListing() {
  QFETCH(bool, save);
  QFETCH(QString, answer);

  Window window;
  std::atomic<bool> finish = false;
  window.form.List(wordlist::TSource::Stream(
      QStringLiteral("gated.txt"), [&finish](const wordlist::TCancellation& cancellation) {
        return std::make_unique<GatedStream>(cancellation, finish);
      }));
  QTRY_VERIFY(window.List()->Count() > 5);

  const QString target = window.Path(QStringLiteral("taken.txt"));
  window.saveAnswers.emplace_back(target);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  QString question;
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    question = box->text();
    if (answer.isEmpty()) {
      box->button(QMessageBox::Cancel)->click();
    } else {
      box->findChild<QPushButton*>(answer)->click();
    }
  });
  window.Action(save ? "SaveWordsAction" : "CopyAllAction")->trigger();
  QVERIFY2(question.startsWith(QStringLiteral("The words of gated.txt are still being listed")),
           qPrintable(question));
  const auto taken = [&]() -> QByteArray {
    return save ? (QFile::exists(target) ? Window::Contents(target) : QByteArray())
                : QGuiApplication::clipboard()->text().toLatin1();
  };
  const QByteArray whenAsked = taken();
  QVERIFY(window.form.Listing());
  finish = true;
  QVERIFY(Settle(window.form));

  QByteArray all;
  for (const QByteArray& word : window.Words()) all += word + '\n';
  if (answer == QLatin1String("TakeListedButton")) {
    // The words listed when asked: the first of them all, at least those
    // seen before.
    QVERIFY(whenAsked.size() >= 6 * 3);
    QVERIFY(all.startsWith(whenAsked));
    QVERIFY(whenAsked.size() < all.size());
  } else if (answer == QLatin1String("WaitButton")) {
    QCOMPARE(whenAsked, save ? QByteArray() : QByteArray("before"));
    QCOMPARE(taken(), all);
  } else {
    QCOMPARE(taken(), save ? QByteArray() : QByteArray("before"));
    QCOMPARE(window.saveProposals.size(), 0);
  }
  QCOMPARE(window.errors, QStringList());
}

void DesktopTest::savedBytes_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QByteArray>("existing");  // the target's bytes before; null: no such file
  QTest::addColumn<QByteArray>("saved");

  const QByteArray none;
  QTest::newRow("one a line, LF") << kFox << none << QByteArray("quick\nbrown\nfox\n");
  QTest::newRow("bytes above 127 as they are")
      << QByteArray("caf\xe9, \xc3\xa9t\xc3\xa9 \x80\xff.") << none
      << QByteArray("caf\xe9\n\xc3\xa9t\xc3\xa9\n\x80\xff\n");
  QTest::newRow("CRLF text") << QByteArray("one\r\ntwo\r\n") << none << QByteArray("one\ntwo\n");
  QTest::newRow("words as listed, cut to 20")
      << QByteArray("Antidisestablishmentarianism") << none << QByteArray("antidisestablishment\n");
  QTest::newRow("an empty list") << QByteArray("the and of") << none << QByteArray("");
  QTest::newRow("over a longer file")
      << kFox << QByteArray(10000, 'x') << QByteArray("quick\nbrown\nfox\n");
}

void DesktopTest::savedBytes() {
  QFETCH(QByteArray, content);
  QFETCH(QByteArray, existing);
  QFETCH(QByteArray, saved);

  Window window;
  window.TakeBytesAbove127();
  window.List(window.WriteFile(content));
  const QString target = window.Path(QStringLiteral("saved.txt"));
  if (!existing.isNull())
    QVERIFY(!window.WriteFile(existing, QStringLiteral("saved.txt")).isEmpty());
  QVERIFY(window.Activate());

  window.saveAnswers.emplace_back(target);
  QTest::keyClick(window.List(), Qt::Key_S, Qt::ControlModifier);

  QCOMPARE(window.saveProposals.size(), 1);
  QCOMPARE(window.errors, QStringList());
  QCOMPARE(Window::Contents(target), saved);
  QCOMPARE(Window::Entries(window.dir.path()), QStringList({"saved.txt", "words.txt"}));
}

void DesktopTest::saveCancelledWritesNothing() {
  Window window;
  window.List(window.WriteFile(kFox));
  window.saveAnswers.emplace_back(std::nullopt);
  window.PickFromContextMenu(QStringLiteral("Save Words As..."));

  QCOMPARE(window.saveProposals.size(), 1);
  QCOMPARE(window.errors, QStringList());
  QCOMPARE(Window::Entries(window.dir.path()), QStringList{"words.txt"});
}

void DesktopTest::saveProposesTheListedName_data() {
  QTest::addColumn<QString>("listed");  // empty: a typed text
  QTest::addColumn<QString>("proposed");

  QTest::newRow("an extension replaced") << "book.txt"
                                         << "book.words.txt";
  QTest::newRow("only the last extension") << "corpus.tar.gz"
                                           << "corpus.tar.words.txt";
  QTest::newRow("no extension") << "notes"
                                << "notes.words.txt";
  QTest::newRow("a hidden file") << ".notes"
                                 << ".notes.words.txt";
  QTest::newRow("a typed text") << ""
                                << "words.txt";
}

void DesktopTest::saveProposesTheListedName() {
  QFETCH(QString, listed);
  QFETCH(QString, proposed);

  Window window;
  if (listed.isEmpty()) {
    // The typed text's words replace the file's, and its name with them.
    window.List(window.WriteFile(kFox));
    window.ListTyped(QStringLiteral("typed words"));
    QCOMPARE(window.Words(), QByteArrayList({"typed", "words"}));
  } else {
    window.List(window.WriteFile(kFox, listed));
    QCOMPARE(window.Words(), kFoxWords);
  }
  window.Action("SaveWordsAction")->trigger();

  // Without a file there is no folder to start in: the dialog takes its
  // own.
  QCOMPARE(window.saveProposals, QStringList{listed.isEmpty() ? proposed : window.Path(proposed)});
}

void DesktopTest::saveDialogOpensInTheFolderLastUsed() {
  Window window;
  QTemporaryDir elsewhere;
  window.List(window.WriteFile(kFox, QStringLiteral("first.txt")));
  window.saveAnswers.emplace_back(QDir(elsewhere.path()).filePath(QStringLiteral("kept.txt")));
  window.Action("SaveWordsAction")->trigger();
  QCOMPARE(window.errors, QStringList());

  window.List(window.WriteFile(kFox, QStringLiteral("second.txt")));
  window.Action("SaveWordsAction")->trigger();
  window.ListTyped(QStringLiteral("typed words"));
  window.Action("SaveWordsAction")->trigger();

  const QDir last(elsewhere.path());
  QCOMPARE(window.saveProposals, QStringList({window.Path(QStringLiteral("first.words.txt")),
                                              last.filePath(QStringLiteral("second.words.txt")),
                                              last.filePath(QStringLiteral("words.txt"))}));
  QCOMPARE(Window::Contents(last.filePath(QStringLiteral("kept.txt"))),
           QByteArray("quick\nbrown\nfox\n"));
}

void DesktopTest::saveFails_data() {
  QTest::addColumn<QString>("cause");
  QTest::addColumn<QString>("message");  // before ": REASON"; TARGET stands for the file

  QTest::newRow("a folder that cannot be written") << "read-only folder"
                                                   << "Cannot create file TARGET";
  QTest::newRow("a folder that does not exist") << "no folder"
                                                << "Cannot create file TARGET";
  QTest::newRow("the name of a folder") << "folder"
                                        << "Cannot create file TARGET";
  QTest::newRow("a disk that fills up") << "full disk"
                                        << "Cannot write file TARGET";
}

void DesktopTest::saveFails() {
  QFETCH(QString, cause);
  QFETCH(QString, message);

  if (cause == QLatin1String("read-only folder") && geteuid() == 0)
    QSKIP("root writes into any folder");

  Window window;
  // Twice the room of the full disk, and few enough words that Qt's own
  // buffer would hold them all until the end.
  QByteArray many;
  for (int i = 0; i < 1000; ++i) many += "word" + QByteArray::number(i) + ' ';
  window.List(window.WriteFile(many, QStringLiteral("many.txt")));
  QCOMPARE(window.List()->Count(), 1000);

  const QString folder = window.Path(QStringLiteral("out"));
  QVERIFY(QDir().mkpath(folder));
  QString target = QDir(folder).filePath(QStringLiteral("words.txt"));
  const QByteArray before("the file that was there");
  QFile existing(target);
  QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(before) == before.size());
  existing.close();
  if (cause == QLatin1String("no folder")) target = window.Path(QStringLiteral("none/words.txt"));
  if (cause == QLatin1String("folder")) target = folder;
  if (cause == QLatin1String("read-only folder")) {
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
  }
  const QStringList entriesBefore = Window::Entries(folder);

  window.saveAnswers.emplace_back(target);
  {
    std::optional<FileSizeLimit> fullDisk;
    if (cause == QLatin1String("full disk")) fullDisk.emplace(4096);
    window.Action("SaveWordsAction")->trigger();
  }
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QCOMPARE(window.errors.size(), 1);
  message.replace(QStringLiteral("TARGET"), target);
  const QString reported = window.errors.constFirst();
  QVERIFY2(reported.startsWith(message + QStringLiteral(": ")), qPrintable(reported));
  QVERIFY2(reported.size() > message.size() + 2, qPrintable(reported));
  // Nothing half-written: the file that was there is whole, and the file
  // written beside it is gone.
  QCOMPARE(Window::Contents(QDir(folder).filePath(QStringLiteral("words.txt"))), before);
  QCOMPARE(Window::Entries(folder), entriesBefore);
  // The list is still there to be saved elsewhere.
  QCOMPARE(window.List()->Count(), 1000);
}

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
