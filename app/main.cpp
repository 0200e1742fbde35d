// wordlist: lists the words of a text file or of a typed line.
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QTimer>

#include <optional>

#include "command_line.h"
#include "error_report.h"
#include "form1.h"
#include "strpchar.h"

int main(int argc, char* argv[]) {
  // --help and --version print their text and need no display; without
  // one, the window system would end the program before they are read.
  if (wordlist::TCommandLine::AsksForTextOnly(argc, argv))
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication app(argc, argv);
  // The title that captions error reports. The application name, unlike
  // the display name, is not added to every window's caption.
  QCoreApplication::setApplicationName(
      wordlist::TitleFromFileName(QCoreApplication::applicationFilePath()));
  QCoreApplication::setApplicationVersion(QStringLiteral(WORDLIST_VERSION));
  // Where QSettings keeps the settings: ~/.config/Lexmill/wordlist.conf.
  QCoreApplication::setOrganizationName(QStringLiteral("Lexmill"));
  // Lets the desktop match the window to wordlist.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("wordlist"));

  // QApplication has taken its own options out of argv; the rest are read
  // as the bytes they are.
  QList<QByteArray> arguments;
  for (int i = 0; i < argc; ++i) arguments << QByteArray(argv[i]);
  wordlist::TCommandLine commandLine;
  commandLine.Process(arguments);

  QSettings settings(QStringLiteral("Lexmill"), QStringLiteral("wordlist"));
  wordlist::TForm1 Form1;
  Form1.SetSettingsStore(&settings);
  wordlist::TStrPCharForm StrPCharForm;
  // Only the main window's closing ends the program.
  StrPCharForm.setAttribute(Qt::WA_QuitOnClose, false);
  Form1.SetStrPCharForm(&StrPCharForm);

  Form1.show();
  // Listed from the event loop, so that an error's message box stands over
  // a window that is on the screen.
  if (const std::optional<QByteArray> file = commandLine.File())
    QTimer::singleShot(0, &Form1, [&Form1, name = *file] { Form1.ListFile(name); });
  QApplication::exec();
  return 0;
}
