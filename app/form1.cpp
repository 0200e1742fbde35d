#include "form1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <lexmill/wordlist_config.h>

#include <optional>
#include <string>

#include "error_report.h"
#include "file_open_dialog.h"
#include "file_save_dialog.h"
#include "gauge.h"
#include "list_box.h"
#include "save_words.h"
#include "strpchar.h"
#include "typed_text.h"

namespace wordlist {
namespace {

// Pending events are looked at after this many words, or sooner when the
// progress moves, and processed only once the event interval has passed:
// reading the clock after every word would cost more than the word.
constexpr unsigned kWordsPerCheck = 256;

// Takes the drag or drop `event` as a copy when it carries a local file,
// and returns the first such file; refuses it, so that the cursor shows
// that it cannot be dropped, when it carries none (a text, a web address)
// or cannot be copied. A move is never taken: the file manager would
// delete the file once it is dropped.
std::optional<QString> TakeDraggedFile(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data != nullptr && data->hasUrls() && (event->possibleActions() & Qt::CopyAction) != 0) {
    for (const QUrl& url : data->urls()) {
      if (!url.isLocalFile()) continue;
      event->setDropAction(Qt::CopyAction);
      event->accept();
      return url.toLocalFile();
    }
  }
  event->ignore();
  return std::nullopt;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      OpenDlg(std::make_unique<TFileOpenDialog>(QString::fromLatin1(kFileFilter))),
      SaveDlg(std::make_unique<TFileSaveDialog>(tr("Save Words As"),
                                                QString::fromLatin1(kSaveFilter))) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(tr("Form1"));
  // The client area of the stored 527 x 365 window: the panel's width, and
  // the panel and the list one above the other.
  resize(519, 338);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setFixedHeight(34);

