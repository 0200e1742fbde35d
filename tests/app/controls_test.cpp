// The layer under the windows: gauge, list box, file dialogs, error report
// and the typed text's bytes.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <lexmill/error.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "error_report.h"
#include "errors.h"
#include "file_open_dialog.h"
#include "file_save_dialog.h"
#include "gauge.h"
#include "list_box.h"
#include "modal.h"
#include "typed_text.h"
#include "word_store.h"

using wordlist::TGauge;
using wordlist::TListBox;

namespace {

// Reads the rows through the model, as a view does, so entries held back by a suspended redraw are
// missing here although Count already includes them.
QStringList Shown(const TListBox& box) {
  const QAbstractItemModel* model = box.model();
  QStringList rows;
  for (int row = 0; row < model->rowCount(); ++row) rows << model->index(row, 0).data().toString();
  return rows;
}

// Pixels of `image` in the columns [left, right) of its inner rows.
struct Colours {
  int black = 0;
  int white = 0;
};
// A range with left >= right counts nothing, which the gauge test relies on when the bar misses
// the text or covers all of it.
Colours CountColours(const QImage& image, int left, int right) {
  Colours colours;
  for (int y = 2; y < image.height() - 2; ++y) {
    for (int x = left; x < right; ++x) {
      const QRgb pixel = image.pixel(x, y);
      // Greys from 64 to 192, such as half-blended edges of letters, count as neither colour.
      if (qGray(pixel) < 64) ++colours.black;
      if (qGray(pixel) > 192) ++colours.white;
    }
  }
  return colours;
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot named X_data fills the table for X,
// which then runs once a row and fetches its columns by name.
class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  void gaugeTakesValuesInItsRange_data();
  void gaugeTakesValuesInItsRange();
  void gaugeTextStaysReadable_data();
  void gaugeTextStaysReadable();

  void listBoxShowsEntriesByteForByte_data();
  void listBoxShowsEntriesByteForByte();
  void listBoxHoldsRowsBackWhileRedrawIsSuspended();
  void listBoxClearedWhileSuspended();
  void listBoxResumesWhenAnErrorEndsTheListing();
  void listBoxRefusesPastItsRoom();
  void listBoxLines_data();
  void listBoxLines();
  void listBoxStoreIsCompact();
  void listBoxRowHeight();
  void listBoxNavigates_data();
  void listBoxNavigates();
  void listBoxSelectsTheRowClicked();

  void nameFilters_data();
  void nameFilters();
  void fileDialog_data();
  void fileDialog();
  void saveDialog_data();
  void saveDialog();

  void titleFromFileName_data();
  void titleFromFileName();
  void guardedReportsTheError_data();
  void guardedReportsTheError();

  void typedTextBytes_data();
  void typedTextBytes();
};

// Rows outside 0 to 100 expect 37, the value the test sets beforehand: such a value is ignored,
// not clamped to the nearer end.
void ControlsTest::gaugeTakesValuesInItsRange_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("progress");

  QTest::newRow("0") << 0 << 0;
  QTest::newRow("64") << 64 << 64;
  QTest::newRow("100") << 100 << 100;
  QTest::newRow("-1 ignored") << -1 << 37;
  QTest::newRow("101 ignored") << 101 << 37;
  QTest::newRow("INT_MIN ignored") << INT_MIN << 37;
  QTest::newRow("INT_MAX ignored") << INT_MAX << 37;
}

void ControlsTest::gaugeTakesValuesInItsRange() {
  QFETCH(int, value);
  QFETCH(int, progress);

  TGauge gauge;
  QCOMPARE(gauge.Progress(), 0);
  // Starting from 37 instead of the initial 0 shows that the row for 0 really takes effect.
  gauge.SetProgress(37);
  gauge.SetProgress(value);
  QCOMPARE(gauge.Progress(), progress);
}

void ControlsTest::gaugeTextStaysReadable_data() {
  QTest::addColumn<int>("progress");
  QTest::newRow("empty") << 0;
  QTest::newRow("half") << 50;
  QTest::newRow("full") << 100;
}

