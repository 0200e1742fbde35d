// TSettingsDialog: the parser's published properties, for the listings to
// come: how the text is read (bytes, or UTF-8 with or without its
// diacritics), the three character lists, the shortest and longest word,
// and the common words, on or off, built in or from a file.
//
// In the byte mode a character list is shown and typed one character a
// byte (Latin-1), as the list shows words, so that any byte can be named
// (é is 0xE9); in the UTF-8 mode it holds characters, their ranges and
// general categories (\p{L}). OK keeps the dialog open, naming the
// setting, while a value is one the parser would read other than it says
// (Settings::Check).
#ifndef WORDLIST_SETTINGS_DIALOG_H_
#define WORDLIST_SETTINGS_DIALOG_H_

#include <QDialog>

#include "word_list_settings.h"
#include "word_text.h"

class QCheckBox;
class QComboBox;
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

  // How the lists' text is bytes, for the encoding chosen.
  TWordEncoding ListEncoding() const;

  QComboBox* EncodingBox;
  QCheckBox* DiacriticsBox;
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
