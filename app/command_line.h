// TCommandLine: the program's command line, `wordlist [FILE]...`.
//
// Qt's own options (-platform, -style and the rest) are taken out of the
// arguments by QApplication before they get here; what is left is --help,
// --version and the files, of which the first is listed at start-up.
// Arguments are taken as the bytes they are, so that a file whose name is
// not UTF-8 opens as it does with any other program.
#ifndef WORDLIST_COMMAND_LINE_H_
#define WORDLIST_COMMAND_LINE_H_

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>

#include <optional>

namespace wordlist {

class TCommandLine {
  Q_DECLARE_TR_FUNCTIONS(wordlist::TCommandLine)

 public:
  TCommandLine();

  // Whether `arguments` (argv, the program's name first) ask for --help or
  // --version, which need no display: the program then starts without
  // one, whatever the window system, to print them.
  static bool AsksForTextOnly(int argc, const char* const* argv);

  // Reads `arguments`, the program's name first. --help and --version
  // print their text and end the program with status 0; an option it does
  // not know ends it with a message and status 1.
  void Process(const QList<QByteArray>& arguments);

  // The file to list at start-up: the first FILE with its full path, as
  // the file dialog would give it, or nothing.
  std::optional<QByteArray> File() const { return file_; }

 private:
  QCommandLineParser parser_;
  std::optional<QByteArray> file_;
};

}  // namespace wordlist

#endif  // WORDLIST_COMMAND_LINE_H_
