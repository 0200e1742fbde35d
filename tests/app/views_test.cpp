// The views over a listing: the filter, the frequency view and its order,
// checked against the lexmill command built with the window (--freq) on
// random texts, and the list's words against the command's.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <lexmill/settings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "concordance.h"
#include "dispersion_plot.h"
#include "error_report.h"
#include "form1.h"
#include "frequency_model.h"
#include "list_box.h"
#include "row_view.h"
#include "save_dialog.h"
#include "settle.h"
#include "word_filter.h"
#include "word_list_settings.h"
#include "word_store.h"

using wordlist::TForm1;
using wordlist::TWordFilter;

namespace {

// A text of random words: letters of both cases, digits, the default
// significant and insignificant bytes, bytes above 127, NULs and CR/LF
// line ends, UTF-8 (letters of two and three bytes, a combining accent)
// and ill-formed UTF-8 (a lead byte cut short, a surrogate, a stray
// continuation), common words, and words longer than the 20 bytes a word
// is cut to.
QByteArray RandomText(std::uint32_t seed, std::size_t bytes) {
  // The same seed gives the same text on each run, so a failure can be repeated. Another standard
  // library may pick other pieces for it, which does no harm, as the expected results are worked
  // out from the text itself.
  std::mt19937 random(seed);
  // The pieces are joined with nothing between them, so longer words come from neighbours such as
  // "web" and "a". The single space is there twice to make breaks more frequent, and the NUL is
  // built by count because a plain literal would end at it.
  const std::string pieces[] = {"a",
                                "b",
                                "E",
                                "c",
                                "D",
                                "ab",
                                "web",
                                "Webster",
                                "the",
                                "and",
                                "3",
                                "14",
                                ".",
                                ",",
                                "/",
                                "\xe9",
                                " ",
                                " ",
                                "\n",
                                "  ",
                                "-",
                                "x",
                                "y",
                                "ZZ",
                                "qu",
                                "OF",
                                "",
                                "1,0",
                                "e.g",
                                "s/",
                                "\t",
                                "\xff",
                                std::string(1, '\0'),
                                "\r\n",
                                "caf\xc3\xa9",
                                "\xc3\x9f",
                                "\xd0\x96",
                                "\xe6\x96\x87",
                                "e\xcc\x81",
                                "\xc3",
                                "\xed\xa0\x80",
                                "\x80"};
  QByteArray text;
  // Stops at the first piece that reaches `bytes`, so the text can run a little over. Zero gives
  // an empty text.
  while (static_cast<std::size_t>(text.size()) < bytes) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    const std::string& piece = pieces[pick(random)];
    text.append(piece.data(), static_cast<qsizetype>(piece.size()));
    // About one round in 97 adds a run of 25 to 34 letters k, longer than the default maximum of
    // 20. No piece has a k, so a word of 20 of them can come from such a run alone, which the
    // concordance test relies on.
    if (random() % 97 == 0) text += QByteArray(static_cast<qsizetype>(25 + random() % 10), 'k');
  }
  return text;
}

// What the lexmill command built in this tree prints for `arguments`.
QByteArray Command(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(LEXMILL_COMMAND), arguments);
  // A false return covers both a command that did not start and one that is still running after 60
  // seconds. The text given back instead of the output makes the caller's comparison fail visibly.
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return "(command failed)";
  return process.readAllStandardOutput();
}

// The window, its save dialog and error report in the test's hands.
class Window {
 public:
  // Stands in for the dialog that asks where to save. It keeps a reference to the path and reads
  // it when asked, so a test can set `savePath` long after the window was built. It always answers
  // with a path, so saving is never cancelled.
  class SaveTo final : public wordlist::TSaveDialog {
   public:
    explicit SaveTo(QString& path) : path_(path) {}
    std::optional<QString> Execute(QWidget*, const QString&) override { return path_; }

   private:
    QString& path_;
  };

