#include "command_line.h"

#include <QFile>
#include <QStringList>

#include <cstring>

#include "file_names.h"

namespace wordlist {

TCommandLine::TCommandLine() {
  parser_.setApplicationDescription(tr("Lists the words of a text file or of a typed line."));
  parser_.addHelpOption();
  parser_.addVersionOption();
  parser_.addPositionalArgument(QStringLiteral("FILE"),
                                tr("The text file to list at start-up; of several, the first."),
                                QStringLiteral("[FILE]"));
}

bool TCommandLine::AsksForTextOnly(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) break;
    for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
      if (std::strcmp(argument, option) == 0) return true;
    }
  }
  return false;
}

void TCommandLine::Process(const QList<QByteArray>& arguments) {
  QStringList decoded;
  for (const QByteArray& argument : arguments) decoded << QFile::decodeName(argument);
  parser_.process(decoded);
  // The parser has found no option it does not know, so every argument
  // after "--", and every one that does not start with a dash, or is one
  // alone, is a FILE, in the parser's order; the first is taken from the
  // bytes it came as.
  bool options = true;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QByteArray& argument = arguments[i];
    if (options && argument == "--") {
      options = false;
      continue;
    }
    if (options && argument.startsWith('-') && argument != "-") continue;
    file_ = AbsoluteFileName(argument);
    break;
  }
}

}  // namespace wordlist
