// TStrPCharForm: the dialog in which a line of text is typed for parsing,
// as a short string or as a NUL-terminated text.
//
// One instance lives as long as the program, hidden between showings, so
// that the text and the choice of the radio buttons carry over from one
// showing to the next. Cancel, Escape and closing the window end it with
// the cancel result.
#ifndef WORDLIST_STRPCHAR_H_
#define WORDLIST_STRPCHAR_H_

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace wordlist {

class TStrPCharForm final : public QDialog {
  Q_OBJECT

 public:
  explicit TStrPCharForm(QWidget* parent = nullptr);

  // ParseString's text, as typed.
  QString Text() const;
  // Whether the text goes to the parser as a short string (StringRBtn)
  // rather than as a NUL-terminated text (RadioButton1).
  bool AsString() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* Label1;
  QLineEdit* ParseString;
  QGroupBox* GroupBox1;
  QRadioButton* StringRBtn;
  QRadioButton* RadioButton1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
};

}  // namespace wordlist

#endif  // WORDLIST_STRPCHAR_H_