  // The body runs once all members exist, so `savePath` can be referred to here although it is
  // declared after the form.
  Window() {
    form.SetSaveDialog(std::make_unique<SaveTo>(savePath));
    previous_ = wordlist::SetErrorReporter(
        [this](const QString& message, const QString&) { errors << message; });
  }
  // Puts the earlier reporter back before `errors` is destroyed, since the one set in the
  // constructor writes to it through `this`.
  ~Window() { wordlist::SetErrorReporter(previous_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Finds a widget by class and objectName. Most callers use the result without a check, so the
  // names here have to follow those in the window.
  template <typename T>
  T* Child(const char* name) {
    return form.findChild<T*>(QLatin1String(name));
  }
  wordlist::TListBox* List() { return Child<wordlist::TListBox>("WordList"); }
  wordlist::TRowView* FrequencyView() { return Child<wordlist::TRowView>("FrequencyView"); }
  // The cast holds as long as the view is given the frequency model itself. With a proxy model set
  // on the view, it would no longer be valid.
  wordlist::TFrequencyModel* Frequencies() {
    return static_cast<wordlist::TFrequencyModel*>(FrequencyView()->model());
  }
  // The label's text and not a number: "300" for a whole list, "100 of 300" for a filtered one.
  QString Count() { return Child<QLabel>("NumWordsLabel")->text(); }
  // Looks the page up by name among the descendants of the tab widget, so the order of the tabs
  // does not matter.
  void ShowTab(const char* name) {
    auto* tabs = Child<QTabWidget>("Views");
    tabs->setCurrentWidget(tabs->findChild<QWidget*>(QLatin1String(name)));
  }

  // Gives an empty path when the file cannot be written in full. A second file under the same name
  // replaces the first, so tests that need two pass names.
  QString WriteFile(const QByteArray& bytes,
                    const QString& name = QStringLiteral("text.txt")) const {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
  }
  // Lists a file and waits for the end; false means that it did not come within Settle's default
  // time. A test that has to act during a listing calls form.ListFile itself.
  bool List(const QString& path) {
    form.ListFile(QFile::encodeName(path));
    return Settle(form);
  }
  // The rows the list shows, as bytes, one a line.
  QByteArray ListedLines() {
    const auto& model = List()->Model();
    return model.LineBytes(0, model.LineCount());
  }
  // One line for each distinct word, its count, a tab and the word, which is how the command
  // prints them with --freq.
  QByteArray FrequencyLines() { return Frequencies()->LineBytes(0, Frequencies()->LineCount()); }
  // The match is chosen by its value rather than by its place in the box. An empty text takes the
  // filter off.
  void Filter(const QString& text, TWordFilter::Match match) {
    auto* combo = Child<QComboBox>("FilterMatch");
    combo->setCurrentIndex(combo->findData(match));
    Child<QLineEdit>("FilterEdit")->setText(text);
  }

  TForm1 form;
  QTemporaryDir dir;
  QString savePath;
  QStringList errors;

 private:
  wordlist::ErrorReporter previous_;
};

// The lines of `lines` that `keep` keeps, in their order.
QByteArray KeepLines(const QByteArray& lines, const std::function<bool(const QByteArray&)>& keep) {
  // The text ends with a line end, so split() gives an empty last piece. It is skipped, or `keep`
  // would be asked about a word that does not exist.
  QByteArray kept;
  for (const QByteArray& line : lines.split('\n')) {
    if (!line.isEmpty() && keep(line)) kept += line + '\n';
  }
  return kept;
}

}  // namespace

// Most tests work out the expected result a second way, from the command's output or from a plain
// loop over the words, and compare it with what the views give. The text is made anew in each
// test, so none depends on another having run.
class ViewsTest : public QObject {
  Q_OBJECT

 private slots:
  void wildcard_data();
  void wildcard();
  void filterAgainstAPlainModel_data();
  void filterAgainstAPlainModel();

  void listAndFrequenciesAgainstTheCommand_data();
  void listAndFrequenciesAgainstTheCommand();
  void frequencyOrders_data();
  void frequencyOrders();
  void filterNarrowsBothViews_data();
  void filterNarrowsBothViews();
  void filterFollowsAListing();
  void cancelledListingCountsWhatIsListed();
  void fullListCountsWhatIsListed_data();
  void fullListCountsWhatIsListed();
  void cutWordsAreMarked();

  void concordanceAgainstTheCommand_data();
  void concordanceAgainstTheCommand();
  void concordanceFromEitherView_data();
  void concordanceFromEitherView();
  void concordanceOfATypedText();
  void concordanceOfASourceReadOnce();
  void wordsAsUtf8Text();
  void aNewListingDropsTheConcordance();
};

void ViewsTest::wildcard_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QString>("word");
  QTest::addColumn<bool>("matches");

  QTest::newRow("plain, whole") << "web"
                                << "web" << true;
  QTest::newRow("plain, not a part") << "web"
                                     << "webster" << false;
  QTest::newRow("star at the end") << "web*"
                                   << "webster" << true;
  QTest::newRow("star alone, empty word") << "*"
                                          << "" << true;
  QTest::newRow("star inside") << "w*r"
                               << "webster" << true;
  // The last "e" of "webster" is followed by an "r", and what comes after a star has to reach the
  // end of the word, so there is no match.
  QTest::newRow("star must leave the end") << "w*e"
                                           << "webster" << false;
  // The first star takes "web", the "s" matches, the second star takes "t", and "er" is left for
  // the end.
  QTest::newRow("two stars, backtracking") << "*s*er"
                                           << "webster" << true;
  QTest::newRow("question marks") << "w?b??er"
                                  << "webster" << true;
  QTest::newRow("question mark needs a byte") << "web?"
                                              << "web" << false;
  QTest::newRow("stars take nothing") << "**web**"
                                      << "web" << true;
  // At the start of "aaaab" the piece fits two letters and then fails on the third. The star has
  // to grow by one letter at a time until "aab" fits at the third letter.
  QTest::newRow("repeated pieces") << "*aab"
                                   << "aaaab" << true;
  QTest::newRow("high bytes") << "caf?"
                              << "caf\u00e9" << true;
}

void ViewsTest::wildcard() {
  QFETCH(QString, pattern);
  QFETCH(QString, word);
  QFETCH(bool, matches);
  // Both strings become Latin-1 first, one byte for each character, so the question mark in "caf?"
  // has exactly one byte to stand for in the last row.
  QCOMPARE(wordlist::WildcardMatch(pattern.toLatin1().toStdString(), word.toLatin1().toStdString()),
           matches);
}

