// TSettingsDialog: the parser's published properties, for the listings to
// come: the three character lists, the shortest and longest word, and
// the common words, on or off, built in or from a file.
//
// A character list is shown and typed one character a byte (Latin-1), as
// the list shows words, so that "\xe9" is é and any byte can be named. OK
// keeps the dialog open, naming the setting, while a value is one the
// parser would read other than it says (Settings::Check).
#ifndef WORDLIST_SETTINGS_DIALOG_H_
#define WORDLIST_SETTINGS_DIALOG_H_

#include <QDialog>

#include "word_list_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace wordlist {

class TSettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit TSettingsDialog(QWidget* parent = nullptr);

  void SetSettings(const TWordListSettings& settings);
  // The settings as the dialog shows them; valid once it is accepted.
  const TWordListSettings& Settings() const { return settings_; }

  void accept() override;

 private:
  void ChooseCommonWords();
  void UseBuiltInWords();
  void ShowCommonWordsFile();

  QLineEdit* NormalEdit;
  QLineEdit* SignificantEdit;
  QLineEdit* InsignificantEdit;
  QSpinBox* MinLengthBox;
  QSpinBox* MaxLengthBox;
  QCheckBox* CommonWordsBox;
  QLineEdit* CommonWordsFile;
  QPushButton* BrowseBtn;
  QPushButton* BuiltInBtn;
  QLabel* ErrorLabel;

  TWordListSettings settings_;
};

}  // namespace wordlist

#endif  // WORDLIST_SETTINGS_DIALOG_H_
