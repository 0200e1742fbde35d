#include "command_line.h"

#include <QDir>
#include <QFileInfo>

namespace wordlist {

TCommandLine::TCommandLine() {
  parser_.setApplicationDescription(tr("Lists the words of a text file or of a typed line."));
  parser_.addHelpOption();
  parser_.addVersionOption();
  parser_.addPositionalArgument(QStringLiteral("FILE"),
                                tr("The text file to list at start-up; of several, the first."),
                                QStringLiteral("[FILE]"));
}

void TCommandLine::Process(const QStringList& arguments) {
  parser_.process(arguments);
}

std::optional<QString> TCommandLine::File() const {
  const QStringList files = parser_.positionalArguments();
  if (files.isEmpty()) return std::nullopt;
  return QDir::cleanPath(QFileInfo(files.constFirst()).absoluteFilePath());
}

}  // namespace wordlist
