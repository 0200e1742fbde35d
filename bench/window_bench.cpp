// Lists a real text through the main window, offscreen, beside the engine
// alone on the same file: time, words/s and peak resident memory, the
// median of several runs each. Then the listed words leave the window
// through Copy All and Save Words As..., timed the same way.
//
//   window_bench [FILE [RUNS]]
//
// FILE defaults to LEXMILL_BENCH_TEXT, then build/gcide.txt (bench/text.sh
// makes it); RUNS to 5. Without a readable text it says so and exits 0.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <lexmill/lexmill.h>
#include <lexmill/wordlist_config.h>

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

#include "form1.h"
#include "list_box.h"
#include "open_dialog.h"
#include "save_dialog.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers the window's file dialog with the text to list.
class TextDialog final : public wordlist::TOpenDialog {
 public:
  explicit TextDialog(QString path) : path_(std::move(path)) {}
  std::optional<QString> Execute(QWidget* /*parent*/, const QString& /*folder*/) override {
    return path_;
  }

 private:
  QString path_;
};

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

void Report(const char* what, double seconds, double megabytes, double words, double rss) {
  std::printf("%-16s %8.3f s %9.1f MB/s %8.2f M words/s   peak RSS %8.1f MiB\n", what, seconds,
              megabytes / seconds, words / seconds / 1e6, rss);
}

}  // namespace

int main(int argc, char* argv[]) {
  const char* fromEnv = std::getenv("LEXMILL_BENCH_TEXT");
  const std::string path = argc > 1 ? argv[1] : fromEnv != nullptr ? fromEnv : "build/gcide.txt";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error || bytes == 0) {
    std::printf("window_bench: skipped, no text at %s (bench/text.sh makes one)\n", path.c_str());
    return 0;
  }
  const double megabytes = static_cast<double>(bytes) / 1e6;

  // The engine alone, configured as the window configures it.
  std::size_t engineWords = 0;
  const double engineSeconds = MedianSeconds(runs, [&] {
    lexmill::TLexmill parser;
    lexmill::ApplyWordListConfig(parser);
    parser.AfterLoad();
    parser.SetFileToParse(path);
    engineWords = 0;
    while (!parser.NextWord().empty()) ++engineWords;
  });
  const double engineRss = PeakRssMiB();

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  wordlist::TForm1 form;
  form.SetOpenDialog(std::make_unique<TextDialog>(QString::fromStdString(path)));
  form.show();
  QApplication::processEvents();
  auto* button = form.findChild<QPushButton*>(QStringLiteral("Button1"));
  auto* list = form.findChild<wordlist::TListBox*>(QStringLiteral("WordList"));
  const double windowSeconds = MedianSeconds(runs, [&] {
    QEventLoop loop;
    QObject::connect(&form, &wordlist::TForm1::listingFinished, &loop, &QEventLoop::quit);
    button->click();
    loop.exec();
  });
  const double windowRss = PeakRssMiB();

  std::size_t wordBytes = 0;
  for (int i = 0; i < list->Count(); ++i) wordBytes += list->Item(i).size();
  const auto listed = static_cast<double>(list->Count());
  // The words and a line feed after each.
  const auto linesBytes = static_cast<double>(wordBytes) + listed;

  auto* copyAll = form.findChild<QAction*>(QStringLiteral("CopyAllAction"));
  const double copySeconds = MedianSeconds(runs, [&] { copyAll->trigger(); });
  const auto copied = static_cast<double>(QGuiApplication::clipboard()->text().size());
  QGuiApplication::clipboard()->clear();

  const QTemporaryDir saveDir;
  const QString saved = saveDir.filePath(QStringLiteral("gcide.words.txt"));
  form.SetSaveDialog(std::make_unique<SaveToDialog>(saved));
  auto* save = form.findChild<QAction*>(QStringLiteral("SaveWordsAction"));
  const double saveSeconds = MedianSeconds(runs, [&] { save->trigger(); });
  const auto savedBytes = static_cast<double>(QFileInfo(saved).size());

  std::printf(
      "text             %s: %.1f MB, %zu words (engine), %d listed (window); median of %d runs\n",
      path.c_str(), megabytes, engineWords, list->Count(), runs);
  Report("engine alone", engineSeconds, megabytes, static_cast<double>(engineWords), engineRss);
  Report("window (TForm1)", windowSeconds, megabytes, listed, windowRss);
  std::printf("window / engine  %.2fx the engine's time\n", windowSeconds / engineSeconds);
  std::printf("word store       %.1f bytes a word beyond the words' own %.1f (%.1f MiB in all)\n",
              (static_cast<double>(list->StoreBytes()) - static_cast<double>(wordBytes)) / listed,
              static_cast<double>(wordBytes) / listed,
              static_cast<double>(list->StoreBytes()) / 1048576.0);
  std::printf("copy all         %8.3f s for %.0f words, %.1f MB on the clipboard%s\n", copySeconds,
              listed, copied / 1e6, copied == linesBytes ? "" : " (WRONG SIZE)");
  std::printf("save words       %8.3f s for %.0f words, %.1f MB written%s\n", saveSeconds, listed,
              savedBytes / 1e6, savedBytes == linesBytes ? "" : " (WRONG SIZE)");
  return 0;
}
