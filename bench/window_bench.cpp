// The word list window on a real text, offscreen, beside the engine alone
// on the same file: the plain list, then the frequency view, the filter
// and the concordance on the listed words, and the words leaving through
// Copy All and Save. Times are medians of several runs; peak resident
// memory is the process's after each stage.
//
//   window_bench [FILE [RUNS [WORD]]]
//
// FILE defaults to LEXMILL_BENCH_TEXT, then build/gcide.txt (bench/text.sh
// makes it); RUNS to 5; WORD, the concordance's, to "webster". Without a
// readable text it says so and exits 0.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <lexmill/frequency_table.h>
#include <lexmill/lexmill.h>
#include <lexmill/settings.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "concordance.h"
#include "form1.h"
#include "frequency_model.h"
#include "list_box.h"
#include "row_view.h"
#include "save_dialog.h"
#include "word_filter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers the window's save dialog with the file to write.
class SaveToDialog final : public wordlist::TSaveDialog {
 public:
  explicit SaveToDialog(QString path) : path_(std::move(path)) {}
  std::optional<QString> Execute(QWidget* /*parent*/, const QString& /*proposed*/) override {
    return path_;
  }

 private:
  QString path_;
};

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Median seconds of `runs` calls of `run`.
double MedianSeconds(int runs, const std::function<void()>& run) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

// Runs the event loop until `signal` of `sender` comes.
template <typename Signal>
void WaitFor(const wordlist::TForm1* sender, Signal signal) {
  QEventLoop loop;
  QObject::connect(sender, signal, &loop, &QEventLoop::quit);
  loop.exec();
}

void Report(const char* what, double seconds, const QString& detail) {
  std::printf("%-28s %8.3f s   %s   peak RSS %7.1f MiB\n", what, seconds, qPrintable(detail),
              PeakRssMiB());
}

}  // namespace