void ViewsTest::filterAgainstAPlainModel_data() {
  QTest::addColumn<int>("match");
  QTest::addColumn<QString>("pattern");
  // Each text is tried in two ways. Among them are the empty one, which keeps each word, "Web"
  // with its capital, "zz", whose letter the generated words lack, and "b.a", whose point has to
  // be taken literally.
  for (const char* pattern : {"", "a", "ab", "Web", "e", "zz", "k", "kkkk", "\xe9", "b.a"}) {
    QTest::addRow("contains '%s'", pattern) << int(TWordFilter::kContains) << pattern;
    QTest::addRow("starts with '%s'", pattern) << int(TWordFilter::kStartsWith) << pattern;
  }
  for (const char* pattern : {"*", "a*", "*b", "*a*b*", "?", "w?b*", "*k*k", "??", "*\xe9*"})
    QTest::addRow("wildcard '%s'", pattern) << int(TWordFilter::kWildcard) << pattern;
}

// Over a store of several chunks: one search over the bytes of each,
// placed in their words, against asking each word.
void ViewsTest::filterAgainstAPlainModel() {
  QFETCH(int, match);
  QFETCH(QString, pattern);

  std::mt19937 random(7);
  wordlist::TWordStore store;
  std::vector<std::string> words;
  const std::string letters = "abwek\xe9.";
  // The 77 entries beyond a multiple of kChunkEntries leave the end of the store off a chunk
  // boundary, so the search has to stop in the right place there too.
  for (int i = 0; i < 3 * wordlist::TWordStore::kChunkEntries + 77; ++i) {
    // Lengths run from 0 to 8, so empty words occur. They have a row like the others, which a
    // search over joined bytes could easily miscount.
    std::string word(random() % 9, ' ');
    for (char& c : word) c = letters[random() % letters.size()];
    store.Append(word);
    words.push_back(word);
  }
  // The stored words are in lower case, so the plain model needs the pattern in lower case as
  // well. The filter gets it as typed and has to fold it by itself.
  std::string lowered = pattern.toLatin1().toStdString();
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  const TWordFilter filter(TWordFilter::Match(match), pattern.toLatin1().toStdString());
  // The search may start at a later row: here at the start, inside the first chunk, and a little
  // way into the second. The rows it returns are numbered from the start of the store, not from
  // `first`.
  for (const int first : {0, 5, wordlist::TWordStore::kChunkEntries + 3}) {
    std::vector<int> expected;
    for (int i = first; i < static_cast<int>(words.size()); ++i) {
      const std::string& w = words[static_cast<std::size_t>(i)];
      // Asks each word on its own. An empty pattern is found in, and starts, each word, so in
      // those rows the expected result is the full range from `first`.
      const bool keep = match == TWordFilter::kContains     ? w.find(lowered) != std::string::npos
                        : match == TWordFilter::kStartsWith ? w.starts_with(lowered)
                                                            : wordlist::WildcardMatch(lowered, w);
      if (keep) expected.push_back(i);
    }
    std::vector<int> rows;
    filter.Collect(store, first, rows);
    QCOMPARE(rows, expected);
  }
}

void ViewsTest::listAndFrequenciesAgainstTheCommand_data() {
  QTest::addColumn<std::uint32_t>("seed");
  QTest::addColumn<int>("bytes");
  QTest::addColumn<bool>("utf8");
  QTest::newRow("small") << 1u << 3000 << false;
  QTest::newRow("a few blocks") << 2u << 200000 << false;
  QTest::newRow("another") << 3u << 40000 << false;
  // A text of no bytes: no words, no frequencies, and a summary of 0 distinct words in 0 words.
  QTest::newRow("empty") << 4u << 0 << false;
  QTest::newRow("UTF-8, small") << 5u << 3000 << true;
  QTest::newRow("UTF-8, a few blocks") << 6u << 200000 << true;
}