  Button1 = new QPushButton(tr("Parse a File"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(8, 4, 94, 25);

  Button2 = new QPushButton(tr("String/PChar"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(108, 4, 95, 25);

  Label1 = new QLabel(tr("Total Words:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(231, 9, 83, 16);

  NumWordsLabel = new QLabel(Panel1);
  NumWordsLabel->setObjectName(QStringLiteral("NumWordsLabel"));
  NumWordsLabel->move(319, 9);
  NumWordsLabel->setFixedSize(68, 16);
  NumWordsLabel->setAutoFillBackground(true);
  NumWordsLabel->setBackgroundRole(QPalette::Highlight);
  NumWordsLabel->setForegroundRole(QPalette::HighlightedText);

  Gauge1 = new TGauge(Panel1);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setGeometry(401, 8, 112, 18);

  WordList = new TListBox(this);
  WordList->setObjectName(QStringLiteral("WordList"));
  WordList->SetItemHeight(16);

  CopyAction = new QAction(tr("Copy"), WordList);
  CopyAction->setObjectName(QStringLiteral("CopyAction"));
  CopyAction->setShortcut(QKeySequence::Copy);
  // Ctrl+C belongs to the list; Ctrl+S saves from anywhere in the window.
  CopyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  CopyAllAction = new QAction(tr("Copy All"), WordList);
  CopyAllAction->setObjectName(QStringLiteral("CopyAllAction"));
  SaveWordsAction = new QAction(tr("Save Words As..."), WordList);
  SaveWordsAction->setObjectName(QStringLiteral("SaveWordsAction"));
  SaveWordsAction->setShortcut(QKeySequence::Save);
  SaveWordsAction->setShortcutContext(Qt::WindowShortcut);
  WordList->addActions({CopyAction, CopyAllAction, SaveWordsAction});
  WordList->setContextMenuPolicy(Qt::ActionsContextMenu);

  // The panel keeps to the top and the list takes the rest, however the
  // window is sized.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(WordList, 1);

  setTabOrder(WordList, Button1);
  setTabOrder(Button1, Button2);
  // Enter presses the button that has the focus, as Space does; Qt does so
  // by itself only in a dialog.
  Button1->setAutoDefault(true);
  Button2->setAutoDefault(true);
  WordList->setFocus();

  connect(Button1, &QPushButton::clicked, this, &TForm1::FileBtnClick);
  connect(Button2, &QPushButton::clicked, this, &TForm1::StrPCharBtnClick);
  connect(CopyAction, &QAction::triggered, this, &TForm1::CopyWord);
  connect(CopyAllAction, &QAction::triggered, this, &TForm1::CopyAllWords);
  connect(SaveWordsAction, &QAction::triggered, this, &TForm1::SaveWordsAs);

  // The list takes no drops of its own, so that a file dropped on it
  // reaches the window.
  setAcceptDrops(true);

  lexmill::ApplyWordListConfig(Parser);
  Parser.AfterLoad();
}

TForm1::~TForm1() = default;

void TForm1::SetOpenDialog(std::unique_ptr<TOpenDialog> dialog) {
  OpenDlg = std::move(dialog);
}

void TForm1::SetSaveDialog(std::unique_ptr<TSaveDialog> dialog) {
  SaveDlg = std::move(dialog);
}

void TForm1::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    const QRect area = screen()->availableGeometry();
    move(area.center() - rect().center());
  }
  QWidget::showEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  TakeDraggedFile(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  TakeDraggedFile(event);
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<QString> name = TakeDraggedFile(event);
  if (!name) return;
  // Listed once the drop is over: the file manager waits for its end,
  // which a long listing or an error's message box would hold up.
  QTimer::singleShot(0, this, [this, file = *name] { ListFile(file); });
}

void TForm1::FileBtnClick() {
  std::optional<QString> name;
  Guarded([this, &name] { name = OpenDlg->Execute(this); });
  if (name) ListFile(*name);
}

void TForm1::ListFile(const QString& name) {
  Guarded([this, &name] {
    setWindowTitle(tr("Parsing %1").arg(name));
    listedFile_ = name;
    WordList->Clear();
    Parser.SetFileToParse(QFile::encodeName(name).toStdString());
    ListWords();
  });
}

void TForm1::StrPCharBtnClick() {
  Guarded([this] {
    if (StrPCharForm == nullptr || StrPCharForm->exec() != QDialog::Accepted) return;
    const std::string text = TypedTextBytes(StrPCharForm->Text());
    listedFile_.clear();
    if (StrPCharForm->AsString()) {
      Parser.LoadString(lexmill::ShortString(text));
    } else {
      // The parser copies the text into its own buffer; the std::string is
      // the NUL-terminated copy handed over.
      Parser.LoadPChar(text.c_str());
    }
    ListWords();
  });
}

void TForm1::ListWords() {
  WordList->Clear();
  {
    const TListBox::UpdateLock suspended(*WordList);
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    unsigned words = 0;
    int lastPercent = Gauge1->Progress();
    for (;;) {
      // Each word is built where it is used and cut by its view: copying
      // a short string would move all its 256 bytes, once per word.
      const lexmill::ShortString word = Parser.NextWord();
      if (word.empty()) break;
      WordList->Add(word.view().substr(0, kListedLength));
      const int percent = Parser.PercentDone();
      Gauge1->SetProgress(percent);
      // A click taken here may start another listing, which runs to its
      // end inside; this one then finds the source exhausted and stops.
      const bool check = (++words % kWordsPerCheck) == 0 || percent != lastPercent;
      lastPercent = percent;
      if (check && std::chrono::milliseconds(sinceEvents.elapsed()) >= eventInterval_) {
        QCoreApplication::processEvents();
        sinceEvents.restart();
      }
    }
  }
  NumWordsLabel->setText(QString::number(WordList->Count()));
  Gauge1->SetProgress(Parser.PercentDone());
}

void TForm1::CopyWord() {
  const QModelIndexList selected = WordList->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  QGuiApplication::clipboard()->setText(selected.constFirst().data().toString());
}

void TForm1::CopyAllWords() {
  Guarded([this] {
    // As the list shows them, one character a byte, so that every byte
    // comes through whatever the text's code page.
    QGuiApplication::clipboard()->setText(
        QString::fromLatin1(WordList->Lines(0, WordList->Count())));
  });
}

void TForm1::SaveWordsAs() {
  Guarded([this] {
    const std::optional<QString> name = SaveDlg->Execute(this, ProposedSaveName());
    if (!name) return;
    saveFolder_ = QFileInfo(*name).absolutePath();
    SaveWords(*WordList, *name);
  });
}

QString TForm1::ProposedSaveName() const {
  if (listedFile_.isEmpty()) {
    const QString name = QStringLiteral("words.txt");
    return saveFolder_.isEmpty() ? name : QDir(saveFolder_).filePath(name);
  }
  const QFileInfo listed(listedFile_);
  QString name = listed.fileName();
  // A leading dot starts a hidden file's name, not its extension.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) name.truncate(dot);
  name += QLatin1String(kSavedSuffix);
  return QDir(saveFolder_.isEmpty() ? listed.absolutePath() : saveFolder_).filePath(name);
}

}  // namespace wordlist
