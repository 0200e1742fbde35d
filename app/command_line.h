// TCommandLine: the program's command line, `wordlist [FILE]...`.
//
// Qt's own options (-platform, -style and the rest) are taken out of the
// arguments by QApplication before they get here; what is left is --help,
// --version and the files, of which the first is listed at start-up.
#ifndef WORDLIST_COMMAND_LINE_H_
#define WORDLIST_COMMAND_LINE_H_

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

namespace wordlist {

class TCommandLine {
  Q_DECLARE_TR_FUNCTIONS(wordlist::TCommandLine)

 public:
  TCommandLine();

  // Reads `arguments`, the program's name first. --help and --version
  // print their text and end the program with status 0; an option it does
  // not know ends it with a message and status 1.
  void Process(const QStringList& arguments);

  // The file to list at start-up: the first FILE with its full path, as
  // the file dialog would give it, or nothing.
  std::optional<QString> File() const;

 private:
  QCommandLineParser parser_;
};

}  // namespace wordlist

#endif  // WORDLIST_COMMAND_LINE_H_