// Holds both views to the command on one random text, then checks that the clipboard and a saved
// file carry the same frequency lines.
void ViewsTest::listAndFrequenciesAgainstTheCommand() {
  QFETCH(std::uint32_t, seed);
  QFETCH(int, bytes);
  QFETCH(bool, utf8);

  Window window;
  QStringList mode;
  // The command gets -u and no list of characters, so the list set here has to be the one it uses
  // by default in that mode.
  if (utf8) {
    wordlist::TWordListSettings settings;
    settings.parser.Encoding = lexmill::TEncoding::kUtf8;
    settings.parser.NormalCharacters = "\\p{L}\\p{M}\\p{N}";
    window.form.SetSettings(settings);
    mode << QStringLiteral("-u");
  }
  const QString path = window.WriteFile(RandomText(seed, static_cast<std::size_t>(bytes)));
  QVERIFY(window.List(path));
  QCOMPARE(window.errors, QStringList());
  QCOMPARE(window.ListedLines(), Command(mode + QStringList{path}));
  const QByteArray frequencies = Command(mode + QStringList{QStringLiteral("--freq"), path});
  QCOMPARE(window.FrequencyLines(), frequencies);

  // Copy and Save of the frequency view give the same lines.
  window.ShowTab("FrequencyTab");
  // Copy and Save act on the view in front, which is why the frequency tab is shown first.
  window.form.findChild<QAction*>("CopyAllAction")->trigger();
  // As text: the bytes one character each, or the UTF-8 they are.
  const QString copied = QGuiApplication::clipboard()->text();
  // Undoes the way the bytes were turned into text for the clipboard. Latin-1 gives back each byte
  // of a word as it was, where UTF-8 would turn a byte above 127 into two.
  QCOMPARE(utf8 ? copied.toUtf8() : copied.toLatin1(), frequencies);
  // Must be set before the action runs, because SaveTo reads the path at the moment it is asked.
  window.savePath = window.dir.filePath(QStringLiteral("saved.txt"));
  window.form.findChild<QAction*>("SaveWordsAction")->trigger();
  QFile saved(window.savePath);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(saved.readAll(), frequencies);

  // There is one line for each distinct word, so the line ends count them. The total is the number
  // of rows in the list, repeats included.
  const int distinct = static_cast<int>(frequencies.count('\n'));
  QCOMPARE(
      window.Child<QLabel>("FrequencySummary")->text(),
      QStringLiteral("%1 distinct words in %2 words").arg(distinct).arg(window.List()->Count()));
}

void ViewsTest::frequencyOrders_data() {
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("order");
  QTest::newRow("count, most first")
      << int(wordlist::TFrequencyModel::kCount) << int(Qt::DescendingOrder);
  QTest::newRow("count, fewest first")
      << int(wordlist::TFrequencyModel::kCount) << int(Qt::AscendingOrder);
  // A share is the count over a total that is the same for each row, so sorting by either column
  // gives the same order.
  QTest::newRow("share is count") << int(wordlist::TFrequencyModel::kShare)
                                  << int(Qt::AscendingOrder);
  QTest::newRow("word, ascending")
      << int(wordlist::TFrequencyModel::kWord) << int(Qt::AscendingOrder);
  QTest::newRow("word, descending")
      << int(wordlist::TFrequencyModel::kWord) << int(Qt::DescendingOrder);
}

void ViewsTest::frequencyOrders() {
  QFETCH(int, column);
  QFETCH(int, order);

  Window window;
  QVERIFY(window.List(window.WriteFile(RandomText(5, 20000))));
  // Moves the header's sort indicator, the same change that a click on a column brings about, so
  // the path from the header to the model is tested too.
  window.FrequencyView()->Header()->setSortIndicator(column, Qt::SortOrder(order));

  // A plain model: the command's counts, put in the order asked for.
  struct Entry {
    qulonglong count;
    QByteArray word;
  };
  std::vector<Entry> entries;
  for (const QByteArray& line :
       Command({QStringLiteral("--freq"), window.dir.filePath("text.txt")}).split('\n')) {
    if (line.isEmpty()) continue;
    // A line such as "12", a tab and "web" is split at its first tab into the count and the word.
    const qsizetype tab = line.indexOf('\t');
    entries.push_back({line.left(tab).toULongLong(), line.mid(tab + 1)});
  }
  const bool byWord = column == wordlist::TFrequencyModel::kWord;
  // Equal counts are ordered by word from the lowest up, whichever way the counts run. With "b"
  // and "a" both at 3, "a" comes first in the ascending and in the descending order.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (byWord) return order == Qt::AscendingOrder ? a.word < b.word : b.word < a.word;
    if (a.count != b.count)
      return order == Qt::AscendingOrder ? a.count < b.count : b.count < a.count;
    return a.word < b.word;
  });
  QByteArray expected;
  for (const Entry& e : entries) expected += QByteArray::number(e.count) + '\t' + e.word + '\n';
  QCOMPARE(window.FrequencyLines(), expected);
  // The shown rows follow the same order.
  const QAbstractItemModel* model = window.Frequencies();
  QCOMPARE(model->index(0, wordlist::TFrequencyModel::kWord).data().toString(),
           QString::fromLatin1(entries.front().word));
}

void ViewsTest::filterNarrowsBothViews_data() {
  QTest::addColumn<int>("match");
  QTest::addColumn<QString>("pattern");
  QTest::newRow("contains") << int(TWordFilter::kContains) << "Eb";
  QTest::newRow("starts with") << int(TWordFilter::kStartsWith) << "web";
  QTest::newRow("wildcard") << int(TWordFilter::kWildcard) << "*a?";
  QTest::newRow("nothing") << int(TWordFilter::kContains) << "qqqq";
  QTest::newRow("a character no word holds") << int(TWordFilter::kContains) << "\u0100";
}

