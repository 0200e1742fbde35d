// The dialog that asks where to save the words, on Qt's file dialog.
#ifndef WORDLIST_FILE_SAVE_DIALOG_H_
#define WORDLIST_FILE_SAVE_DIALOG_H_

#include <QString>
#include <QStringList>

#include "save_dialog.h"

namespace wordlist {

class TFileSaveDialog final : public TSaveDialog {
 public:
  // `caption` for the dialog's title; `filter` in the form of the
  // file-open dialog's ("Text Files|*.txt|All Files|*.*"), its first entry
  // preselected.
  TFileSaveDialog(QString caption, const QString& filter);

  // Asks before it returns the name of a file that exists already.
  std::optional<QString> Execute(QWidget* parent, const QString& proposed) override;

 private:
  QString caption_;
  QStringList nameFilters_;
};

}  // namespace wordlist

#endif  // WORDLIST_FILE_SAVE_DIALOG_H_