void ControlsTest::gaugeTextStaysReadable() {
  QFETCH(int, progress);

  TGauge gauge;
  // The width leaves 110 columns for the bar after one at each side, so at 50 barEnd is 1 + 55 =
  // 56, the middle of the text.
  gauge.resize(112, 18);
  gauge.SetProgress(progress);
  const QImage image = gauge.grab().toImage();
  QCOMPARE(image.size(), QSize(112, 18));

  // The bar: black from the left, white beyond.
  const int barEnd = 1 + 110 * progress / 100;
  // Columns 3 and 108 lie clear of the text's columns 42 to 69, so they show bar or background
  // alone. At 0 there is no bar to probe, at 100 no white.
  if (progress > 0) QCOMPARE(qGray(image.pixel(3, 2)), 0);
  if (progress < 100) QCOMPARE(qGray(image.pixel(108, 2)), 255);

  // The text sits in the middle; wherever it lies on the bar it is white,
  // wherever it lies on the white it is black.
  const int textLeft = 56 - 14;
  const int textRight = 56 + 14;
  // At 50 the two parts are columns 42 to 55 and 56 to 69. At 0 barEnd is 1 and the first part is
  // empty; at 100 it is 111 and the second is. The conditions below skip the empty part.
  const Colours onBar = CountColours(image, textLeft, std::min(barEnd, textRight));
  const Colours offBar = CountColours(image, std::max(barEnd, textLeft), textRight);
  if (barEnd > textLeft) QVERIFY(onBar.white > 0);
  if (barEnd < textRight) QVERIFY(offBar.black > 0);
}

// Each byte shows as the character of the same code, as in Latin-1: 0xE9 is U+00E9, and the two
// bytes of a UTF-8 sequence show as two characters instead of being decoded into one.
void ControlsTest::listBoxShowsEntriesByteForByte_data() {
  QTest::addColumn<QByteArray>("entry");
  QTest::addColumn<QString>("shown");

  QTest::newRow("ascii") << QByteArray("apple") << "apple";
  QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << QString::fromUtf8("caf\u00e9");
  QTest::newRow("bytes of a utf-8 sequence")
      << QByteArray("\xc3\xa9") << QString::fromUtf8("\u00c3\u00a9");
  QTest::newRow("high bytes") << QByteArray("\x80\xff") << QString::fromUtf8("\u0080\u00ff");
  QTest::newRow("empty") << QByteArray() << "";
}

void ControlsTest::listBoxShowsEntriesByteForByte() {
  QFETCH(QByteArray, entry);
  QFETCH(QString, shown);

  TListBox box;
  // Neighbours on both sides show that an entry, even an empty one, takes exactly one row.
  box.Add("first");
  box.Add(std::string_view(entry.constData(), static_cast<std::size_t>(entry.size())));
  box.Add("last");
  QCOMPARE(box.Count(), 3);
  QCOMPARE(box.Item(1),
           std::string_view(entry.constData(), static_cast<std::size_t>(entry.size())));
  QCOMPARE(Shown(box), QStringList({"first", shown, "last"}));
}

// While updates are suspended the box and its model differ: Count includes an entry at once, but
// the model's rows and signals wait for the outermost EndUpdate.
void ControlsTest::listBoxHoldsRowsBackWhileRedrawIsSuspended() {
  TListBox box;
  box.Add("before");
  QSignalSpy inserted(box.model(), &QAbstractItemModel::rowsInserted);

  box.BeginUpdate();
  box.Add("one");
  box.Add("two");
  box.BeginUpdate();
  box.Add("three");
  // Ends only the inner of two nested suspensions, so the model still has the one row from before.
  box.EndUpdate();
  QCOMPARE(box.Count(), 4);
  QCOMPARE(box.model()->rowCount(), 1);
  QCOMPARE(inserted.count(), 0);

  box.EndUpdate();
  // The three rows held back arrive as one insertion; the later Add, outside a suspension, signals
  // its own.
  QCOMPARE(inserted.count(), 1);
  QCOMPARE(Shown(box), QStringList({"before", "one", "two", "three"}));

  box.Add("after");
  QCOMPARE(inserted.count(), 2);
  QCOMPARE(box.model()->rowCount(), 5);
}

