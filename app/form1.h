// TForm1: the main window. It owns the parser, lets the user pick a text
// file or type a line of text, and lists the accepted words in order of
// appearance with their number and a progress gauge. A file also comes
// from the command line or dropped on the window; the list's context menu
// copies the words or saves them to a file.
#ifndef WORDLIST_FORM1_H_
#define WORDLIST_FORM1_H_

#include <QWidget>

#include <lexmill/lexmill.h>

#include <chrono>
#include <cstddef>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QPushButton;

namespace wordlist {

class TGauge;
class TListBox;
class TOpenDialog;
class TSaveDialog;
class TStrPCharForm;

class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  // The filter of the file-open dialog.
  static constexpr const char* kFileFilter = "Text Files|*.txt;*.lst;*.dat|All Files|*.*";
  // The filter of the dialog that saves the words, and what the name it
  // proposes ends in.
  static constexpr const char* kSaveFilter = "Text Files|*.txt|All Files|*.*";
  static constexpr const char* kSavedSuffix = ".words.txt";
  // Words are listed with at most this many characters (bytes: the list
  // shows one character a byte).
  static constexpr std::size_t kListedLength = 20;

  // Creates the window with Parser configured as the word list configures
  // it (then AfterLoad), and Qt's file dialogs as OpenDlg and SaveDlg.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The text entry dialog that Button2 shows; without one, Button2 does
  // nothing. The dialog must outlive the window's use of it.
  void SetStrPCharForm(TStrPCharForm* form) { StrPCharForm = form; }
  // Puts `dialog` in place of the file-open dialog.
  void SetOpenDialog(std::unique_ptr<TOpenDialog> dialog);
  // Puts `dialog` in place of the dialog that asks where to save the words.
  void SetSaveDialog(std::unique_ptr<TSaveDialog> dialog);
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

  // Lists the file `name` as if it had been chosen in the file dialog: the
  // caption names it, and an error is reported as the button's are. For
  // the file of the command line and the file dropped on the window.
  void ListFile(const QString& name);

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void FileBtnClick();
  void StrPCharBtnClick();
  void CopyWord();
  void CopyAllWords();
  void SaveWordsAs();

 private:
  QFrame* Panel1;
  QPushButton* Button1;
  QPushButton* Button2;
  QLabel* Label1;
  QLabel* NumWordsLabel;
  TGauge* Gauge1;
  TListBox* WordList;
  QAction* CopyAction;
  QAction* CopyAllAction;
  QAction* SaveWordsAction;
  std::unique_ptr<TOpenDialog> OpenDlg;
  std::unique_ptr<TSaveDialog> SaveDlg;
  TStrPCharForm* StrPCharForm = nullptr;
  lexmill::TLexmill Parser;

  // Where the save dialog starts: the listed file's name with kSavedSuffix
  // in place of its extension (words.txt for a typed text), in the folder
  // last chosen in the dialog or, before that, the listed file's folder.
  QString ProposedSaveName() const;

  std::chrono::milliseconds eventInterval_{16};
  bool centred_ = false;
  QString listedFile_;  // the file whose words are listed; empty for a typed text
  QString saveFolder_;  // the folder last chosen in the save dialog
};

}  // namespace wordlist

#endif  // WORDLIST_FORM1_H_