// Takes the command's full output, keeps the lines that a plain match accepts, and expects the
// same from both views.
void ViewsTest::filterNarrowsBothViews() {
  QFETCH(int, match);
  QFETCH(QString, pattern);

  Window window;
  const QString path = window.WriteFile(RandomText(6, 30000));
  QVERIFY(window.List(path));
  const int all = window.List()->Count();
  window.Filter(pattern, TWordFilter::Match(match));

  const QByteArray lowered = pattern.toLower().toLatin1();
  const auto keep = [&](const QByteArray& word) {
    // U+0100 has no byte in Latin-1, and toLatin1() would put a substitute for it in `lowered`.
    // The character is therefore refused before `lowered` is looked at.
    if (pattern.at(0).unicode() > 0xFF) return false;
    const std::string w = word.toStdString();
    if (match == TWordFilter::kContains) return word.contains(lowered);
    if (match == TWordFilter::kStartsWith) return word.startsWith(lowered);
    return wordlist::WildcardMatch(lowered.toStdString(), w);
  };
  const QByteArray words = KeepLines(Command({path}), keep);
  QCOMPARE(window.ListedLines(), words);
  QCOMPARE(window.Count(), QStringLiteral("%1 of %2").arg(words.count('\n')).arg(all));
  // The filter applies to words and not to counts, so the part up to the tab is left out of the
  // match.
  const QByteArray frequencies =
      KeepLines(Command({QStringLiteral("--freq"), path}),
                [&](const QByteArray& line) { return keep(line.mid(line.indexOf('\t') + 1)); });
  QCOMPARE(window.FrequencyLines(), frequencies);

  // Empty again, everything is back.
  window.Filter(QString(), TWordFilter::Match(match));
  QCOMPARE(window.Count(), QString::number(all));
  QCOMPARE(window.ListedLines(), Command({path}));
}

// The filter is set before the listing starts, so the words have to be narrowed as they arrive and
// not by a search over a finished list.
void ViewsTest::filterFollowsAListing() {
  Window window;
  window.Filter(QStringLiteral("w"), TWordFilter::kStartsWith);
  QByteArray text;
  // One word in three starts with "w": w0, z1, z2, w3 and so on. That gives the 100000 of 300000
  // expected in the label.
  for (int i = 0; i < 300000; ++i) text += (i % 3 == 0 ? "w" : "z") + QByteArray::number(i) + ' ';
  const QString path = window.WriteFile(text);
  QVERIFY(window.List(path));
  QCOMPARE(window.ListedLines(),
           KeepLines(Command({path}), [](const QByteArray& w) { return w.startsWith('w'); }));
  QCOMPARE(window.Count(), QStringLiteral("100000 of 300000"));
}

void ViewsTest::cancelledListingCountsWhatIsListed() {
  Window window;
  QByteArray text;
  // Two million words, of 1000 distinct ones, take long enough to list that the cancel below can
  // come while the job is at work.
  for (int i = 0; i < 2000000; ++i) text += "w" + QByteArray::number(i % 1000) + ' ';
  // Calls the form directly, because Window::List would wait until the listing is over and leave
  // nothing to cancel.
  window.form.ListFile(QFile::encodeName(window.WriteFile(text)));
  QTRY_VERIFY(window.List()->Count() > 0);
  window.form.CancelListing();
  // The counts come from the job once it has stopped: those of the words
  // listed, however far it had gone.
  QTRY_VERIFY(window.Frequencies()->List() != nullptr);
  // Counts again from the rows the list holds, so the expected numbers are right wherever the
  // cancel happened to fall.
  std::map<QByteArray, qulonglong> counted;
  for (int i = 0; i < window.List()->Count(); ++i) {
    const std::string_view w = window.List()->Item(i);
    ++counted[QByteArray(w.data(), static_cast<qsizetype>(w.size()))];
  }
  QCOMPARE(window.Frequencies()->List()->total, qulonglong(window.List()->Count()));
  QCOMPARE(window.Frequencies()->Distinct(), int(counted.size()));
  for (int row = 0; row < window.Frequencies()->Rows(); ++row) {
    const QByteArray line = window.Frequencies()->LineBytes(row, 1).chopped(1);
    const qsizetype tab = line.indexOf('\t');
    // A word the list does not hold would be added to `counted` with 0 here, and the comparison
    // with its shown count would fail.
    QCOMPARE(line.left(tab).toULongLong(), counted[line.mid(tab + 1)]);
  }
}

void ViewsTest::fullListCountsWhatIsListed_data() {
  QTest::addColumn<int>("words");
  QTest::addColumn<int>("room");
  QTest::newRow("no room") << 4 << 0;
  QTest::newRow("the last batch, cut") << 4 << 2;
  // Here the list fills after 300000 of two million words, so the job is still reading when the
  // list refuses more.
  QTest::newRow("full long before the end") << 2000000 << 300000;
}

