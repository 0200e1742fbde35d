// The settings dialog and what it sets: the parser of the next listing
// (against the lexmill command given the same options), the values it
// refuses, the common words from a file, and QSettings from one run to
// the next.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <lexmill/settings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "error_report.h"
#include "form1.h"
#include "list_box.h"
#include "modal.h"
#include "row_view.h"
#include "settings_dialog.h"
#include "settle.h"
#include "word_list_settings.h"

using wordlist::TForm1;
using wordlist::TSettingsDialog;
using wordlist::TWordListSettings;

namespace {

// Runs the command whose path the build puts in LEXMILL_COMMAND and returns its standard output. A
// command that does not start, takes over 60 seconds or exits with a non-zero code gives the text
// "(command failed)", so the comparison in the calling test fails and shows why.
QByteArray Command(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(LEXMILL_COMMAND), arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return "(command failed)";
  return process.readAllStandardOutput();
}

// One window with a settings file of its own in a temporary folder. The order of the members
// matters: `store` needs the path of `dir`, and since members are destroyed in reverse, the form
// goes before the store it was given a pointer to, and the folder goes last of the three.
class Window {
 public:
  Window() : store(dir.filePath(QStringLiteral("wordlist.conf")), QSettings::IniFormat) {
    // While a Window lives, error messages are gathered in `errors`, where a test can compare
    // them. SetErrorReporter hands back the reporter it replaces, which the destructor needs.
    previous_ = wordlist::SetErrorReporter(
        [this](const QString& message, const QString&) { errors << message; });
    form.SetSettingsStore(&store);
  }
  // The reporter set above captures `this`, so it must be replaced before the members, `errors`
  // among them, are destroyed. The destructor's body runs before that.
  ~Window() { wordlist::SetErrorReporter(previous_); }
  // No copies: the reporter and the form both hold addresses inside this object, which a copy
  // would not take over.
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Returns the full path, or an empty string when the file cannot be opened or is written short.
  // Writing the same name again replaces the file, and the QFile closes it on the way out, before
  // the caller lists it.
  QString WriteFile(const QByteArray& bytes, const QString& name) const {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
  }
  // Lists the file and returns the words one a line, the form in which the command prints them. A
  // listing that has not ended within Settle's default of 20 seconds gives "(no end)", which no
  // expected listing equals.
  QByteArray Listed(const QString& path) {
    form.ListFile(QFile::encodeName(path));
    if (!Settle(form)) return "(no end)";
    auto* list = form.findChild<wordlist::TListBox*>(QStringLiteral("WordList"));
    return list->Lines(0, list->Count());
  }
  // Opens the settings dialog, lets `edit` change it, and presses OK; the
  // dialog's error, if it stayed open.
  QString ChangeSettings(const std::function<void(TSettingsDialog*)>& edit) {
    QString error;
    // The action has to be scheduled before the click on SettingsBtn, which does not return while
    // the dialog runs. For the same reason the lambda may capture `error` and `edit` by reference:
    // they are still on the stack when it runs.
    WhenModal<TSettingsDialog>([&](TSettingsDialog* dialog) {
      edit(dialog);
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      // click() acts at once, so a dialog still visible here has refused its values. Its message
      // is read first, and then reject() closes it: without that the click on SettingsBtn would
      // not return and the test would hang.
      if (dialog->isVisible()) {
        error = dialog->findChild<QLabel*>(QStringLiteral("ErrorLabel"))->text();
        dialog->reject();
      }
    });
    form.findChild<QPushButton*>(QStringLiteral("SettingsBtn"))->click();
    return error;
  }

  QTemporaryDir dir;
  QSettings store;
  TForm1 form;
  QStringList errors;

