// The listing off the GUI thread: the worker and its cancellation, and
// the window against sources that never end, never open or never write,
// driven under fake sources where the test must say when words come.
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lexmill/lexmill.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "cancellation.h"
#include "error_report.h"
#include "form1.h"
#include "gauge.h"
#include "list_box.h"
#include "settle.h"
#include "source.h"
#include "worker.h"

using wordlist::TCancellation;
using wordlist::TForm1;

namespace {

using namespace std::chrono_literals;

// Words "w0 w1 ..." one a read, `pause` apart, until the listing is
// cancelled; notes when the listing lets it go.
class EndlessStream final : public lexmill::TStream {
 public:
  EndlessStream(const TCancellation& cancellation, std::chrono::milliseconds pause,
                std::atomic<bool>& released)
      : cancellation_(cancellation), pause_(pause), released_(released) {}
  ~EndlessStream() override { released_ = true; }

  std::int64_t Size() const override { return -1; }
  std::size_t Read(void* buffer, std::size_t count) override {
    if (!cancellation_.Pause(pause_)) throw wordlist::ECancelled();
    const std::string word = "w" + std::to_string(next_++) + ' ';
    const std::size_t n = std::min(count, word.size());
    std::memcpy(buffer, word.data(), n);
    return n;
  }

 private:
  const TCancellation& cancellation_;
  std::chrono::milliseconds pause_;
  std::atomic<bool>& released_;
  int next_ = 0;
};

wordlist::TSource Endless(std::atomic<bool>& stopped, std::chrono::milliseconds pause = 1ms) {
  return wordlist::TSource::Stream(
      QStringLiteral("endless"), [&stopped, pause](const TCancellation& cancellation) {
        return std::make_unique<EndlessStream>(cancellation, pause, stopped);
      });
}

// The window, its error report kept by the test.
class Window {
 public:
  Window() {
    previous_ = wordlist::SetErrorReporter(
        [this](const QString& message, const QString& /*reason*/) { errors << message; });
  }
  ~Window() { wordlist::SetErrorReporter(previous_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  wordlist::TListBox* List() { return form.findChild<wordlist::TListBox*>("WordList"); }
  QString Count() { return form.findChild<QLabel*>("NumWordsLabel")->text(); }
  QStringList Words() {
    QStringList words;
    for (int i = 0; i < List()->Count(); ++i) words << QString::fromLatin1(List()->Item(i));
    return words;
  }

  TForm1 form;
  QStringList errors;

 private:
  wordlist::ErrorReporter previous_;
};

// A FIFO in a folder of its own, which nobody writes to unless the test
// does.
class Fifo {
 public:
  Fifo() : path_(dir_.filePath(QStringLiteral("fifo")).toStdString()) {
    mkfifo(path_.c_str(), 0600);
  }
  const std::string& path() const { return path_; }
  QByteArray name() const { return QByteArray::fromStdString(path_); }

 private:
  QTemporaryDir dir_;
  std::string path_;
};

// Runs the event loop for `duration` with a timer that ticks every few
// milliseconds, and returns the longest time between two ticks: how long
// the GUI thread was kept from its events.
std::chrono::milliseconds LongestGap(std::chrono::milliseconds duration) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longest = 0;
  QTimer probe;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  probe.start();
  QTest::qWait(static_cast<int>(duration.count()));
  probe.stop();
  longest = std::max(longest, clock.elapsed() - last);
  return std::chrono::milliseconds(longest);
}

}  // namespace

class ListingTest : public QObject {
  Q_OBJECT

 private slots:
  void cancellationWakesAWait();
  void workerStartCancelsTheJobUnderWay();

