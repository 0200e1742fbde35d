// The file-open dialog on Qt's file dialog.
#ifndef WORDLIST_FILE_OPEN_DIALOG_H_
#define WORDLIST_FILE_OPEN_DIALOG_H_

#include <QString>
#include <QStringList>

#include "open_dialog.h"

namespace wordlist {

// Qt's name filters for a filter of the form "Text Files|*.txt;*.lst|All
// Files|*.*": description and pattern list alternate, patterns are
// separated by ';', and "*.*" (every file, also one without a dot) becomes
// "*". A description without a pattern list is left out.
QStringList NameFiltersFromFilter(const QString& filter);

class TFileOpenDialog final : public TOpenDialog {
 public:
  // `filter` in the form above; its first entry is preselected.
  explicit TFileOpenDialog(const QString& filter);

  // A typed name need not exist: it is returned and fails when opened.
  // Without a `folder`, the dialog starts in the folder of the last
  // choice.
  std::optional<QString> Execute(QWidget* parent, const QString& folder) override;

 private:
  QStringList nameFilters_;
  QString directory_;
};

}  // namespace wordlist

#endif  // WORDLIST_FILE_OPEN_DIALOG_H_
