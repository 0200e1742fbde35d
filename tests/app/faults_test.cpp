// The main window against what goes wrong: the table of bad inputs picked
// in its file dialog, and errors of every kind raised in its handlers.
// Each is reported through the error report, or gives its words, and the
// window goes on listing.
#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <lexmill/error.h>
#include <lexmill/lexmill.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bad_inputs.h"
#include "error_report.h"
#include "errors.h"
#include "form1.h"
#include "gauge.h"
#include "list_box.h"
#include "modal.h"
#include "open_dialog.h"
#include "settle.h"
#include "source.h"
#include "source_stream.h"
#include "strpchar.h"

namespace fs = std::filesystem;
using lexmill_bad_inputs::BadInput;
using lexmill_bad_inputs::Input;

namespace {

// The file dialog, answering with whatever the test makes of each showing.
class ScriptedDialog final : public wordlist::TOpenDialog {
 public:
  explicit ScriptedDialog(std::function<std::optional<QString>()>& answer) : answer_(answer) {}
  std::optional<QString> Execute(QWidget* /*parent*/, const QString& /*folder*/) override {
    return answer_();
  }

 private:
  std::function<std::optional<QString>()>& answer_;
};

class Window {
 public:
  Window() {
    form.SetOpenDialog(std::make_unique<ScriptedDialog>(answer));
    form.SetStrPCharForm(&dialog);
    previous_ = wordlist::SetErrorReporter(
        [this](const QString& message, const QString& /*reason*/) { errors << message; });
  }
  ~Window() { wordlist::SetErrorReporter(previous_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  template <typename T>
  T* Child(const char* name) {
    T* child = form.findChild<T*>(QLatin1String(name));
    return child != nullptr ? child : dialog.findChild<T*>(QLatin1String(name));
  }

  void ListFile(const QString& path) {
    answer = [path] { return std::optional<QString>(path); };
    Child<QPushButton>("Button1")->click();
    QVERIFY(Settle(form, 600000));
  }
  void ListTyped(const QString& text) {
    WhenModal<wordlist::TStrPCharForm>([this, text](wordlist::TStrPCharForm*) {
      Child<QLineEdit>("ParseString")->setText(text);
      Child<QRadioButton>("StringRBtn")->setChecked(true);
      Child<QPushButton>("BitBtn1")->click();
    });
    Child<QPushButton>("Button2")->click();
    QVERIFY(Settle(form));
  }

  QStringList Words() {
    const QAbstractItemModel* model = Child<wordlist::TListBox>("WordList")->model();
    QStringList words;
    for (int row = 0; row < model->rowCount(); ++row)
      words << model->index(row, 0).data().toString();
    return words;
  }
  QString Count() { return Child<QLabel>("NumWordsLabel")->text(); }
  int Progress() { return Child<wordlist::TGauge>("Gauge1")->Progress(); }

  wordlist::TForm1 form;
  wordlist::TStrPCharForm dialog;
  std::function<std::optional<QString>()> answer;
  QStringList errors;

 private:
  wordlist::ErrorReporter previous_;
};

// The file `path` read as the window reads a file, with `action` run on
// the listing's thread once the first block has been read: a change to
// the file that falls between two of its reads.
wordlist::TSource AfterFirstRead(const std::string& path, const std::function<void()>& action) {
  class Stream final : public lexmill::TStream {
   public:
    Stream(std::unique_ptr<lexmill::TStream> file, std::function<void()> action)
        : file_(std::move(file)), action_(std::move(action)) {}
    std::int64_t Size() const override { return file_->Size(); }
    std::size_t Read(void* buffer, std::size_t count) override {
      const std::size_t n = file_->Read(buffer, count);
      if (action_) std::exchange(action_, nullptr)();
      return n;
    }

   private:
    std::unique_ptr<lexmill::TStream> file_;
    std::function<void()> action_;
  };
  return wordlist::TSource::Stream(
      QString::fromStdString(path), [path, action](const wordlist::TCancellation& cancellation) {
        return std::make_unique<Stream>(
            std::make_unique<wordlist::TSourceFileStream>(path, cancellation), action);
      });
}

// The words as the list shows them: one character a byte.
QStringList Shown(const std::vector<std::string>& words) {
  QStringList shown;
  for (const std::string& w : words)
    shown << QString::fromLatin1(w.data(), static_cast<qsizetype>(w.size()));
  return shown;
}

// A directory of its own for each row, that an unprivileged reader may
// enter.
class RowDir {
 public:
  RowDir() : path_(fs::temp_directory_path() / ("wordlist_faults_" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~RowDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  RowDir(const RowDir&) = delete;
  RowDir& operator=(const RowDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The descriptors open on `path`; the parser's file among them.
std::vector<int> DescriptorsOn(const fs::path& path) {
  std::vector<int> fds;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    if (fs::read_symlink(e.path(), unreadable) == path)
      fds.push_back(std::stoi(e.path().filename().string()));
  }
  return fds;
}

// Errors of every kind, and the message each is reported with.
struct Raised {
  const char* name;
  void (*raise)();
  const char* message;
};

const Raised kRaised[] = {
    {"EFOpenError", [] { throw lexmill::EFOpenError("a.txt"); }, "Cannot open file a.txt"},
    {"EReadError", [] { throw lexmill::EReadError("b.txt"); }, "Cannot read file b.txt"},
    {"lexmill::Exception", [] { throw lexmill::Exception("Engine trouble"); }, "Engine trouble"},
    {"EOutOfResources", [] { throw wordlist::EOutOfResources(); }, "Unable to insert a line"},
    {"std::bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory"},
    {"std::bad_array_new_length", [] { throw std::bad_array_new_length(); }, "Out of memory"},
    {"std::runtime_error", [] { throw std::runtime_error("Disk on fire"); }, "Disk on fire"},
    {"std::out_of_range", [] { throw std::out_of_range("Index 7 out of range"); },
     "Index 7 out of range"},
    {"std::system_error",
     [] { throw std::system_error(std::make_error_code(std::errc::io_error), "Reading"); },
     "Reading: Input/output error"},
    {"non-ASCII message", [] { throw std::runtime_error("Fichier \xC3\xA9puis\xC3\xA9"); },
     "Fichier \xC3\xA9puis\xC3\xA9"},
};

}  // namespace

class FaultsTest : public QObject {
  Q_OBJECT

 private slots:
  void badInputs_data();
  void badInputs();
  void slowBadInputs_data();
  void slowBadInputs();

  void errorsRaisedInAHandler_data();
  void errorsRaisedInAHandler();
  void readFailsHalfwayThroughAListing();
  void fullListWhileTyping();

 private:
  void AddRows(bool slow);
  void ListBadInput();
};

void FaultsTest::AddRows(bool slow) {
  QTest::addColumn<int>("row");
  const std::vector<BadInput>& inputs = lexmill_bad_inputs::BadInputs();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].nameIsText && inputs[i].slow == slow)
      QTest::newRow(inputs[i].name) << static_cast<int>(i);
  }
}

void FaultsTest::ListBadInput() {
  QFETCH(int, row);
  const BadInput& bad = lexmill_bad_inputs::BadInputs()[static_cast<std::size_t>(row)];
  RowDir dir;
  const Input in = bad.make(dir.path());
  const Input good = lexmill_bad_inputs::GoodInput(dir.path());
  const QString path = QString::fromUtf8(in.path);

  Window window;
  std::atomic<bool> changed = false;
  if (in.whileRead) {
    window.form.List(AfterFirstRead(in.path, [&] {
      in.whileRead();
      changed = true;
    }));
    QVERIFY(Settle(window.form));
  } else if (in.unprivileged) {
    if (!lexmill_bad_inputs::AsUnprivileged([&] { window.ListFile(path); }))
      QSKIP("no user nobody");
  } else {
    window.ListFile(path);
  }
  QCOMPARE(changed, bool(in.whileRead));
  QCOMPARE(window.form.windowTitle(),
           QString::fromUtf8("wordlist \u2014 ") + path + (in.error.empty() ? "" : " (failed)"));
  QCOMPARE(window.Words(), Shown(in.words));
  if (in.error.empty()) {
    QCOMPARE(window.errors, QStringList());
    QCOMPARE(window.Count(), QString::number(in.words.size()));
    QCOMPARE(window.Progress(), 100);
  } else {
    QCOMPARE(window.errors, QStringList{QString::fromUtf8(in.error)});
  }

  window.ListFile(QString::fromUtf8(good.path));
  QCOMPARE(window.Words(), Shown(good.words));
  QCOMPARE(window.Count(), QString::number(good.words.size()));
  QCOMPARE(window.errors.size(), in.error.empty() ? 0 : 1);
}

void FaultsTest::badInputs_data() {
  AddRows(false);
}
void FaultsTest::badInputs() {
  ListBadInput();
}

void FaultsTest::slowBadInputs_data() {
  AddRows(true);
}
// ctest runs it with the label slow, which sets LEXMILL_SLOW_TESTS: it
// reads 5 GiB.
void FaultsTest::slowBadInputs() {
  if (qEnvironmentVariableIsEmpty("LEXMILL_SLOW_TESTS")) QSKIP("slow: run with ctest -L slow");
  ListBadInput();
}

void FaultsTest::errorsRaisedInAHandler_data() {
  QTest::addColumn<int>("index");
  for (std::size_t i = 0; i < std::size(kRaised); ++i)
    QTest::newRow(kRaised[i].name) << static_cast<int>(i);
}

// The file dialog is called inside the handler of "Parse a File", so what
// it raises ends the handler like an error of the listing would.
void FaultsTest::errorsRaisedInAHandler() {
  QFETCH(int, index);
  const Raised& raised = kRaised[index];

  RowDir dir;
  const Input good = lexmill_bad_inputs::GoodInput(dir.path());
  Window window;
  window.ListFile(QString::fromUtf8(good.path));

  window.answer = [&]() -> std::optional<QString> {
    raised.raise();
    return std::nullopt;
  };
  window.Child<QPushButton>("Button1")->click();
  QCOMPARE(window.errors, QStringList{QString::fromUtf8(raised.message)});
  QCOMPARE(window.Words(), Shown(good.words));

  window.ListTyped(QStringLiteral("keeps typing"));
  QCOMPARE(window.Words(), QStringList({"keeps", "typing"}));
  window.ListFile(QString::fromUtf8(good.path));
  QCOMPARE(window.Words(), Shown(good.words));
  QCOMPARE(window.Count(), QString::number(good.words.size()));
  QCOMPARE(window.Progress(), 100);
  QCOMPARE(window.errors.size(), 1);
}

// A real file whose descriptor is swapped for one on a directory while
// the window lists it: the next read fails as a failing disk does. The
// words read so far stay listed, the error is reported, and the file's
// descriptor goes with the next source.
void FaultsTest::readFailsHalfwayThroughAListing() {
  RowDir dir;
  std::string text;
  for (int i = 0; text.size() < 3 * lexmill::TLexmill::kDefaultBlockSize; ++i)
    text += "w" + std::to_string(i) + ' ';
  const std::string path = (dir.path() / "halfway.txt").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    QVERIFY(f != nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const Input good = lexmill_bad_inputs::GoodInput(dir.path());

  Window window;
  std::vector<int> parsers;
  window.form.List(AfterFirstRead(path, [&] {
    parsers = DescriptorsOn(path);
    if (parsers.size() != 1) return;
    const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    dup2(directory, parsers[0]);
    close(directory);
  }));
  QVERIFY(Settle(window.form));

  QCOMPARE(parsers.size(), std::size_t{1});
  QCOMPARE(window.errors, QStringList{QString::fromStdString("Cannot read file " + path)});
  // The read after the first block fails: every word that block ends is
  // listed, and no other.
  const std::string firstBlock = text.substr(0, lexmill::TLexmill::kDefaultBlockSize);
  const QStringList listed = window.Words();
  QCOMPARE(listed.size(), std::count(firstBlock.begin(), firstBlock.end(), ' '));
  for (int i = 0; i < listed.size(); ++i) QCOMPARE(listed[i], "w" + QString::number(i));

  window.ListFile(QString::fromUtf8(good.path));
  QCOMPARE(window.Words(), Shown(good.words));
  QCOMPARE(DescriptorsOn(dir.path()), std::vector<int>{});
}

// The list box's own error, raised in the other handler: the typed text's
// listing stops, and the next one, with room again, is whole.
void FaultsTest::fullListWhileTyping() {
  Window window;
  auto* list = window.Child<wordlist::TListBox>("WordList");
  list->SetMaxCount(2);
  window.ListTyped(QStringLiteral("one two three four"));
  QCOMPARE(window.errors, QStringList{"Unable to insert a line"});
  QCOMPARE(window.Words(), QStringList({"one", "two"}));

  list->SetMaxCount(100);
  window.ListTyped(QStringLiteral("one two three four"));
  QCOMPARE(window.Words(), QStringList({"one", "two", "three", "four"}));
  QCOMPARE(window.Count(), "4");
  QCOMPARE(window.errors.size(), 1);
}

QTEST_MAIN(FaultsTest)
#include "faults_test.moc"
