// wordlist: lists the words of a text file or of a typed line.
#include <QApplication>
#include <QTimer>

#include <optional>

#include "command_line.h"
#include "error_report.h"
#include "form1.h"
#include "strpchar.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The title that captions error reports. The application name, unlike
  // the display name, is not added to every window's caption.
  QCoreApplication::setApplicationName(
      wordlist::TitleFromFileName(QCoreApplication::applicationFilePath()));
  QCoreApplication::setApplicationVersion(QStringLiteral(WORDLIST_VERSION));
  // Lets the desktop match the window to wordlist.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("wordlist"));

  wordlist::TCommandLine commandLine;
  commandLine.Process(QCoreApplication::arguments());

  wordlist::TForm1 Form1;
  wordlist::TStrPCharForm StrPCharForm;
  // Only the main window's closing ends the program.
  StrPCharForm.setAttribute(Qt::WA_QuitOnClose, false);
  Form1.SetStrPCharForm(&StrPCharForm);

  Form1.show();
  // Listed from the event loop, so that the window is on the screen while
  // the file is read and an error's message box stands over it.
  if (const std::optional<QString> file = commandLine.File())
    QTimer::singleShot(0, &Form1, [&Form1, name = *file] { Form1.ListFile(name); });
  QApplication::exec();
  return 0;
}
