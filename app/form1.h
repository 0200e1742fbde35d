// TForm1: the main window. It lets the user pick a text file or type a
// line of text, and lists the accepted words in order of appearance with
// their number and a progress gauge. A file also comes from the command
// line or dropped on the window; the list's context menu copies the words
// or saves them to a file.
//
// The words are read on a worker thread (TWorker, RunListing) and come to
// the window in batches, so that the window paints and answers whatever
// the source does: a FIFO that nobody writes to, an endless device, a
// slow disk. A listing stops at Cancel or Escape, and when another source
// is chosen or the window closes.
#ifndef WORDLIST_FORM1_H_
#define WORDLIST_FORM1_H_

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "concordance.h"
#include "listing.h"
#include "source.h"
#include "word_list_settings.h"
#include "word_text.h"

class QAction;
class QComboBox;
class QModelIndex;
class QSettings;
class QSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace wordlist {

class TConcordanceModel;
class TDispersionPlot;
class TFrequencyModel;
class TGauge;
class TLinesModel;
class TListBox;
class TOpenDialog;
class TPatternFolding;
class TRowView;
class TSaveDialog;
class TStrPCharForm;
class TWorker;

// Words a full list refused, and how often.
using TRefusedWords = std::map<std::string, std::uint64_t, std::less<>>;

class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  // The filter of the file-open dialog.
  static constexpr const char* kFileFilter = "Text Files|*.txt;*.lst;*.dat|All Files|*.*";
  // The filter of the dialog that saves the words, and what the name it
  // proposes ends in.
  static constexpr const char* kSaveFilter = "Text Files|*.txt|All Files|*.*";
  static constexpr const char* kSavedSuffix = ".words.txt";
  // How often the list, the count and the gauge catch up while a listing
  // runs.
  static constexpr int kRefreshMs = 50;

  // Creates the window, with Qt's file dialogs as OpenDlg and SaveDlg.
  explicit TForm1(QWidget* parent = nullptr);
  // Stops the listing under way.
  ~TForm1() override;

  // The text entry dialog that Button2 shows; without one, Button2 does
  // nothing. The dialog must outlive the window's use of it.
  void SetStrPCharForm(TStrPCharForm* form) { StrPCharForm = form; }
  // Puts `dialog` in place of the file-open dialog.
  void SetOpenDialog(std::unique_ptr<TOpenDialog> dialog);
  // Puts `dialog` in place of the dialog that asks where to save the words.
  void SetSaveDialog(std::unique_ptr<TSaveDialog> dialog);
  // The settings of the listings from the next one on; by default the
  // word list's own configuration.
  void SetSettings(const TWordListSettings& settings);
  const TWordListSettings& Settings() const { return settings_; }
  // How words are shown and how the filter's text is looked for among
  // them: one Latin-1 character a byte (the default), or as UTF-8 text,
  // for a parser whose words are UTF-8. The settings set it for the words
  // their listings give, from the next one on.
  void SetWordEncoding(TWordEncoding encoding);
  // Where the settings are kept: loaded from it now, saved to it whenever
  // the settings dialog changes them. None by default.
  void SetSettingsStore(QSettings* store);
  // Sets up the parser of each listing from the next one on, in place of
  // the settings: for a set-up that the settings do not offer.
  void SetConfigure(TConfigure configure);

  // Lists `source`: empties the list and reads it on the worker thread,
  // stopping the listing under way. Returns at once; listingFinished()
  // tells the end.
  void List(TSource source);
  // Lists the file `name` (the bytes the system names it by) as if it had
  // been chosen in the file dialog. For the file of the command line and
  // the file dropped on the window.
  void ListFile(const QByteArray& name);
  // Stops the listing under way, keeping the words listed so far.
  void CancelListing();
  // Shows the concordance of `word` (its bytes) in the listed source, in
  // the Concordance view; found on a worker thread, told by
  // concordanceFound().
  void ShowConcordance(const std::string& word);
  bool Listing() const { return mailbox_ != nullptr; }