// A list that fills ends the listing; the words counted are those it took,
// not those the job posted and the list refused.
void ViewsTest::fullListCountsWhatIsListed() {
  QFETCH(int, words);
  QFETCH(int, room);

  Window window;
  QByteArray text;
  // The second remainder makes the counts uneven: in 7000 words "w0" comes once and "w500" seven
  // times. The order by count is then really tested.
  for (int i = 0; i < words; ++i) text += "w" + QByteArray::number(i % 1000 + i % 7) + ' ';
  // The limit has to be in place before the listing starts.
  window.List()->SetMaxCount(room);
  QVERIFY(window.List(window.WriteFile(text)));
  // The refusal is reported once, and not once for each word that found no room.
  QCOMPARE(window.errors, QStringList{"Unable to insert a line"});
  QCOMPARE(window.List()->Count(), room);
  QTRY_VERIFY(window.Frequencies()->List() != nullptr);
  std::map<QByteArray, qulonglong> counted;
  for (int i = 0; i < window.List()->Count(); ++i) {
    const std::string_view w = window.List()->Item(i);
    ++counted[QByteArray(w.data(), static_cast<qsizetype>(w.size()))];
  }
  std::vector<std::pair<qulonglong, QByteArray>> byCount;
  for (const auto& [word, count] : counted) byCount.emplace_back(count, word);
  // The map has put the words in ascending order, and a stable sort by count keeps that order
  // among equals, as the frequency view does.
  std::stable_sort(byCount.begin(), byCount.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  QByteArray expected;
  for (const auto& [count, word] : byCount)
    expected += QByteArray::number(count) + '\t' + word + '\n';
  QCOMPARE(window.FrequencyLines(), expected);
  QCOMPARE(window.Child<QLabel>("FrequencySummary")->text(),
           QStringLiteral("%1 distinct words in %2 words").arg(counted.size()).arg(room));
}

void ViewsTest::cutWordsAreMarked() {
  Window window;
  // The long word has 28 letters and keeps 20. The number has 25 bytes, 6 of them commas; the
  // first 20 bytes hold 5 commas, and taking those out leaves 15 digits. The length is thus
  // measured before the commas go.
  QVERIFY(window.List(
      window.WriteFile("Antidisestablishmentarianism rules, 1,000,000,000,000,000,000 tail")));
  const QAbstractItemModel* model = window.List()->model();
  QCOMPARE(model->rowCount(), 4);
  // The word as cut, and a mark after it, with its length in the text.
  QCOMPARE(model->index(0, 0).data().toString(), "antidisestablishment");
  QCOMPARE(model->index(0, 0).data(wordlist::TRowView::kMarkRole).toString(), "\u2026");
  QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(),
           "Cut at the maximum length: 28 bytes in the text");
  QVERIFY(!model->index(1, 0).data(wordlist::TRowView::kMarkRole).isValid());
  // Removed commas are no cut; a cut before them is.
  QCOMPARE(model->index(2, 0).data().toString(), "100000000000000");
  QVERIFY(model->index(2, 0).data(wordlist::TRowView::kMarkRole).isValid());
  QVERIFY(!model->index(3, 0).data(wordlist::TRowView::kMarkRole).isValid());
}

void ViewsTest::concordanceAgainstTheCommand_data() {
  QTest::addColumn<std::uint32_t>("seed");
  QTest::addColumn<int>("bytes");
  QTest::addColumn<int>("context");
  QTest::newRow("small") << 11u << 5000 << 10;
  QTest::newRow("a few blocks") << 12u << 300000 << 40;
}

// Every occurrence, in source order, with its span as lexmill --offsets
// gives it, its context read from the file, and a tick on the plot.
void ViewsTest::concordanceAgainstTheCommand() {
  QFETCH(std::uint32_t, seed);
  QFETCH(int, bytes);
  QFETCH(int, context);

  Window window;
  const QByteArray text = RandomText(seed, static_cast<std::size_t>(bytes));
  const QString path = window.WriteFile(text);
  QVERIFY(window.List(path));
  // Set before a concordance is asked for, since the contexts are compared with this width further
  // down.
  window.form.findChild<QSpinBox*>("ContextWidth")->setValue(context);
  const QByteArray offsets = Command({QStringLiteral("--offsets"), path});
  auto* concordance = window.form.findChild<wordlist::TConcordanceModel*>();
  // The most frequent word, one of the rarest, and one cut short.
  const QByteArray frequencies = window.FrequencyLines();
  const QList<QByteArray> lines = frequencies.split('\n');
  const QByteArray common = lines.front().mid(lines.front().indexOf('\t') + 1);
  // The lines end with a line end, so the last piece of the split is empty and the one before it
  // is the last word. The view starts with the highest count, so that word is among the rarest.
  const QByteArray rare = lines[lines.size() - 2].mid(lines[lines.size() - 2].indexOf('\t') + 1);
  for (const QByteArray& word : {common, rare, QByteArray(20, 'k')}) {
    // The spy is made before the request, so a signal sent early is not missed.
    QSignalSpy found(&window.form, &TForm1::concordanceFound);
    window.form.ShowConcordance(word.toStdString());
    QVERIFY(found.wait(20000));
    const QByteArray got = concordance->LineBytes(0, concordance->LineCount());
    QByteArray expected;
    for (const QByteArray& line : offsets.split('\n')) {
      const QList<QByteArray> fields = line.split('\t');
      // The command prints a start, an end and a word, with tabs between them. The empty piece
      // after the last line has one field and is passed over here as well.
      if (fields.size() != 3 || fields[2] != word) continue;
      const qint64 start = fields[0].toLongLong();
      const qint64 end = fields[1].toLongLong();
      // Near the start of the file there are fewer bytes than the context asks for, so the left
      // part is clipped at 0. On the right, mid() stops at the end of the text by itself.
      const qint64 from = std::max<qint64>(0, start - context);
      QByteArray left = text.mid(from, start - from);
      // Taken from the text and not from the word, so it keeps the capitals and the full length:
      // for the word of 20 letters k, the key has all the letters of the run. At most 255 bytes
      // are shown.
      QByteArray key = text.mid(start, std::min<qint64>(end - start, 255));
      QByteArray right = text.mid(end, context);
      for (QByteArray* part : {&left, &key, &right}) {
        for (char& c : *part) {
          // Tabs, line ends and NULs in the text would break up a line whose fields are separated
          // by tabs. The cast to unsigned matters where char is signed: E9 would be negative
          // there, and be replaced as well.
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        }
      }
      expected += fields[0] + '\t' + fields[1] + '\t' + left + '\t' + key + '\t' + right + '\n';
    }
    QVERIFY(!expected.isEmpty());
    QCOMPARE(got, expected);
    // The plot: a tick for each column that an occurrence falls in.
    auto* plot = window.form.findChild<wordlist::TDispersionPlot*>();
    const std::vector<int> ticks = plot->TickColumns(100);
    QVERIFY(!ticks.empty());
    QVERIFY(std::is_sorted(ticks.begin(), ticks.end()));
    // Occurrences that fall in the same column share a tick, so there are no more ticks than
    // occurrences, nor more than the 100 columns.
    QVERIFY(ticks.size() <= std::min<std::size_t>(100, concordance->Spans().size()));
    // The column is the start scaled to the width and rounded down: in a text of 5000 bytes, a
    // start of 1234 falls in column 24.
    QCOMPARE(ticks.front(), int(concordance->Spans().front().start * 100 / text.size()));
  }
}