void ControlsTest::listBoxClearedWhileSuspended() {
  TListBox box;
  box.BeginUpdate();
  box.Add("old");
  box.Add("words");
  // Clear must also drop entries the model has not been told of, or EndUpdate would bring them up
  // beside the new one.
  box.Clear();
  QCOMPARE(box.Count(), 0);
  QCOMPARE(box.model()->rowCount(), 0);
  box.Add("new");
  box.EndUpdate();
  QCOMPARE(Shown(box), QStringList{"new"});
}

void ControlsTest::listBoxResumesWhenAnErrorEndsTheListing() {
  TListBox box;
  try {
    // The lock's destructor ends the suspension as the exception unwinds, so the entry added
    // before the throw is already in the model when the rows are checked.
    const TListBox::UpdateLock suspended(box);
    box.Add("kept");
    throw std::runtime_error("listing ends");
  } catch (const std::runtime_error&) {
  }
  QCOMPARE(Shown(box), QStringList{"kept"});
}

// A refused Add throws and leaves the entries as they were, and Clear makes room again.
void ControlsTest::listBoxRefusesPastItsRoom() {
  TListBox box;
  box.SetMaxCount(2);
  box.Add("one");
  box.Add("two");
  // This macro checks the exception's type only, so another refused Add follows, caught by hand to
  // compare its message.
  QVERIFY_THROWS_EXCEPTION(wordlist::EOutOfResources, box.Add("three"));
  try {
    box.Add("three");
  } catch (const wordlist::EOutOfResources& error) {
    QCOMPARE(QString::fromLatin1(error.what()), "Unable to insert a line");
  }
  QCOMPARE(Shown(box), QStringList({"one", "two"}));
  box.Clear();
  box.Add("again");
  QCOMPARE(box.Count(), 1);
}

// Every entry in the range is followed by a newline, the last included, so an empty entry still
// makes a line, while a count of 0 gives no bytes at all.
void ControlsTest::listBoxLines_data() {
  QTest::addColumn<QByteArrayList>("entries");
  QTest::addColumn<int>("first");
  QTest::addColumn<int>("count");
  QTest::addColumn<QByteArray>("lines");

  const QByteArrayList three{"one", "two", "three"};
  QTest::newRow("all") << three << 0 << 3 << QByteArray("one\ntwo\nthree\n");
  QTest::newRow("from the middle") << three << 1 << 2 << QByteArray("two\nthree\n");
  QTest::newRow("one inside") << three << 1 << 1 << QByteArray("two\n");
  QTest::newRow("none") << three << 1 << 0 << QByteArray();
  QTest::newRow("an empty list") << QByteArrayList{} << 0 << 0 << QByteArray();
  // The explicit lengths carry the NUL, at which a plain literal would be cut off: entries of 4, 3
  // and 1 bytes and three newlines make the 11.
  QTest::newRow("bytes above 127 and NUL as they are")
      << QByteArrayList{"caf\xe9", QByteArray("a\0b", 3), "\xff"} << 0 << 3
      << QByteArray("caf\xe9\na\0b\n\xff\n", 11);
  QTest::newRow("empty entries") << QByteArrayList{"", "x", ""} << 0 << 3 << QByteArray("\nx\n\n");
}

void ControlsTest::listBoxLines() {
  QFETCH(QByteArrayList, entries);
  QFETCH(int, first);
  QFETCH(int, count);
  QFETCH(QByteArray, lines);

  TListBox box;
  for (const QByteArray& entry : entries)
    box.Add(std::string_view(entry.constData(), static_cast<std::size_t>(entry.size())));
  QCOMPARE(box.Lines(first, count), lines);
}