 signals:
  // A listing has ended, its words, count, gauge and caption shown, its
  // error reported.
  void listingFinished(wordlist::TListingEnd::State state);
  // A concordance asked for has been found, or could not be.
  void concordanceFound();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void FileBtnClick();
  void StrPCharBtnClick();
  void CopyWord();
  void CopyAllWords();
  void SaveWordsAs();
  void SettingsBtnClick();

 private:
  // The batches waiting in `mailbox`, if it is the listing's.
  void TakeWords(const TListingMailbox* which);
  // Keeps the words of `words` after its first `listed`, which the list
  // had no room for, to take out of the job's counts; false when memory
  // ran out.
  bool TakeRefused(const TWordBatch& words, std::size_t listed);
  // Puts the rows taken so far on the screen, with the count and gauge.
  void Refresh();
  void EndListing(const TListingEnd& end);
  void ShowCount();
  void ShowFrequencySummary();
  void ShowCaption(const QString& state);
  void ApplyFilter();
  // The concordance of the word at `index` of the view that sent it.
  void ConcordanceOf(const QModelIndex& index);
  void TakeOccurrences(std::uint64_t request, const std::shared_ptr<TOccurrences>& found);

  // What the concordance view says before a word is chosen.
  QString ConcordanceHint() const;
  // The view shown and its model.
  TRowView* CurrentView() const;
  TLinesModel* CurrentLines() const;
  // Whether what Copy All or Save is about to take may be taken: yes when
  // no listing runs; otherwise the user is asked, and may have it wait for
  // the end, in which case `action` is run then.
  bool MayTakeListed(const QString& what, const std::function<void()>& action);

  // Where the save dialog starts: the listed file's name with kSavedSuffix
  // in place of its extension (words.txt for a typed text), in the folder
  // last chosen in the dialog or, before that, the listed file's folder.
  QString ProposedSaveName() const;

  QFrame* Panel1;
  QPushButton* Button1;
  QPushButton* Button2;
  QLabel* Label1;
  QLabel* NumWordsLabel;
  TGauge* Gauge1;
  QWidget* FilterPanel;
  QLineEdit* FilterEdit;
  QComboBox* FilterMatch;
  QPushButton* SettingsBtn;
  QPushButton* CancelBtn;
  QTabWidget* Views;
  TListBox* WordList;
  QLabel* FrequencySummary;
  TRowView* FrequencyView;
  TFrequencyModel* Frequencies;
  QLabel* ConcordanceSummary;
  QSpinBox* ContextWidth;
  TDispersionPlot* DispersionPlot;
  TRowView* ConcordanceView;
  TConcordanceModel* Concordance;
  QAction* CopyAction;
  QAction* CopyAllAction;
  QAction* SaveWordsAction;
  QAction* CancelAction;
  std::unique_ptr<TOpenDialog> OpenDlg;
  std::unique_ptr<TSaveDialog> SaveDlg;
  TStrPCharForm* StrPCharForm = nullptr;

  TWordListSettings settings_;
  QSettings* store_ = nullptr;
  TConfigure configure_;
  TConfigure listedConfigure_;                // the set-up the listed words were read with
  bool listedStrips_ = false;                 // whether they were stripped of their diacritics
  std::unique_ptr<TPatternFolding> folding_;  // of the filter's pattern, made when first needed
  std::unique_ptr<TWorker> worker_;
  std::unique_ptr<TWorker> concordanceWorker_;
  std::uint64_t concordanceRequest_ = 0;      // the one whose answer is awaited
  std::shared_ptr<TListingMailbox> mailbox_;  // the listing under way, or none
  // A listing the window ended before its job did: its end still brings
  // the counts of the words it listed.
  std::shared_ptr<TListingMailbox> counting_;
  TRefusedWords refused_;  // the words it counted that the list refused
  QTimer refresh_;
  std::function<void()> afterListing_;                   // what waits for the listing's end
  TWordEncoding encoding_ = TWordEncoding::kLatin1;      // of the words listed
  TWordEncoding nextEncoding_ = TWordEncoding::kLatin1;  // of the next listing's

  bool centred_ = false;
  std::optional<TSource> listed_;  // the source whose words are listed
  QString saveFolder_;             // the folder last chosen in the save dialog
};

}  // namespace wordlist

#endif  // WORDLIST_FORM1_H_