 private:
  wordlist::ErrorReporter previous_;
};

// `name` has to be the objectName the dialog gives the widget, and T its class or a base of it.
// The callers use the pointer at once, so a widget renamed in the dialog has to be renamed here
// too.
template <typename T>
T* In(TSettingsDialog* dialog, const char* name) {
  return dialog->findChild<T*>(QLatin1String(name));
}

// Holds the cases the settings bear on: commas and points inside numbers, points, a slash and a
// hyphen between letters, two bytes above 127 that are not UTF-8, capitals, common words, and one
// word longer than the default maximum of 20.
const QByteArray kText =
    "The CAT sat, 1,000 times, on 3.14 mats; e.g. caf\xe9 na\xefve x-ray i.e. A/B testing.\n"
    "Antidisestablishmentarianism and the common words: of, and, the, it.";

}  // namespace

// Qt Test runs each private slot as a test, and one with a `_data` partner once for each row that
// partner adds. The tests share no state: those that need a window build their own, with an empty
// settings file.
class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void defaultsAreTheWordListsOwn();
  void nextListingTakesThem_data();
  void nextListingTakesThem();
  void refusedValuesKeepTheDialogOpen_data();
  void refusedValuesKeepTheDialogOpen();
  void commonWordsFromAFile();
  void commonWordsFromWhatIsNoFile_data();
  void commonWordsFromWhatIsNoFile();
  void keptFromOneRunToTheNext();
  void restoreDefaults();
  void utf8Mode_data();
  void utf8Mode();
  void diacriticsOnlyInUtf8();
  void defaultNormalListFollowsTheText();
  void cutMarkCountsCodePoints();
};

// Checks the defaults in three places: what the form holds with an empty store, what the dialog
// shows for them, and the words they give.
void SettingsTest::defaultsAreTheWordListsOwn() {
  Window window;
  QCOMPARE(window.form.Settings(), TWordListSettings());
  QCOMPARE(window.form.Settings().parser, lexmill::Settings());
  QString normal;
  // The starting values differ from those expected below, so the test fails if the dialog never
  // opened and the lambda did not run.
  int min = -1;
  int max = -1;
  bool common = false;
  QString file;
  window.ChangeSettings([&](TSettingsDialog* dialog) {
    // The three lists are joined with a bar so that one comparison covers them and a failure shows
    // all three.
    normal = In<QLineEdit>(dialog, "NormalEdit")->text() + '|' +
             In<QLineEdit>(dialog, "SignificantEdit")->text() + '|' +
             In<QLineEdit>(dialog, "InsignificantEdit")->text();
    min = In<QSpinBox>(dialog, "MinLengthBox")->value();
    max = In<QSpinBox>(dialog, "MaxLengthBox")->value();
    common = In<QCheckBox>(dialog, "CommonWordsBox")->isChecked();
    file = In<QLineEdit>(dialog, "CommonWordsFile")->text();
  });
  QCOMPARE(normal, "0-9A-Za-z|./|,");
  QCOMPARE(min, 0);
  QCOMPARE(max, 20);
  QVERIFY(common);
  QCOMPARE(file, "the 121 built in");
  // The words of the defaults are those of the command's.
  const QString path = window.WriteFile(kText, QStringLiteral("text.txt"));
  // The command gets no option here, so this also holds the window's defaults to the command's
  // own.
  QCOMPARE(window.Listed(path), Command({path}));
}

void SettingsTest::nextListingTakesThem_data() {
  QTest::addColumn<QString>("normal");
  QTest::addColumn<QString>("significant");
  QTest::addColumn<QString>("insignificant");
  QTest::addColumn<int>("min");
  QTest::addColumn<int>("max");
  QTest::addColumn<bool>("common");

  QTest::newRow("letters alone") << "a-zA-Z"
                                 << ""
                                 << "" << 0 << 20 << true;
  QTest::newRow("longer words, no common words") << "0-9A-Za-z"
                                                 << "./"
                                                 << "," << 4 << 255 << false;
  // The range U+0080 to U+00FF stands for the bytes of the same values, so the bytes E9 and EF in
  // kText count as normal characters. The maximum of 5 also cuts many of the words.
  QTest::newRow("bytes above 127") << "0-9A-Za-z\u0080-\u00ff"
                                   << "'"
                                   << ",-" << 2 << 5 << true;
}

