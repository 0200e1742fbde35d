// TForm1: the main window. It owns the parser, lets the user pick a text
// file or type a line of text, and lists the accepted words in order of
// appearance with their number and a progress gauge.
#ifndef WORDLIST_FORM1_H_
#define WORDLIST_FORM1_H_

#include <QWidget>

#include <lexmill/lexmill.h>

#include <chrono>
#include <cstddef>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;

namespace wordlist {

class TGauge;
class TListBox;
class TOpenDialog;
class TStrPCharForm;

class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  // The filter of the file-open dialog.
  static constexpr const char* kFileFilter = "Text Files|*.txt;*.lst;*.dat|All Files|*.*";
  // Words are listed with at most this many characters (bytes: the list
  // shows one character a byte).
  static constexpr std::size_t kListedLength = 20;

  // Creates the window with Parser configured as the word list configures
  // it (then AfterLoad), and Qt's file dialog as OpenDlg.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The text entry dialog that Button2 shows; without one, Button2 does
  // nothing. The dialog must outlive the window's use of it.
  void SetStrPCharForm(TStrPCharForm* form) { StrPCharForm = form; }
  // Puts `dialog` in place of the file-open dialog.
  void SetOpenDialog(std::unique_ptr<TOpenDialog> dialog);
  // The least time between two rounds of pending events while a listing
  // runs (16 ms unless set).
  void SetEventInterval(std::chrono::milliseconds interval) { eventInterval_ = interval; }

  // The parser, for loading a source that no button offers, such as a
  // stream, before ListWords.
  lexmill::TLexmill& parser() { return Parser; }

  // Fills WordList from Parser's current source, shows the count and the
  // final progress. Throws what Parser or WordList throw; redraw of the
  // list resumes however it ends.
  void ListWords();

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void FileBtnClick();
  void StrPCharBtnClick();

 private:
  QFrame* Panel1;
  QPushButton* Button1;
  QPushButton* Button2;
  QLabel* Label1;
  QLabel* NumWordsLabel;
  TGauge* Gauge1;
  TListBox* WordList;
  std::unique_ptr<TOpenDialog> OpenDlg;
  TStrPCharForm* StrPCharForm = nullptr;
  lexmill::TLexmill Parser;

  std::chrono::milliseconds eventInterval_{16};
  bool centred_ = false;
};

}  // namespace wordlist

#endif  // WORDLIST_FORM1_H_