void ViewsTest::concordanceFromEitherView_data() {
  QTest::addColumn<QString>("view");
  QTest::addColumn<bool>("enter");
  QTest::newRow("double-click in the list") << "WordList" << false;
  QTest::newRow("Enter in the list") << "WordList" << true;
  QTest::newRow("double-click in the frequencies") << "FrequencyView" << false;
  QTest::newRow("Enter in the frequencies") << "FrequencyView" << true;
}

void ViewsTest::concordanceFromEitherView() {
  QFETCH(QString, view);
  QFETCH(bool, enter);

  Window window;
  // The view needs the focus for the key press, and the focus needs an active window, so the test
  // waits for that before it goes on.
  window.form.show();
  window.form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window.form));
  QVERIFY(window.List(window.WriteFile("Cats chase dogs; dogs chase cats. Cats nap.")));
  auto* tabs = window.Child<QTabWidget>("Views");
  auto* shown = window.Child<wordlist::TRowView>(qPrintable(view));
  // The list is a page of the tabs itself, while the frequency view sits inside one, so its parent
  // is the page to show.
  tabs->setCurrentWidget(view == QLatin1String("WordList") ? static_cast<QWidget*>(shown)
                                                           : shown->parentWidget());
  // The list's third word, the frequency view's first: "dogs", "cats".
  const int row = view == QLatin1String("WordList") ? 2 : 0;
  const QModelIndex index = shown->model()->index(row, 0);
  shown->setCurrentIndex(index);
  shown->setFocus();
  QSignalSpy found(&window.form, &TForm1::concordanceFound);
  if (enter) {
    QTest::keyClick(shown, Qt::Key_Return);
  } else {
    // An item view takes its mouse events through the viewport, and visualRect() gives the row's
    // place in the viewport's coordinates.
    QTest::mouseDClick(shown->viewport(), Qt::LeftButton, {}, shown->visualRect(index).center());
  }
  QVERIFY(found.wait(10000));
  QCOMPARE(tabs->currentWidget()->objectName(), "ConcordanceTab");
  auto* concordance = window.form.findChild<wordlist::TConcordanceModel*>();
  const QByteArray word = row == 2 ? "dogs" : "cats";
  QCOMPARE(QByteArray::fromStdString(concordance->Word()), word);
  // "Cats" and "cats" count as one word and come 3 times in the text, "dogs" comes twice.
  QCOMPARE(concordance->LineCount(), 2 + (row == 0 ? 1 : 0));
  QCOMPARE(window.Child<QLabel>("ConcordanceSummary")->text(),
           QString::fromUtf8("\u201c") + word +
               QString::fromUtf8("\u201d: %1 occurrences").arg(concordance->LineCount()));
}

void ViewsTest::concordanceOfATypedText() {
  Window window;
  window.form.List(wordlist::TSource::Typed("Dogs bark.\tdogs\nrun", false));
  QVERIFY(Settle(window.form));
  QSignalSpy found(&window.form, &TForm1::concordanceFound);
  window.form.ShowConcordance("dogs");
  QVERIFY(found.wait(10000));
  auto* concordance = window.form.findChild<wordlist::TConcordanceModel*>();
  // The first word spans bytes 0 to 4 and the second 11 to 15. The tab at 10 and the line end at
  // 15 appear as spaces in the contexts, so the tabs left in a line are its separators.
  QCOMPARE(concordance->LineBytes(0, concordance->LineCount()),
           QByteArray("0\t4\t\tDogs\t bark. dogs run\n11\t15\tDogs bark. \tdogs\t run\n"));
}