// Lists one file twice with a change of settings in between. The first listing must survive the
// change untouched, and the second must equal the command's output for the same options.
void SettingsTest::nextListingTakesThem() {
  QFETCH(QString, normal);
  QFETCH(QString, significant);
  QFETCH(QString, insignificant);
  QFETCH(int, min);
  QFETCH(int, max);
  QFETCH(bool, common);

  Window window;
  const QString path = window.WriteFile(kText, QStringLiteral("text.txt"));
  const QByteArray before = window.Listed(path);
  const QString error = window.ChangeSettings([&](TSettingsDialog* dialog) {
    In<QLineEdit>(dialog, "NormalEdit")->setText(normal);
    In<QLineEdit>(dialog, "SignificantEdit")->setText(significant);
    In<QLineEdit>(dialog, "InsignificantEdit")->setText(insignificant);
    In<QSpinBox>(dialog, "MinLengthBox")->setValue(min);
    In<QSpinBox>(dialog, "MaxLengthBox")->setValue(max);
    In<QCheckBox>(dialog, "CommonWordsBox")->setChecked(common);
  });
  QCOMPARE(error, QString());
  // The words listed already stay as they were read.
  auto* list = window.form.findChild<wordlist::TListBox*>(QStringLiteral("WordList"));
  QCOMPARE(list->Lines(0, list->Count()), before);

  // The command's arguments reach it as UTF-8: bytes above 127 go as the
  // escapes it decodes.
  const auto set = [](const QString& chars) {
    QString escaped;
    // ASCII goes as it is and the rest as two hexadecimal digits: U+0080 becomes \x80 and U+00FF
    // becomes \xff. The rows hold nothing above U+00FF, so two digits are enough.
    for (const QChar c : chars)
      escaped += c.unicode() < 0x80 ? QString(c) : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16);
    return escaped;
  };
  // The lists and lengths are all passed, even where a row has the default value, so the
  // comparison does not lean on the command's defaults for them.
  QStringList options{"--normal",        set(normal),         "--significant", set(significant),
                      "--insignificant", set(insignificant),  "--min",         QString::number(min),
                      "--max",           QString::number(max)};
  // Common words are passed over unless the command is told otherwise, so there is an option just
  // for turning them off.
  if (!common) options << "--no-common-words";
  QCOMPARE(window.Listed(path), Command(options << path));
  QCOMPARE(window.errors, QStringList());
}

// `named` is the setting the message must mention, which is not the name of the field. The rows
// sit just past what is allowed: U+0100 is 256, one above the largest byte, and the long list has
// 256 characters where 255 fit.
void SettingsTest::refusedValuesKeepTheDialogOpen_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("named");
  QTest::newRow("a reversed range") << "NormalEdit"
                                    << "z-a"
                                    << "NormalCharacters";
  QTest::newRow("a character that is no byte") << "SignificantEdit"
                                               << "\u0100"
                                               << "SignificantCharacters";
  QTest::newRow("a list over 255 bytes")
      << "InsignificantEdit" << QString(256, QLatin1Char('x')) << "InsignificantChars";
}

void SettingsTest::refusedValuesKeepTheDialogOpen() {
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(QString, named);

  Window window;
  const QString error = window.ChangeSettings(
      [&](TSettingsDialog* dialog) { dialog->findChild<QLineEdit*>(field)->setText(text); });
  // An accepted value would leave `error` empty. No `named` is empty, so contains() fails in that
  // case too.
  QVERIFY2(error.contains(named), qPrintable(error));
  // ChangeSettings has closed the dialog with reject() by now, and the form must still hold what
  // it had before.
  QCOMPARE(window.form.Settings(), TWordListSettings());
}