void ControlsTest::listBoxStoreIsCompact() {
  // A word of the listing costs at most 8 bytes beyond its own, reserve
  // of the growing buffers included (4 once its chunk is full).
  constexpr int kWords = 200000;
  TListBox box;
  // Suspended so that the model gets the 200000 rows at once instead of one insertion a word.
  box.BeginUpdate();
  std::size_t wordBytes = 0;
  for (int i = 0; i < kWords; ++i) {
    const std::string word = "w" + std::to_string(i);
    box.Add(word);
    wordBytes += word.size();
  }
  box.EndUpdate();
  QCOMPARE(box.Count(), kWords);
  QCOMPARE(box.Item(kWords - 1), std::string_view("w199999"));
  // The excess over the words' own bytes may reach 1600000 in total; a failure prints it per word.
  QVERIFY2(box.StoreBytes() - wordBytes <= 8u * kWords,
           qPrintable(QString::number(double(box.StoreBytes() - wordBytes) / kWords)));
  // Lines across the chunks the words are kept in.
  const int first = wordlist::TWordStore::kChunkEntries - 2;
  // Starting two entries before the end of the first chunk, four lines take two words from each
  // side of the boundary. The words expected here follow from a kChunkEntries of 65536 and change
  // with it.
  QCOMPARE(box.Lines(first, 4), QByteArray("w65534\nw65535\nw65536\nw65537\n"));
  QCOMPARE(box.Lines(0, kWords).count('\n'), kWords);
  // One newline a word and nothing else: 1288890 bytes of words and 200000 newlines make 1488890.
  QCOMPARE(box.Lines(0, kWords).size(), qsizetype(wordBytes) + kWords);
}

void ControlsTest::listBoxRowHeight() {
  TListBox box;
  box.SetItemHeight(16);
  box.Add("first");
  box.Add("second");
  box.resize(200, 100);
  // The height set is a minimum: a font taller than 16 pixels makes the rows taller, so the
  // expected height has to come from the box's own font.
  const int height = std::max(16, box.fontMetrics().height());
  QCOMPARE(box.RowHeight(), height);
  const QRect second = box.visualRect(box.model()->index(1, 0));
  QCOMPARE(second, QRect(0, height, box.viewport()->width(), height));
  QCOMPARE(box.indexAt(second.center()).row(), 1);
  // Two rows fill y from 0 to 2 * height - 1, so this point lies below the last row and belongs to
  // none.
  QVERIFY(!box.indexAt(QPoint(5, 2 * height + 1)).isValid());
}

void ControlsTest::listBoxNavigates_data() {
  QTest::addColumn<QList<int>>("keys");
  QTest::addColumn<int>("current");

  // 1000 rows in a list of a little more than five rows' height.
  QTest::newRow("down") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2;
  QTest::newRow("up stops at the top") << QList<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Up} << 0;
  QTest::newRow("end") << QList<int>{Qt::Key_End} << 999;
  QTest::newRow("down stops at the end") << QList<int>{Qt::Key_End, Qt::Key_Down} << 999;
  QTest::newRow("home") << QList<int>{Qt::Key_End, Qt::Key_Home} << 0;
  // A page moves four rows, one fewer than the five in full view: from row 1 to 5 here, and from
  // 999 to 995 in the next case.
  QTest::newRow("page down") << QList<int>{Qt::Key_Down, Qt::Key_PageDown} << 5;
  QTest::newRow("page up") << QList<int>{Qt::Key_End, Qt::Key_PageUp} << 995;
}

void ControlsTest::listBoxNavigates() {
  QFETCH(QList<int>, keys);
  QFETCH(int, current);

  TListBox box;
  for (int i = 0; i < 1000; ++i) box.Add("w" + std::to_string(i));
  box.show();
  // The extra half row shows a sixth row only in part. It does not count as visible, so the scroll
  // bar, which moves in rows, ends at 1000 - 5 = 995.
  box.resize(200, 2 * box.frameWidth() + 5 * box.RowHeight() + box.RowHeight() / 2);
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  QCOMPARE(box.verticalScrollBar()->maximum(), 995);

  for (const int key : keys) QTest::keyClick(&box, static_cast<Qt::Key>(key));
  QCOMPARE(box.currentIndex().row(), current);
  // Moving by key must select the row too, not just make it current.
  QVERIFY(box.selectionModel()->isSelected(box.currentIndex()));
  // The current row is scrolled into view.
  QVERIFY(box.viewport()->rect().contains(box.visualRect(box.currentIndex())));
}

