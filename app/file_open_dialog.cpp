#include "file_open_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

namespace wordlist {

QStringList NameFiltersFromFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    filters << QStringLiteral("%1 (%2)").arg(parts.at(i), patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

TFileOpenDialog::TFileOpenDialog(const QString& filter)
    : nameFilters_(NameFiltersFromFilter(filter)) {}

std::optional<QString> TFileOpenDialog::Execute(QWidget* parent, const QString& folder) {
  QFileDialog dialog(parent, QFileDialog::tr("Open"), folder.isEmpty() ? directory_ : folder);
  // Qt's own dialog, whatever the desktop: a native one has no room for
  // the read-only box.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(nameFilters_);
  if (!nameFilters_.isEmpty()) dialog.selectNameFilter(nameFilters_.first());

  // The box is offered as the system's open dialog offers it; the file is
  // read, never written, whatever its state.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    grid->addWidget(new QCheckBox(QFileDialog::tr("Open as &read-only"), &dialog), grid->rowCount(),
                    0, 1, grid->columnCount());
  }

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString name = dialog.selectedFiles().constFirst();
  directory_ = QFileInfo(name).absolutePath();
  return name;
}

}  // namespace wordlist