void SettingsTest::commonWordsFromAFile() {
  Window window;
  // The file mixes what editors leave behind: a UTF-8 byte order mark, one CR/LF and one LF line
  // end, and a last line with no end at all. It still has to count as three words.
  const QString words = window.WriteFile(
      "\xEF\xBB\xBF"
      "cat\r\nMATS\ntesting",
      QStringLiteral("stop.txt"));
  const lexmill::TStringList read = wordlist::ReadCommonWords(QFile::encodeName(words));
  QCOMPARE(read.Count(), 3);
  // A byte order mark left in front would make the first three bytes differ from "cat". The next
  // line shows that the capitals of the file are kept as written.
  QCOMPARE(QByteArray(read[0].data(), 3), QByteArray("cat"));
  QCOMPARE(QByteArray(read[1].data(), 4), QByteArray("MATS"));
  QVERIFY_THROWS_EXCEPTION(
      lexmill::EFOpenError,
      wordlist::ReadCommonWords(QFile::encodeName(window.dir.filePath("none"))));

  // The dialog reads the file it is given; the next listing passes over
  // its words, as the command does.
  TWordListSettings settings;
  // The words and the file name are separate fields and have to be set together: the parser works
  // with the words, while the name is what the dialog shows beside their count.
  settings.parser.CommonWords = read;
  settings.commonWordsFile = QFile::encodeName(words);
  window.form.SetSettings(settings);
  const QString path = window.WriteFile(kText, QStringLiteral("text.txt"));
  // The command reads the file itself, so its reader and ReadCommonWords have to agree on the mark
  // and the line ends.
  QCOMPARE(window.Listed(path), Command({"--common-words", words, path}));
  QString shown;
  window.ChangeSettings(
      [&](TSettingsDialog* dialog) { shown = In<QLineEdit>(dialog, "CommonWordsFile")->text(); });
  QCOMPARE(shown, words + " (3 words)");
}

void SettingsTest::commonWordsFromWhatIsNoFile_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("a FIFO nobody writes to") << "fifo";
  QTest::newRow("a device") << "/dev/null";
  QTest::newRow("a folder") << "folder";
}