void ControlsTest::listBoxSelectsTheRowClicked() {
  TListBox box;
  for (int i = 0; i < 1000; ++i) box.Add("w" + std::to_string(i));
  box.show();
  box.resize(200, 120);
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  // With row 500 at the top, a point two and a half rows down falls in the middle of the third
  // visible row, 502. A click that ignored the scrolling would give row 2.
  box.scrollTo(box.model()->index(500, 0), QAbstractItemView::PositionAtTop);
  QCOMPARE(box.verticalScrollBar()->value(), 500);

  const QPoint third(10, 2 * box.RowHeight() + box.RowHeight() / 2);
  QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, third);
  QCOMPARE(box.currentIndex().row(), 502);
  QCOMPARE(box.selectionModel()->selectedRows().size(), 1);
  QCOMPARE(box.selectionModel()->selectedRows().first().data().toString(), "w502");
}

// The filter alternates descriptions and patterns, separated by bars. Semicolons between patterns
// become spaces, *.* becomes *, which also matches names without a dot, and a last description
// with no patterns after it is dropped.
void ControlsTest::nameFilters_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("nameFilters");

  QTest::newRow("the window's") << "Text Files|*.txt;*.lst;*.dat|All Files|*.*"
                                << QStringList{"Text Files (*.txt *.lst *.dat)", "All Files (*)"};
  QTest::newRow("one pair") << "Lists|*.lst" << QStringList{"Lists (*.lst)"};
  QTest::newRow("description without patterns")
      << "Lists|*.lst|Other" << QStringList{"Lists (*.lst)"};
  QTest::newRow("empty") << "" << QStringList{};
}

void ControlsTest::nameFilters() {
  QFETCH(QString, filter);
  QFETCH(QStringList, nameFilters);
  QCOMPARE(wordlist::NameFiltersFromFilter(filter), nameFilters);
}

void ControlsTest::fileDialog_data() {
  QTest::addColumn<bool>("accept");
  QTest::newRow("a typed name that does not exist") << true;
  QTest::newRow("cancelled") << false;
}

void ControlsTest::fileDialog() {
  QFETCH(bool, accept);

  QTemporaryDir dir;
  const QString typed = dir.filePath(QStringLiteral("not-there.txt"));
  wordlist::TFileOpenDialog dialog(QStringLiteral("Text Files|*.txt;*.lst;*.dat|All Files|*.*"));

  QStringList filters;
  QString selectedFilter;
  bool readOnlyBox = false;
  // The callback is handed over before Execute, which returns only once the dialog is closed. It
  // copies the state out for checks made afterwards: a failing QCOMPARE inside the lambda would
  // return from the lambda alone, with the dialog still open.
  WhenModal<QFileDialog>([&](QFileDialog* shown) {
    filters = shown->nameFilters();
    selectedFilter = shown->selectedNameFilter();
    readOnlyBox = shown->findChild<QCheckBox*>() != nullptr;
    if (accept) {
      // The fresh folder holds no such file, so the dialog must take a name without requiring that
      // it exists.
      shown->selectFile(typed);
      // accept is protected in QFileDialog but public and virtual in QDialog, so the cast gives
      // access while the call still runs QFileDialog's version.
      static_cast<QDialog*>(shown)->accept();  // QFileDialog::accept, as the Open button
    } else {
      shown->reject();
    }
  });
  const std::optional<QString> name = dialog.Execute(nullptr, QString());

  QCOMPARE(filters, QStringList({"Text Files (*.txt *.lst *.dat)", "All Files (*)"}));
  QCOMPARE(selectedFilter, "Text Files (*.txt *.lst *.dat)");
  QVERIFY(readOnlyBox);
  QCOMPARE(name, accept ? std::optional<QString>(typed) : std::nullopt);

  // The same dialog object runs again with no folder given and must start in the folder of the
  // name it returned. A cancelled run has returned no name, so it skips this part.
  if (accept) {
    QString startedIn;
    WhenModal<QFileDialog>([&](QFileDialog* shown) {
      startedIn = shown->directory().absolutePath();
      shown->reject();
    });
    dialog.Execute(nullptr, QString());
    QCOMPARE(startedIn, QDir(dir.path()).absolutePath());
    // A folder given wins over the last choice.
    QTemporaryDir other;
    WhenModal<QFileDialog>([&](QFileDialog* shown) {
      startedIn = shown->directory().absolutePath();
      shown->reject();
    });
    dialog.Execute(nullptr, other.path());
    QCOMPARE(startedIn, QDir(other.path()).absolutePath());
  }
}