  void cancelStopsAtOnceKeepingTheWords_data();
  void cancelStopsAtOnceKeepingTheWords();
  void countShowsTheWordsSoFar();
  void sourceThatFailsDuringAListing_data();
  void sourceThatFailsDuringAListing();
  void fifoThatNobodyOpens_data();
  void fifoThatNobodyOpens();
  void eventLoopIsNeverHeldUp_data();
  void eventLoopIsNeverHeldUp();
  void closingTheWindowStopsTheListing();
};

void ListingTest::cancellationWakesAWait() {
  int fds[2];
  QCOMPARE(pipe(fds), 0);
  TCancellation cancellation;
  std::atomic<bool> woken = false;
  std::atomic<bool> ready = true;
  std::thread waiter([&] {
    ready = cancellation.WaitFor(fds[0], POLLIN);
    woken = true;
  });
  QTest::qWait(20);
  QVERIFY(!woken);
  cancellation.Cancel();
  waiter.join();
  QVERIFY(!ready);
  QVERIFY(cancellation.Cancelled());
  QVERIFY(!cancellation.Pause(10s));
  QVERIFY_THROWS_EXCEPTION(wordlist::ECancelled, cancellation.Check());
  close(fds[0]);
  close(fds[1]);
}

void ListingTest::workerStartCancelsTheJobUnderWay() {
  wordlist::TWorker worker;
  std::atomic<int> firstEnded = 0;  // 1: slept through, 2: cancelled
  std::atomic<bool> secondRan = false;
  worker.Start(
      [&](const TCancellation& cancellation) { firstEnded = cancellation.Pause(10s) ? 1 : 2; });
  QTest::qWait(20);
  const std::shared_ptr<TCancellation> second =
      worker.Start([&](const TCancellation&) { secondRan = true; });
  QTRY_VERIFY(secondRan);
  QCOMPARE(int(firstEnded), 2);
  QVERIFY(!second->Cancelled());
}

void ListingTest::cancelStopsAtOnceKeepingTheWords_data() {
  QTest::addColumn<bool>("escape");
  QTest::newRow("the Cancel button") << false;
  QTest::newRow("Escape") << true;
}

void ListingTest::cancelStopsAtOnceKeepingTheWords() {
  QFETCH(bool, escape);

  Window window;
  window.form.show();
  window.form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window.form));
  std::atomic<bool> stopped = false;
  window.form.List(Endless(stopped));
  auto* cancel = window.form.findChild<QPushButton*>("CancelBtn");
  QVERIFY(cancel->isEnabled());
  QTRY_VERIFY(window.List()->Count() > 10);

  if (escape) {
    QTest::keyClick(window.List(), Qt::Key_Escape);
  } else {
    cancel->click();
  }
  // Over when the click returns: the words so far, their count, the
  // caption; then the source is let go.
  QVERIFY(!window.form.Listing());
  const QStringList words = window.Words();
  QVERIFY(words.size() > 10);
  for (int i = 0; i < words.size(); ++i) QCOMPARE(words[i], "w" + QString::number(i));
  QCOMPARE(window.List()->model()->rowCount(), words.size());
  QCOMPARE(window.Count(), QString::number(words.size()));
  QCOMPARE(window.form.windowTitle(), QString::fromUtf8("wordlist \u2014 endless (cancelled)"));
  QVERIFY(!cancel->isEnabled());
  QTRY_VERIFY(stopped);
  // Nothing comes after the cancel.
  QTest::qWait(3 * TForm1::kRefreshMs);
  QCOMPARE(window.Words(), words);
  QCOMPARE(window.errors, QStringList());
}

void ListingTest::countShowsTheWordsSoFar() {
  Window window;
  std::atomic<bool> stopped = false;
  window.form.List(Endless(stopped, 2ms));
  // While the words still come, the count follows them.
  QTRY_VERIFY(window.Count().toInt() > 20);
  QVERIFY(window.form.Listing());
  QVERIFY(window.Count().toInt() <= window.List()->Count());
  QCOMPARE(window.form.windowTitle(), QString::fromUtf8("wordlist \u2014 endless (parsing)"));
  window.form.CancelListing();
}

void ListingTest::sourceThatFailsDuringAListing_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("message");
  QTest::newRow("a missing file") << "missing"
                                  << "Cannot open file NAME";
  QTest::newRow("a directory") << "directory"
                               << "Cannot read file NAME";
}

// Chosen while another source is being listed, a source that fails shows
// nothing of the other: an empty list, a count and a gauge of 0, one
// report.
void ListingTest::sourceThatFailsDuringAListing() {
  QFETCH(QString, kind);
  QFETCH(QString, message);

  Window window;
  QTemporaryDir dir;
  const QString name =
      kind == QLatin1String("missing") ? dir.filePath(QStringLiteral("missing.txt")) : dir.path();
  std::atomic<bool> released = false;
  window.form.List(Endless(released));
  QTRY_VERIFY(window.List()->Count() > 100);
  // As far as a file of known size would have come.
  window.form.findChild<wordlist::TGauge*>()->SetProgress(42);
  window.form.ListFile(QFile::encodeName(name));
  QVERIFY(Settle(window.form));
  QTRY_VERIFY(released);

  QCOMPARE(window.errors, QStringList{QString(message).replace(QStringLiteral("NAME"), name)});
  QCOMPARE(window.Words(), QStringList());
  QCOMPARE(window.List()->model()->rowCount(), 0);
  QCOMPARE(window.Count(), "0");
  QCOMPARE(window.form.findChild<wordlist::TGauge*>()->Progress(), 0);
  QCOMPARE(window.form.windowTitle(),
           QString::fromUtf8("wordlist \u2014 ") + name + QStringLiteral(" (failed)"));
}

