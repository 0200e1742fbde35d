// The dialog that asks where to save the words, as the main window sees
// it, so that a test can answer in place of a person.
#ifndef WORDLIST_SAVE_DIALOG_H_
#define WORDLIST_SAVE_DIALOG_H_

#include <QString>

#include <optional>

class QWidget;

namespace wordlist {

class TSaveDialog {
 public:
  virtual ~TSaveDialog() = default;

  // Asks over `parent` for the file to write, showing the folder and the
  // name of `proposed`: the chosen name with its full path, or nothing
  // when the dialog is cancelled.
  virtual std::optional<QString> Execute(QWidget* parent, const QString& proposed) = 0;
};

}  // namespace wordlist

#endif  // WORDLIST_SAVE_DIALOG_H_