void ViewsTest::concordanceOfASourceReadOnce() {
  Window window;
  QTemporaryDir dir;
  const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
  QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
  window.form.ListFile(fifo);
  // Opening a FIFO for writing waits until a reader has it open. The listing opens it on its
  // worker thread, so the two meet here; with a listing on this thread the test would stop at this
  // line.
  const int writer = open(fifo.constData(), O_WRONLY);
  QVERIFY(writer >= 0);
  QCOMPARE(write(writer, "once only", 9), ssize_t(9));
  // Closing the writing end is what tells the listing that the text is over, so it has to come
  // before Settle.
  close(writer);
  QVERIFY(Settle(window.form));
  QSignalSpy found(&window.form, &TForm1::concordanceFound);
  window.form.ShowConcordance("once");
  // The answer may come during the call itself, as there is nothing to search. wait() would then
  // look for a second signal and time out, so the count is checked first.
  QVERIFY(found.count() == 1 || found.wait(5000));
  QVERIFY(window.Child<QLabel>("ConcordanceSummary")
              ->text()
              .endsWith(QStringLiteral("cannot be read a second time: no concordance.")));
}

// A parser that keeps UTF-8 sequences whole gives words of UTF-8 text:
// shown as that text, found by it, and in context by characters.
void ViewsTest::wordsAsUtf8Text() {
  Window window;
  // Sets up the parser through the hook instead of the settings. Taking all bytes from 80 to FF as
  // normal characters keeps the bytes of one letter together, though the parser knows nothing of
  // UTF-8.
  window.form.SetConfigure([](lexmill::TLexmill& parser) {
    lexmill::Settings settings;
    settings.NormalCharacters = "0-9A-Za-z\x80-\xff";
    settings.ApplyTo(parser);
  });
  // Has to be set as well: the hook decides what a word is, and this decides how the bytes of a
  // word are turned into text.
  window.form.SetWordEncoding(wordlist::TWordEncoding::kUtf8);
  QVERIFY(
      window.List(window.WriteFile("Un caf\xc3\xa9 na\xc3\xafve, \xc3\xa9t\xc3\xa9 caf\xc3\xa9.")));
  const QAbstractItemModel* model = window.List()->model();
  QCOMPARE(model->index(1, 0).data().toString(), QString::fromUtf8("caf\u00e9"));
  window.Filter(QString::fromUtf8("\u00e9t"), TWordFilter::kStartsWith);
  QCOMPARE(window.ListedLines(), QByteArray("\xc3\xa9t\xc3\xa9\n"));
  window.Filter(QString(), TWordFilter::kContains);
  QCOMPARE(window.Frequencies()->index(0, wordlist::TFrequencyModel::kWord).data().toString(),
           QString::fromUtf8("caf\u00e9"));

  // The width counts characters: the five to the right of the first "café" take 6 bytes, since the
  // "ï" has two. A width in bytes would stop one letter earlier.
  window.form.findChild<QSpinBox*>("ContextWidth")->setValue(5);
  QSignalSpy found(&window.form, &TForm1::concordanceFound);
  window.form.ShowConcordance("caf\xc3\xa9");
  QVERIFY(found.wait(10000));
  auto* concordance = window.form.findChild<wordlist::TConcordanceModel*>();
  // Five characters either side, some of two bytes.
  QCOMPARE(concordance->index(1, wordlist::TConcordanceModel::kLeft).data().toString(),
           QString::fromUtf8(" \u00e9t\u00e9 "));
  QCOMPARE(concordance->index(0, wordlist::TConcordanceModel::kRight).data().toString(),
           QString::fromUtf8(" na\u00efv"));
}

// A concordance asked for just before another source is listed does not
// show the spans of the one in the bytes of the other.
void ViewsTest::aNewListingDropsTheConcordance() {
  Window window;
  QVERIFY(window.List(window.WriteFile(RandomText(21, 400000), QStringLiteral("first.txt"))));
  QSignalSpy found(&window.form, &TForm1::concordanceFound);
  // Nothing between this request and the next listing runs the event loop, so its answer cannot be
  // taken in before the new listing has been asked for. The long first text gives the search some
  // work to do.
  window.form.ShowConcordance("web");
  const QString second = window.WriteFile("web pages on the web", QStringLiteral("second.txt"));
  QVERIFY(window.List(second));
  // Runs the event loop for a while, so that a late answer would arrive now and be seen by the
  // checks below.
  QTest::qWait(200);
  auto* concordance = window.form.findChild<wordlist::TConcordanceModel*>();
  QCOMPARE(concordance->LineCount(), 0);
  QCOMPARE(window.Child<QLabel>("ConcordanceSummary")->text(),
           "Double-click a word, or press Enter on it, for its concordance.");
  // Asked again, among the words now listed.
  found.clear();
  window.form.ShowConcordance("web");
  QVERIFY(found.wait(10000));
  // The spans 0 to 3 and 17 to 20 are places in the second file, and the contexts come from it
  // too.
  QCOMPARE(concordance->LineBytes(0, concordance->LineCount()),
           QByteArray("0\t3\t\tweb\t pages on the web\n17\t20\tweb pages on the \tweb\t\n"));
}

// Supplies main() and the application object that the widgets and the clipboard need.
QTEST_MAIN(ViewsTest)
#include "views_test.moc"