void ListingTest::fifoThatNobodyOpens_data() {
  QTest::addColumn<QString>("then");
  QTest::newRow("cancelled") << "cancel";
  QTest::newRow("a writer comes later") << "writer";
  QTest::newRow("another source") << "another";
}

void ListingTest::fifoThatNobodyOpens() {
  QFETCH(QString, then);

  Window window;
  const Fifo fifo;
  window.form.ListFile(fifo.name());
  QTest::qWait(50);
  QVERIFY(window.form.Listing());
  QCOMPARE(window.form.windowTitle(), QString::fromUtf8("wordlist \u2014 ") +
                                          QString::fromStdString(fifo.path()) + " (parsing)");

  if (then == QLatin1String("cancel")) {
    window.form.CancelListing();
    QVERIFY(window.form.windowTitle().endsWith(QStringLiteral(" (cancelled)")));
    QCOMPARE(window.Count(), "0");
  } else if (then == QLatin1String("writer")) {
    const int writer = open(fifo.path().c_str(), O_WRONLY);
    QVERIFY(writer >= 0);
    const char text[] = "The late words arrive.";
    QCOMPARE(write(writer, text, sizeof text - 1), ssize_t(sizeof text - 1));
    close(writer);
    QVERIFY(Settle(window.form));
    QCOMPARE(window.Words(), QStringList({"late", "words", "arrive"}));
    QCOMPARE(window.Count(), "3");
  } else {
    window.form.List(wordlist::TSource::Typed("typed words", true));
    QVERIFY(Settle(window.form));
    QCOMPARE(window.Words(), QStringList({"typed", "words"}));
  }
  QCOMPARE(window.errors, QStringList());
}

void ListingTest::eventLoopIsNeverHeldUp_data() {
  QTest::addColumn<QString>("source");
  QTest::newRow("a FIFO nobody writes to") << "fifo";
  QTest::newRow("/dev/zero, bytes without end and no word") << "/dev/zero";
}

// The GUI thread answers while the source holds the listing up: a timer
// that should tick every 5 ms is never kept waiting 100 ms.
void ListingTest::eventLoopIsNeverHeldUp() {
  QFETCH(QString, source);

  Window window;
  window.form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window.form));
  const Fifo fifo;
  // Should the listing hold the GUI thread, a writer comes after a while
  // to let it go, so that the test fails rather than hangs.
  std::atomic<bool> done = false;
  std::thread rescue([&] {
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(10ms);
    if (done) return;
    const int writer = open(fifo.path().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  });
  QTimer::singleShot(0, &window.form, [&] {
    window.form.ListFile(source == QLatin1String("fifo") ? fifo.name() : QByteArray("/dev/zero"));
  });
  const std::chrono::milliseconds gap = LongestGap(600ms);
  const bool listing = window.form.Listing();
  window.form.CancelListing();
  done = true;
  rescue.join();
  QVERIFY2(gap < 100ms, qPrintable(QStringLiteral("%1 ms").arg(gap.count())));
  QVERIFY(listing);
  QCOMPARE(window.Count(), "0");
}

void ListingTest::closingTheWindowStopsTheListing() {
  const Fifo fifo;
  std::atomic<bool> stopped = false;
  auto window = std::make_unique<Window>();
  window->form.show();
  window->form.List(Endless(stopped));
  QTRY_VERIFY(window->List()->Count() > 0);
  QVERIFY(window->form.close());
  QVERIFY(!window->form.Listing());
  QTRY_VERIFY(stopped);

  // Gone while it waits on a FIFO: the window's end waits for no writer.
  window = std::make_unique<Window>();
  window->form.ListFile(fifo.name());
  QTest::qWait(20);
  QVERIFY(window->form.Listing());
  window.reset();
}

QTEST_MAIN(ListingTest)
#include "listing_test.moc"