int main(int argc, char* argv[]) {
  const char* fromEnv = std::getenv("LEXMILL_BENCH_TEXT");
  const std::string path = argc > 1 ? argv[1] : fromEnv != nullptr ? fromEnv : "build/gcide.txt";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string word = argc > 3 ? argv[3] : "webster";
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error || bytes == 0) {
    std::printf("window_bench: skipped, no text at %s (bench/text.sh makes one)\n", path.c_str());
    return 0;
  }
  const double megabytes = static_cast<double>(bytes) / 1e6;

  // The engine alone, configured as the window configures it: the words,
  // then the words counted as the frequency view counts them.
  const lexmill::Settings settings;
  std::size_t engineWords = 0;
  const double engineSeconds = MedianSeconds(runs, [&] {
    lexmill::TLexmill parser;
    settings.ApplyTo(parser);
    parser.SetFileToParse(path);
    engineWords = 0;
    while (!parser.NextWord().empty()) ++engineWords;
  });
  std::size_t engineDistinct = 0;
  const double countSeconds = MedianSeconds(runs, [&] {
    lexmill::TLexmill parser;
    settings.ApplyTo(parser);
    parser.SetFileToParse(path);
    lexmill::FrequencyTable table;
    std::vector<std::uint8_t> lengths(4096);
    std::vector<char> text(65536 + lexmill::FrequencyTable::kTextPadding);
    for (std::size_t n;
         (n = parser.ReadPackedWords(lengths.data(), lengths.size(), text.data(), 65536)) != 0;)
      table.AddWords({lengths.data(), n}, text.data());
    engineDistinct = table.Distinct();
    table.Drain([](std::uint64_t, std::string_view) {});
  });
  std::printf(
      "text                         %s: %.1f MB, %zu words, %zu distinct; median of %d runs\n",
      path.c_str(), megabytes, engineWords, engineDistinct, runs);
  Report("engine, NextWord", engineSeconds,
         QStringLiteral("%1 M words/s")
             .arg(static_cast<double>(engineWords) / engineSeconds / 1e6, 0, 'f', 1));
  Report("engine, counted (--freq)", countSeconds, QString());

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  wordlist::TForm1 form;
  form.resize(800, 600);
  form.show();
  QApplication::processEvents();
  auto* list = form.findChild<wordlist::TListBox*>(QStringLiteral("WordList"));
  auto* frequencies = form.findChild<wordlist::TFrequencyModel*>();
  auto* views = form.findChild<QTabWidget*>(QStringLiteral("Views"));

  // The plain list: from the choice of the file to its last word shown,
  // the frequency view filled at the same end.
  const QByteArray name = QFile::encodeName(QString::fromStdString(path));
  double firstWords = 0;
  const double listSeconds = MedianSeconds(runs, [&] {
    const auto start = Clock::now();
    form.ListFile(name);
    while (list->Count() == 0 && form.Listing())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    firstWords = std::chrono::duration<double>(Clock::now() - start).count();
    if (form.Listing()) WaitFor(&form, &wordlist::TForm1::listingFinished);
  });
  const double listed = list->Count();
  Report("window, list + counts", listSeconds,
         QStringLiteral(
             "%1 listed, %2 distinct; %3 M words/s; first words after %4 ms; %5x the engine")
             .arg(list->Count())
             .arg(frequencies->Distinct())
             .arg(listed / listSeconds / 1e6, 0, 'f', 1)
             .arg(firstWords * 1000, 0, 'f', 1)
             .arg(listSeconds / engineSeconds, 0, 'f', 2));
  // As bench/report.py reads them.
  std::printf("window / engine              %.2fx the engine's time\n",
              listSeconds / engineSeconds);
  std::printf(
      "word store                   %.1f bytes a word beyond the words' own (%.1f MiB in all)\n",
      (static_cast<double>(list->StoreBytes()) -
       static_cast<double>(list->Lines(0, list->Count()).size() - list->Count())) /
          listed,
      static_cast<double>(list->StoreBytes()) / 1048576.0);

  // The frequency view sorted by word and back.
  auto* frequencyView = form.findChild<wordlist::TRowView*>(QStringLiteral("FrequencyView"));
  views->setCurrentIndex(1);
  const double sortSeconds = MedianSeconds(runs, [&] {
    frequencyView->Header()->setSortIndicator(wordlist::TFrequencyModel::kWord, Qt::AscendingOrder);
    frequencyView->Header()->setSortIndicator(wordlist::TFrequencyModel::kCount,
                                              Qt::DescendingOrder);
  });
  Report("frequencies, by word and back", sortSeconds, QStringLiteral("two sorts"));
  views->setCurrentIndex(0);

  // The filter, typed into its box, over every word listed.
  auto* filter = form.findChild<QLineEdit*>(QStringLiteral("FilterEdit"));
  auto* match = form.findChild<QComboBox*>(QStringLiteral("FilterMatch"));
  const struct {
    const char* what;
    wordlist::TWordFilter::Match match;
    const char* text;
  } filters[] = {{"filter, contains \"web\"", wordlist::TWordFilter::kContains, "web"},
                 {"filter, contains \"e\"", wordlist::TWordFilter::kContains, "e"},
                 {"filter, starts with \"un\"", wordlist::TWordFilter::kStartsWith, "un"},
                 {"filter, wildcard \"*ing\"", wordlist::TWordFilter::kWildcard, "*ing"},
                 {"filter, wildcard \"?a?e\"", wordlist::TWordFilter::kWildcard, "?a?e"}};
  for (const auto& f : filters) {
    match->setCurrentIndex(match->findData(f.match));
    int shown = 0;
    const double seconds = MedianSeconds(runs, [&] {
      filter->setText(QString::fromLatin1(f.text));
      shown = list->model()->rowCount();
      filter->clear();
    });
    Report(f.what, seconds,
           QStringLiteral("%1 of %2 words (with the clearing)").arg(shown).arg(list->Count()));
  }

  // The concordance: found again in the file, its first page drawn.
  auto* concordance = form.findChild<wordlist::TConcordanceModel*>();
  auto* concordanceView = form.findChild<wordlist::TRowView*>(QStringLiteral("ConcordanceView"));
  const double concordanceSeconds = MedianSeconds(runs, [&] {
    form.ShowConcordance(word);
    WaitFor(&form, &wordlist::TForm1::concordanceFound);
    concordanceView->viewport()->repaint();
  });
  Report("concordance", concordanceSeconds,
         QStringLiteral("\"%1\": %2 occurrences, first page drawn")
             .arg(QString::fromStdString(word))
             .arg(concordance->LineCount()));
  const double concordanceLines =
      MedianSeconds(1, [&] { concordance->LineBytes(0, concordance->LineCount()); });
  Report("concordance, every line", concordanceLines,
         QStringLiteral("as Copy All and Save take them"));
  views->setCurrentIndex(0);

  const QByteArray lines = list->Lines(0, list->Count());
  auto* copyAll = form.findChild<QAction*>(QStringLiteral("CopyAllAction"));
  const double copySeconds = MedianSeconds(runs, [&] { copyAll->trigger(); });
  const auto copied = static_cast<double>(QGuiApplication::clipboard()->text().size());
  QGuiApplication::clipboard()->clear();
  Report("copy all", copySeconds,
         QStringLiteral("%1 MB on the clipboard%2")
             .arg(copied / 1e6, 0, 'f', 1)
             .arg(copied == static_cast<double>(lines.size()) ? "" : " (WRONG SIZE)"));

  const QTemporaryDir saveDir;
  const QString saved = saveDir.filePath(QStringLiteral("words.txt"));
  form.SetSaveDialog(std::make_unique<SaveToDialog>(saved));
  auto* save = form.findChild<QAction*>(QStringLiteral("SaveWordsAction"));
  const double saveSeconds = MedianSeconds(runs, [&] { save->trigger(); });
  const auto savedBytes = static_cast<double>(QFileInfo(saved).size());
  Report("save words", saveSeconds,
         QStringLiteral("%1 MB written%2")
             .arg(savedBytes / 1e6, 0, 'f', 1)
             .arg(savedBytes == static_cast<double>(lines.size()) ? "" : " (WRONG SIZE)"));
  return 0;
}