// The dialog reads the list on the GUI thread: what is not a regular file
// is refused before any read, so that a FIFO nobody writes to or an
// endless device cannot hold the window.
void SettingsTest::commonWordsFromWhatIsNoFile() {
  QFETCH(QString, kind);

  QTemporaryDir dir;
  // A kind that starts with a slash is itself the path. Otherwise the name is that of the
  // temporary folder, which is what the "folder" row wants and the "fifo" row then replaces.
  QByteArray name = kind.startsWith('/') ? QFile::encodeName(kind) : QFile::encodeName(dir.path());
  if (kind == QLatin1String("fifo")) {
    name = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    QCOMPARE(mkfifo(name.constData(), 0600), 0);
  }
  // The read runs on a thread of its own and hands its outcome over through the promise, so that a
  // read that blocks makes the test fail after 10 seconds rather than hang.
  std::promise<QString> refused;
  std::future<QString> outcome = refused.get_future();
  std::thread reader([&] {
    try {
      // A read that goes through is an outcome as well: its text starts with "read", which the
      // check for "Cannot " at the end turns into a failure.
      const lexmill::TStringList words = wordlist::ReadCommonWords(name);
      refused.set_value(QStringLiteral("read %1 words").arg(words.Count()));
    } catch (const lexmill::Exception& error) {
      refused.set_value(QString::fromLocal8Bit(error.what()));
    }
  });
  const bool ended = outcome.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // A reader still blocked has to be freed, or the join below would wait for it. O_NONBLOCK keeps
  // this thread from blocking in its turn: with no reader on the FIFO, open() fails at once.
  if (!ended) {
    // A writer that comes and goes ends the wait on the FIFO.
    const int writer = open(name.constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  // Must come before the checks: a failed QVERIFY2 returns from the function, and destroying a
  // std::thread that was not joined ends the whole program.
  reader.join();
  QVERIFY2(ended, "the read of the list did not end");
  const QString message = outcome.get();
  QVERIFY2(
      message.startsWith(QStringLiteral("Cannot ")) && message.contains(QFile::decodeName(name)),
      qPrintable(message));
}

// Saves settings that differ from the defaults, then loads them through a second QSettings and a
// second form, which stand for the next run.
void SettingsTest::keptFromOneRunToTheNext() {
  Window window;
  const QString words = window.WriteFile("cat\nmats\n", QStringLiteral("stop.txt"));
  TWordListSettings settings;
  settings.parser.NormalCharacters = "a-z\xc3\xa9";
  settings.parser.MIN_WORD_LENGTH = 3;
  settings.parser.MAX_WORD_LENGTH = 40;
  settings.parser.CmnWrdsActive = false;
  settings.parser.Encoding = lexmill::TEncoding::kUtf8;
  settings.parser.StripDiacritics = true;
  settings.parser.CommonWords = wordlist::ReadCommonWords(QFile::encodeName(words));
  settings.commonWordsFile = QFile::encodeName(words);
  settings.Save(window.store);
  window.store.sync();

  QSettings again(window.dir.filePath(QStringLiteral("wordlist.conf")), QSettings::IniFormat);
  TForm1 next;
  next.SetSettingsStore(&again);
  QCOMPARE(next.Settings(), settings);

  // A value written by hand that the parser would misread: the defaults.
  const std::pair<const char*, QVariant> byHand[] = {
      {"Parser/NormalCharacters", QByteArray("z-a")},
      {"Parser/MIN_WORD_LENGTH", 70000},  // 4464 in 16 bits
      {"Parser/MIN_WORD_LENGTH", QStringLiteral("three")},
      {"Parser/MAX_WORD_LENGTH", -65436},  // 100 in 16 bits
  };
  // Each round saves the good settings again, so just one value in the file is wrong. Load must
  // then give up all of them: the maximum length of 40, for one, goes back to its default along
  // with the bad value.
  for (const auto& [key, value] : byHand) {
    QSettings store(window.dir.filePath(QStringLiteral("wordlist.conf")), QSettings::IniFormat);
    settings.Save(store);
    store.setValue(key, value);
    QVERIFY2(TWordListSettings::Load(store) == TWordListSettings(),
             qPrintable(QStringLiteral("%1 = %2").arg(key, value.toString())));
  }
}

// Starts from two values that are not the defaults, then presses Restore Defaults and OK. Both the
// form and the store are checked, since the next run loads from the store.
void SettingsTest::restoreDefaults() {
  Window window;
  TWordListSettings settings;
  settings.parser.MIN_WORD_LENGTH = 9;
  settings.parser.CmnWrdsActive = false;
  window.form.SetSettings(settings);
  WhenModal<TSettingsDialog>([](TSettingsDialog* dialog) {
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  window.form.findChild<QPushButton*>(QStringLiteral("SettingsBtn"))->click();
  QCOMPARE(window.form.Settings(), TWordListSettings());
  QCOMPARE(TWordListSettings::Load(window.store), TWordListSettings());
}

void SettingsTest::utf8Mode_data() {
  QTest::addColumn<QString>("normal");
  QTest::addColumn<bool>("strip");
  QTest::newRow("letters of every script") << "\\p{L}\\p{N}" << false;
  QTest::newRow("diacritics stripped") << "\\p{L}\\p{M}" << true;
  QTest::newRow("the default list, in UTF-8") << "0-9A-Za-z" << false;
  QTest::newRow("Latin letters with accents") << "a-z\u00e0-\u00ff" << true;
}

// In the UTF-8 mode the words are those a parser given the same settings
// finds, shown as text.
void SettingsTest::utf8Mode() {
  QFETCH(QString, normal);
  QFETCH(bool, strip);

  Window window;
  // The literal is broken after \x9f because the "e" that follows is a hexadecimal digit and would
  // be read as part of the escape. The lone byte FF is not valid UTF-8, so the words around a bad
  // byte are tested too.
  const QByteArray text =
      "Stra\xc3\x9f"
      "e, caf\xc3\xa9 na\xc3\xafve \xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82 "
      "\xe6\x96\x87\xe5\xad\x97 10,000 \xff bad \xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0.";
  const QString path = window.WriteFile(text, QStringLiteral("utf8.txt"));
  const QString error = window.ChangeSettings([&](TSettingsDialog* dialog) {
    auto* encoding = In<QComboBox>(dialog, "EncodingBox");
    // The encoding is chosen before the list is typed, because a change of encoding replaces a
    // list left at its default. In the row "0-9A-Za-z" the other order would end with
    // \p{L}\p{M}\p{N} instead. The diacritics box is enabled in UTF-8 alone, so it comes later as
    // well.
    encoding->setCurrentIndex(encoding->findData(static_cast<int>(lexmill::TEncoding::kUtf8)));
    In<QLineEdit>(dialog, "NormalEdit")->setText(normal);
    In<QCheckBox>(dialog, "DiacriticsBox")->setChecked(strip);
  });
  QCOMPARE(error, QString());
  QCOMPARE(window.form.Settings().parser.Encoding, lexmill::TEncoding::kUtf8);
  QCOMPARE(window.form.Settings().parser.StripDiacritics, strip);

  // A parser given the same settings.
  lexmill::TLexmill parser;
  window.form.Settings().parser.ApplyTo(parser);
  parser.LoadString(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  QByteArray expected;
  QStringList shown;
  // An empty word is the parser's sign that the text has ended. Each word is kept twice, as bytes
  // for the listing and as text for the rows.
  for (lexmill::ShortString w = parser.NextWord(); !w.empty(); w = parser.NextWord()) {
    expected += QByteArray(w.view().data(), static_cast<qsizetype>(w.view().size())) + '\n';
    shown << QString::fromUtf8(w.view().data(), static_cast<qsizetype>(w.view().size()));
  }
  QVERIFY(!shown.isEmpty());
  QCOMPARE(window.Listed(path), expected);
  const QAbstractItemModel* model =
      window.form.findChild<wordlist::TListBox*>(QStringLiteral("WordList"))->model();
  QStringList rows;
  for (int row = 0; row < model->rowCount(); ++row) rows << model->index(row, 0).data().toString();
  QCOMPARE(rows, shown);

  // What the filter looks for is folded as the words are: capitals, a
  // sharp s, an accent composed or apart, find the words they fold to.
  const struct {
    QString typed;
    QString folded;    // as the words are folded
    QString stripped;  // and without their diacritics
  } typings[] = {
      {QStringLiteral("STRASSE"), QStringLiteral("strasse"), QStringLiteral("strasse")},
      {QStringLiteral("Straße"), QStringLiteral("strasse"), QStringLiteral("strasse")},
      {QStringLiteral("CAFÉ"), QStringLiteral("café"), QStringLiteral("cafe")},
      {QStringLiteral("Café"), QStringLiteral("café"), QStringLiteral("cafe")},
      {QStringLiteral("МОСКВА"), QStringLiteral("москва"), QStringLiteral("москва")},
  };
  auto* filter = window.form.findChild<QLineEdit*>(QStringLiteral("FilterEdit"));
  // The filter must leave, in their order, the words that contain the folded pattern. Where the
  // row's normal list gives no such word, both lists are empty and have to agree on that too.
  for (const auto& typing : typings) {
    filter->setText(typing.typed);
    const QString pattern = strip ? typing.stripped : typing.folded;
    QStringList found;
    for (const QString& word : shown)
      if (word.contains(pattern)) found << word;
    QStringList filtered;
    for (int row = 0; row < model->rowCount(); ++row)
      filtered << model->index(row, 0).data().toString();
    QVERIFY2(filtered == found, qPrintable(typing.typed + ": " + filtered.join(' ')));
  }
  filter->clear();

  // Reopened, the dialog shows the list as the text it is.
  QString normalShown;
  window.ChangeSettings(
      [&](TSettingsDialog* dialog) { normalShown = In<QLineEdit>(dialog, "NormalEdit")->text(); });
  QCOMPARE(normalShown, normal);
}

void SettingsTest::diacriticsOnlyInUtf8() {
  Window window;
  bool enabledInBytes = true;
  bool enabledInUtf8 = false;
  bool checkedAfterBytes = true;
  // The tick is set while UTF-8 is chosen, and going back to bytes must clear it. Pressing OK
  // after this round trip has to leave the settings at their defaults, the normal list included.
  window.ChangeSettings([&](TSettingsDialog* dialog) {
    auto* encoding = In<QComboBox>(dialog, "EncodingBox");
    auto* strip = In<QCheckBox>(dialog, "DiacriticsBox");
    enabledInBytes = strip->isEnabled();
    encoding->setCurrentIndex(encoding->findData(static_cast<int>(lexmill::TEncoding::kUtf8)));
    enabledInUtf8 = strip->isEnabled();
    strip->setChecked(true);
    encoding->setCurrentIndex(encoding->findData(static_cast<int>(lexmill::TEncoding::kBytes)));
    checkedAfterBytes = strip->isChecked();
  });
  QVERIFY(!enabledInBytes);
  QVERIFY(enabledInUtf8);
  QVERIFY(!checkedAfterBytes);
  QCOMPARE(window.form.Settings(), TWordListSettings());
}

// A normal list left at one mode's default takes the other's when the text
// changes; one of the user's own stays as typed.
void SettingsTest::defaultNormalListFollowsTheText() {
  Window window;
  QStringList shown;
  window.ChangeSettings([&](TSettingsDialog* dialog) {
    auto* encoding = In<QComboBox>(dialog, "EncodingBox");
    auto* normal = In<QLineEdit>(dialog, "NormalEdit");
    // Chooses an encoding by its value, not by its place in the box, and notes the normal list the
    // dialog then shows.
    const auto choose = [&](lexmill::TEncoding e) {
      encoding->setCurrentIndex(encoding->findData(static_cast<int>(e)));
      shown << normal->text();
    };
    shown << normal->text();
    choose(lexmill::TEncoding::kUtf8);
    choose(lexmill::TEncoding::kBytes);
    normal->setText(QStringLiteral("a-z"));
    choose(lexmill::TEncoding::kUtf8);
  });
  // In order: the list as opened, after UTF-8, after bytes again, and the typed "a-z" after UTF-8
  // once more. The extra parentheses keep the macro from taking the commas in the braces for its
  // own.
  QCOMPARE(shown, (QStringList{"0-9A-Za-z", "\\p{L}\\p{M}\\p{N}", "0-9A-Za-z", "a-z"}));
  QCOMPARE(window.form.Settings().parser.Encoding, lexmill::TEncoding::kUtf8);
  QCOMPARE(window.form.Settings().parser.NormalCharacters, std::string("a-z"));
}

// In UTF-8 the maximum length counts code points: a word of more bytes
// than that is not always one that was cut.
void SettingsTest::cutMarkCountsCodePoints() {
  Window window;
  TWordListSettings settings;
  settings.parser.Encoding = lexmill::TEncoding::kUtf8;
  settings.parser.NormalCharacters = "\\p{L}";
  settings.parser.MAX_WORD_LENGTH = 4;
  window.form.SetSettings(settings);
  // With a maximum of 4, "café" has 4 code points in 5 bytes and is whole, while "cafés" has 5 and
  // is cut to the same four letters. "word" is whole, "words" is cut, and the last word loses one
  // of its five letters.
  const QString path = window.WriteFile(
      "caf\xc3\xa9 caf\xc3\xa9s word words \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
      QStringLiteral("cut.txt"));
  QCOMPARE(window.Listed(path), QByteArray("caf\xc3\xa9\ncaf\xc3\xa9\nword\nword\n"
                                           "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n"));
  const QAbstractItemModel* model =
      window.form.findChild<wordlist::TListBox*>(QStringLiteral("WordList"))->model();
  QList<bool> marked;
  // Rows 0 and 1 hold the same bytes, yet just the second has a mark. The mark therefore cannot be
  // worked out from the listed word alone; it depends on the word's length in the text.
  for (int row = 0; row < model->rowCount(); ++row)
    marked << model->index(row, 0).data(wordlist::TRowView::kMarkRole).isValid();
  QCOMPARE(marked, QList<bool>({false, true, false, true, true}));
  QCOMPARE(model->index(0, 0).data().toString(), QString::fromUtf8("caf\u00e9"));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