void ControlsTest::saveDialog_data() {
  QTest::addColumn<bool>("accept");
  QTest::newRow("the proposed name taken") << true;
  QTest::newRow("cancelled") << false;
}

void ControlsTest::saveDialog() {
  QFETCH(bool, accept);

  QTemporaryDir dir;
  // The proposed path carries both folder and name: the dialog opens in the one with the other
  // selected, and accepting it untouched returns the whole path.
  const QString proposed = dir.filePath(QStringLiteral("book.words.txt"));
  wordlist::TFileSaveDialog dialog(QStringLiteral("Save Words As"),
                                   QStringLiteral("Text Files|*.txt|All Files|*.*"));

  QString title;
  QString folder;
  QStringList selected;
  QStringList filters;
  QString selectedFilter;
  bool saving = false;
  bool asksBeforeOverwriting = false;
  WhenModal<QFileDialog>([&](QFileDialog* shown) {
    title = shown->windowTitle();
    folder = shown->directory().absolutePath();
    selected = shown->selectedFiles();
    filters = shown->nameFilters();
    selectedFilter = shown->selectedNameFilter();
    saving = shown->acceptMode() == QFileDialog::AcceptSave;
    // The option is a negative one, so the question is asked when it is unset. The fresh folder
    // has no file of the proposed name, so accepting below does not raise it.
    asksBeforeOverwriting = !shown->testOption(QFileDialog::DontConfirmOverwrite);
    if (accept) {
      static_cast<QDialog*>(shown)->accept();  // QFileDialog::accept, as the Save button
    } else {
      shown->reject();
    }
  });
  const std::optional<QString> name = dialog.Execute(nullptr, proposed);

  QCOMPARE(title, "Save Words As");
  QCOMPARE(folder, QDir(dir.path()).absolutePath());
  QCOMPARE(selected, QStringList{proposed});
  QCOMPARE(filters, QStringList({"Text Files (*.txt)", "All Files (*)"}));
  QCOMPARE(selectedFilter, "Text Files (*.txt)");
  QVERIFY(saving);
  QVERIFY(asksBeforeOverwriting);
  QCOMPARE(name, accept ? std::optional<QString>(proposed) : std::nullopt);
}

// The folders and the last extension are dropped, the first letter is made upper case and the rest
// lower. Only the last dot counts, so word.list.bin keeps its inner one.
void ControlsTest::titleFromFileName_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");

  QTest::newRow("unix program") << "/usr/bin/wordlist"
                                << "Wordlist";
  QTest::newRow("upper case with extension") << "C:/WINDOWS/WORDLIST.EXE"
                                             << "Wordlist";
  QTest::newRow("mixed case") << "/opt/wOrDLiSt"
                              << "Wordlist";
  QTest::newRow("dots in the name") << "/opt/word.list.bin"
                                    << "Word.list";
}

void ControlsTest::titleFromFileName() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(wordlist::TitleFromFileName(path), title);
}

// kind selects what the guarded function throws, 0 being nothing, and reported holds the message
// expected from it.
void ControlsTest::guardedReportsTheError_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QStringList>("reported");

  QTest::newRow("nothing thrown") << 0 << QStringList{};
  QTest::newRow("open error") << 1 << QStringList{"Cannot open file a b.txt"};
  QTest::newRow("read error") << 2 << QStringList{"Cannot read file c.txt"};
  QTest::newRow("out of memory") << 3 << QStringList{"Out of memory"};
  QTest::newRow("list box full") << 4 << QStringList{"Unable to insert a line"};
  QTest::newRow("other std::exception") << 5 << QStringList{"something else"};
}

