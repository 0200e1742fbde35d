#include "file_save_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

#include "file_open_dialog.h"

namespace wordlist {

TFileSaveDialog::TFileSaveDialog(QString caption, const QString& filter)
    : caption_(std::move(caption)), nameFilters_(NameFiltersFromFilter(filter)) {}

std::optional<QString> TFileSaveDialog::Execute(QWidget* parent, const QString& proposed) {
  const QFileInfo place(proposed);
  QFileDialog dialog(parent, caption_, place.absolutePath());
  // Qt's own dialog, as the file-open dialog is, so that the two look and
  // behave alike whatever the desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(nameFilters_);
  if (!nameFilters_.isEmpty()) dialog.selectNameFilter(nameFilters_.first());
  dialog.selectFile(place.fileName());

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace wordlist
