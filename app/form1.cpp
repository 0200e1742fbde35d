#include "form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <lexmill/wordlist_config.h>

#include <string>

#include "error_report.h"
#include "file_open_dialog.h"
#include "gauge.h"
#include "list_box.h"
#include "strpchar.h"
#include "typed_text.h"

namespace wordlist {
namespace {

// Pending events are looked at after this many words, or sooner when the
// progress moves, and processed only once the event interval has passed:
// reading the clock after every word would cost more than the word.
constexpr unsigned kWordsPerCheck = 256;

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      OpenDlg(std::make_unique<TFileOpenDialog>(QString::fromLatin1(kFileFilter))) {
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

  lexmill::ApplyWordListConfig(Parser);
  Parser.AfterLoad();
}

TForm1::~TForm1() = default;

void TForm1::SetOpenDialog(std::unique_ptr<TOpenDialog> dialog) {
  OpenDlg = std::move(dialog);
}

void TForm1::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    const QRect area = screen()->availableGeometry();
    move(area.center() - rect().center());
  }
  QWidget::showEvent(event);
}

void TForm1::FileBtnClick() {
  Guarded([this] {
    const std::optional<QString> name = OpenDlg->Execute(this);
    if (!name) return;
    setWindowTitle(tr("Parsing %1").arg(*name));
    WordList->Clear();
    Parser.SetFileToParse(QFile::encodeName(*name).toStdString());
    ListWords();
  });
}

void TForm1::StrPCharBtnClick() {
  Guarded([this] {
    if (StrPCharForm == nullptr || StrPCharForm->exec() != QDialog::Accepted) return;
    const std::string text = TypedTextBytes(StrPCharForm->Text());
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

}  // namespace wordlist