void ControlsTest::guardedReportsTheError() {
  QFETCH(int, kind);
  QFETCH(QStringList, reported);

  QStringList messages;
  QStringList reasons;
  // The reporter replaced is put back before the first check. The lambda refers to locals of this
  // function, and a failing QCOMPARE returns at once, which would leave it installed after they
  // are gone.
  const wordlist::ErrorReporter previous =
      wordlist::SetErrorReporter([&](const QString& message, const QString& reason) {
        messages << message;
        reasons << reason;
      });
  bool ranToTheEnd = false;
  wordlist::Guarded([&] {
    switch (kind) {
      case 1:
        throw lexmill::EFOpenError("a b.txt", ENOENT);
      case 2:
        throw lexmill::EReadError("c.txt");
      case 3:
        throw std::bad_alloc();
      case 4:
        throw wordlist::EOutOfResources();
      case 5:
        throw std::logic_error("something else");
      default:
        break;
    }
    // Reached only for kind 0: Guarded stops the exception from going further, but the rest of the
    // function it ran stays undone.
    ranToTheEnd = true;
  });
  wordlist::SetErrorReporter(previous);

  QCOMPARE(messages, reported);
  QCOMPARE(ranToTheEnd, reported.isEmpty());
  // An engine error names the system's reason when it has one.
  if (kind == 1) QCOMPARE(reasons, QStringList{QString::fromLocal8Bit(std::strerror(ENOENT))});
  // The read error is built without an error number and the later kinds are not engine errors, so
  // each reports one empty reason.
  if (kind > 1) QCOMPARE(reasons, QStringList{QString()});
}

// The result is UTF-8 of at most 255 bytes, and a character that does not fit whole is left out
// together with all that follows it.
void ControlsTest::typedTextBytes_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("bytes");

  const QString e = QString(QChar(0xE9));
  const QByteArray eUtf8("\xc3\xa9");
  const QString smiley = QString::fromUtf8("\U0001F600");

  QTest::newRow("short") << "The quick brown fox." << QByteArray("The quick brown fox.");
  QTest::newRow("empty") << "" << QByteArray();
  QTest::newRow("255 characters") << QString(255, QLatin1Char('a')) << QByteArray(255, 'a');
  QTest::newRow("300 characters") << QString(300, QLatin1Char('a')) << QByteArray(255, 'a');
  // The 100 two-byte characters take 200 bytes and leave room for 55 letters. A limit counted in
  // characters would let 155 through.
  QTest::newRow("255 characters over 255 bytes") << e.repeated(100) + QString(200, QLatin1Char('a'))
                                                 << eUtf8.repeated(100) + QByteArray(55, 'a');
  // The 254 letters leave one byte free, and the last character needs two.
  QTest::newRow("a character across byte 255")
      << QString(254, QLatin1Char('a')) + e << QByteArray(254, 'a');
  // 127 characters take 254 bytes; one more would make 256.
  QTest::newRow("two-byte characters") << e.repeated(200) << eUtf8.repeated(127);
  // 63 characters take 252 bytes; one more would make 256.
  QTest::newRow("four-byte characters")
      << smiley.repeated(70) << QByteArray("\xf0\x9f\x98\x80").repeated(63);
  // The halves of the pair are UTF-16 units 255 and 256, so a cut after 255 units would split it.
  // It goes whole, and the letter after it is not moved up into the byte left free.
  QTest::newRow("a surrogate pair across unit 255")
      << QString(254, QLatin1Char('a')) + smiley + QStringLiteral("b") << QByteArray(254, 'a');
}

void ControlsTest::typedTextBytes() {
  QFETCH(QString, text);
  QFETCH(QByteArray, bytes);
  QCOMPARE(QByteArray::fromStdString(wordlist::TypedTextBytes(text)), bytes);
}

// Creates the application object the widgets need, then runs the tests. As the class is declared
// in a .cpp file, the moc output with its meta-object has to be included below.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
