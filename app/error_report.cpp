#include "error_report.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <lexmill/error.h>

#include <cstring>

namespace wordlist {
namespace {

ErrorReporter& CurrentReporter() {
  static ErrorReporter reporter = ShowErrorBox;
  return reporter;
}

}  // namespace

ErrorReporter SetErrorReporter(ErrorReporter reporter) {
  if (!reporter) reporter = ShowErrorBox;
  return std::exchange(CurrentReporter(), std::move(reporter));
}

void ReportError(const QString& message, const QString& reason) {
  CurrentReporter()(message, reason);
}

void ShowErrorBox(const QString& message, const QString& reason) {
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                  message + QLatin1Char('.'), QMessageBox::Ok, QApplication::activeWindow());
  if (!reason.isEmpty()) box.setInformativeText(reason + QLatin1Char('.'));
  box.exec();
}

QString TitleFromFileName(const QString& path) {
  // The title was made from the program file's name on systems whose file
  // names were upper case, so its first letter came out capital; a Unix
  // program file is named in lower case, and the capital is made here.
  const QString name = QFileInfo(path).completeBaseName();
  if (name.isEmpty()) return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

QString MessageOf(const std::exception& error) {
  return QString::fromLocal8Bit(error.what());
}

QString ReasonOf(int error) {
  return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

QString ReasonOf(const std::exception& error) {
  const auto* engine = dynamic_cast<const lexmill::Exception*>(&error);
  return engine == nullptr ? QString() : ReasonOf(engine->SystemError());
}

}  // namespace wordlist
