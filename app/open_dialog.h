// The file-open dialog as the main window sees it, so that a test can
// answer in place of a person.
#ifndef WORDLIST_OPEN_DIALOG_H_
#define WORDLIST_OPEN_DIALOG_H_

#include <QString>

#include <optional>

class QWidget;

namespace wordlist {

class TOpenDialog {
 public:
  virtual ~TOpenDialog() = default;

  // Asks for a file over `parent`, starting in `folder` (the listed
  // file's; empty: the folder of the last choice): the chosen name with
  // its full path, or nothing when the dialog is cancelled.
  virtual std::optional<QString> Execute(QWidget* parent, const QString& folder) = 0;
};

}  // namespace wordlist

#endif  // WORDLIST_OPEN_DIALOG_H_
