/*
 * Runs the main window: it builds the controls, lists a source's words through a worker thread and
 * shows them with their counts and concordance. List() starts a job that posts into a mailbox; its
 * notices come back as queued calls to TakeWords(), which fills the list, and EndListing() undoes
 * what List() set up. mailbox_ stands for the running listing, counting_ for one that has ended in
 * the window while its word counts are still on the way. Late notices are known by their mailbox
 * pointer, late search results by their request number, and both are passed over.
 */
#include "form1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <lexmill/settings.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispersion_plot.h"
#include "error_report.h"
#include "errors.h"
#include "file_names.h"
#include "file_open_dialog.h"
#include "file_save_dialog.h"
#include "frequency_model.h"
#include "gauge.h"
#include "list_box.h"
#include "save_words.h"
#include "settings_dialog.h"
#include "strpchar.h"
#include "typed_text.h"
#include "word_filter.h"
#include "worker.h"

namespace wordlist {
namespace {

// Takes the drag or drop `event` as a copy when it carries a local file,
// and returns the first such file; refuses it, so that the cursor shows
// that it cannot be dropped, when it carries none (a text, a web address)
// or cannot be copied. A move is never taken: the file manager would
// delete the file once it is dropped.
std::optional<QByteArray> TakeDraggedFile(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data != nullptr && data->hasUrls() && (event->possibleActions() & Qt::CopyAction) != 0) {
    for (const QUrl& url : data->urls()) {
      const std::optional<QByteArray> name = LocalFileBytes(url);
      if (!name) continue;
      event->setDropAction(Qt::CopyAction);
      event->accept();
      return name;
    }
  }
  event->ignore();
  return std::nullopt;
}

// Holds its own copy of the settings, so a listing under way, or a later concordance of it, keeps
// the parser set up as it was whatever happens to settings_ afterwards.
TConfigure ConfigureWith(const lexmill::Settings& settings) {
  return [settings](lexmill::TLexmill& parser) { settings.ApplyTo(parser); };
}

// `counts` less the words of `refused`, each as often as it was refused,
// in the counts' order: most frequent first, equal counts in byte order.
// None for none, or when there is no memory to make them.
std::shared_ptr<const TFrequencyList> WithoutRefused(
    const std::shared_ptr<const TFrequencyList>& counts, const TRefusedWords& refused) {
  // With nothing refused the shared list itself goes back, neither copied nor sorted again.
  if (!counts || refused.empty()) return counts;
  try {
    std::vector<std::pair<std::uint64_t, std::string_view>> kept;
    for (int i = 0; i < counts->words.Count(); ++i) {
      const std::string_view word = counts->words.Item(i);
      std::uint64_t count = counts->counts[static_cast<std::size_t>(i)];
      // The subtraction is unsigned, so a word must not have been refused more often than it was
      // counted. A word counted 5 times and refused twice stays with 3; one counted twice and
      // refused twice comes to 0 and is left out.
      if (const auto found = refused.find(word); found != refused.end()) count -= found->second;
      if (count != 0) kept.emplace_back(count, word);
    }
    // Taking words out can upset the order: with counts of 5 and 4, refusing two of the first
    // leaves 3, which now belongs below the 4.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // The total is summed anew from what is kept, so that it agrees with the counts beside it.
    auto listed = std::make_shared<TFrequencyList>();
    listed->counts.reserve(kept.size());
    for (const auto& [count, word] : kept) {
      listed->words.Append(word);
      listed->counts.push_back(count);
      listed->total += count;
    }
    return listed;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// Builds the controls first and connects them last. configure_ is made from settings_, so
// settings_ has to be declared ahead of it in the class.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      OpenDlg(std::make_unique<TFileOpenDialog>(QString::fromLatin1(kFileFilter))),
      SaveDlg(
          std::make_unique<TFileSaveDialog>(tr("Save Words As"), QString::fromLatin1(kSaveFilter))),
      configure_(ConfigureWith(settings_.parser)),
      worker_(std::make_unique<TWorker>()),
      concordanceWorker_(std::make_unique<TWorker>()) {
  setObjectName(QStringLiteral("Form1"));
  ShowCaption(QString());

  // The panel of the stored layout: its controls keep their places, and
  // the count and the gauge stay in sight however narrow the window.
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setFixedHeight(34);

  Button1 = new QPushButton(tr("Parse a File"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setFixedSize(94, 25);

  Button2 = new QPushButton(tr("String/PChar"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setFixedSize(95, 25);

  Label1 = new QLabel(tr("Total Words:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFixedSize(83, 16);

  NumWordsLabel = new QLabel(Panel1);
  NumWordsLabel->setObjectName(QStringLiteral("NumWordsLabel"));
  // Room for twelve digits, at least the stored 68 pixels.
  NumWordsLabel->setMinimumSize(
      std::max(68,
               NumWordsLabel->fontMetrics().horizontalAdvance(QString(12, QLatin1Char('0'))) + 4),
      16);
  NumWordsLabel->setMaximumHeight(16);
  NumWordsLabel->setAutoFillBackground(true);
  NumWordsLabel->setBackgroundRole(QPalette::Highlight);
  NumWordsLabel->setForegroundRole(QPalette::HighlightedText);

  Gauge1 = new TGauge(Panel1);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setFixedSize(112, 18);

  auto* panel = new QHBoxLayout(Panel1);
  // The frame's width already lies outside the layout, so it is taken off the margins: with a
  // frame of 1, a margin of 7 puts the first button 8 pixels from the panel's edge.
  const int frame = Panel1->frameWidth();
  panel->setContentsMargins(8 - frame, 0, 6 - frame, 0);
  panel->setSpacing(0);
  panel->addWidget(Button1, 0, Qt::AlignVCenter);
  panel->addSpacing(6);
  panel->addWidget(Button2, 0, Qt::AlignVCenter);
  panel->addSpacing(28);
  panel->addWidget(Label1, 0, Qt::AlignVCenter);
  panel->addSpacing(5);
  panel->addWidget(NumWordsLabel, 0, Qt::AlignVCenter);
  panel->addStretch(1);
  panel->addSpacing(14);
  panel->addWidget(Gauge1, 0, Qt::AlignVCenter);

  // The filter over the views, and the control that stops a listing.
  FilterPanel = new QWidget(this);
  FilterPanel->setObjectName(QStringLiteral("FilterPanel"));
  auto* filterLabel = new QLabel(tr("F&ilter:"), FilterPanel);
  FilterEdit = new QLineEdit(FilterPanel);
  FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
  FilterEdit->setPlaceholderText(tr("Words that contain..."));
  FilterEdit->setClearButtonEnabled(true);
  filterLabel->setBuddy(FilterEdit);
  FilterMatch = new QComboBox(FilterPanel);
  FilterMatch->setObjectName(QStringLiteral("FilterMatch"));
  // Each entry carries its match kind as item data, which ApplyFilter() reads back; the texts and
  // their order can change without touching the filter.
  FilterMatch->addItem(tr("Contains"), TWordFilter::kContains);
  FilterMatch->addItem(tr("Starts with"), TWordFilter::kStartsWith);
  FilterMatch->addItem(tr("Wildcard (* ?)"), TWordFilter::kWildcard);
  SettingsBtn = new QPushButton(tr("S&ettings..."), FilterPanel);
  SettingsBtn->setObjectName(QStringLiteral("SettingsBtn"));
  CancelBtn = new QPushButton(tr("Cancel"), FilterPanel);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setEnabled(false);
  CancelBtn->setToolTip(tr("Stops the listing, keeping the words listed so far (Esc)"));
  auto* filterRow = new QHBoxLayout(FilterPanel);
  filterRow->setContentsMargins(8, 4, 6, 4);
  filterRow->addWidget(filterLabel);
  filterRow->addWidget(FilterEdit, 1);
  filterRow->addWidget(FilterMatch);
  filterRow->addSpacing(14);
  filterRow->addWidget(SettingsBtn);
  filterRow->addWidget(CancelBtn);

  Views = new QTabWidget(this);
  Views->setObjectName(QStringLiteral("Views"));
  Views->setDocumentMode(true);

  // The word list is itself the page of its tab, while the other two views sit inside a page
  // widget. CurrentView() handles both shapes.
  WordList = new TListBox(Views);
  WordList->setObjectName(QStringLiteral("WordList"));
  WordList->SetItemHeight(16);
  Views->addTab(WordList, tr("&Words"));

  auto* frequencyTab = new QWidget(Views);
  frequencyTab->setObjectName(QStringLiteral("FrequencyTab"));
  FrequencySummary = new QLabel(frequencyTab);
  FrequencySummary->setObjectName(QStringLiteral("FrequencySummary"));
  FrequencySummary->setContentsMargins(8, 2, 8, 2);
  FrequencySummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FrequencyView = new TRowView(frequencyTab);
  FrequencyView->setObjectName(QStringLiteral("FrequencyView"));
  FrequencyView->SetItemHeight(16);
  Frequencies = new TFrequencyModel(FrequencyView);
  FrequencyView->setModel(Frequencies);
  FrequencyView->SetHeaderShown(true);
  FrequencyView->Header()->resizeSection(TFrequencyModel::kCount, 96);
  FrequencyView->Header()->resizeSection(TFrequencyModel::kShare, 72);
  FrequencyView->Header()->setSortIndicator(TFrequencyModel::kCount, Qt::DescendingOrder);
  auto* frequencyLayout = new QVBoxLayout(frequencyTab);
  frequencyLayout->setContentsMargins(0, 0, 0, 0);
  frequencyLayout->setSpacing(0);
  frequencyLayout->addWidget(FrequencySummary);
  frequencyLayout->addWidget(FrequencyView, 1);
  frequencyTab->setFocusProxy(FrequencyView);
  Views->addTab(frequencyTab, tr("&Frequencies"));

  auto* concordanceTab = new QWidget(Views);
  // ShowConcordance() finds the page by this object name when it brings the tab to the front, so
  // the two must stay the same.
  concordanceTab->setObjectName(QStringLiteral("ConcordanceTab"));
  ConcordanceSummary = new QLabel(ConcordanceHint(), concordanceTab);
  ConcordanceSummary->setObjectName(QStringLiteral("ConcordanceSummary"));
  // A long word's summary is cut at the window's edge, not a limit to its
  // width.
  ConcordanceSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* contextLabel = new QLabel(tr("Con&text:"), concordanceTab);
  ContextWidth = new QSpinBox(concordanceTab);
  ContextWidth->setObjectName(QStringLiteral("ContextWidth"));
  ContextWidth->setRange(5, 500);
  ContextWidth->setValue(40);
  ContextWidth->setSuffix(tr(" characters"));
  contextLabel->setBuddy(ContextWidth);
  DispersionPlot = new TDispersionPlot(concordanceTab);
  DispersionPlot->setObjectName(QStringLiteral("DispersionPlot"));
  ConcordanceView = new TRowView(concordanceTab);
  ConcordanceView->setObjectName(QStringLiteral("ConcordanceView"));
  ConcordanceView->SetItemHeight(16);
  Concordance = new TConcordanceModel(ConcordanceView);
  ConcordanceView->setModel(Concordance);
  ConcordanceView->SetHeaderShown(true);
  ConcordanceView->Header()->setSortIndicatorShown(false);
  ConcordanceView->Header()->setSectionsClickable(false);
  ConcordanceView->Header()->resizeSection(TConcordanceModel::kOffset, 80);
  ConcordanceView->Header()->resizeSection(TConcordanceModel::kLeft, 200);
  ConcordanceView->Header()->resizeSection(TConcordanceModel::kWord, 100);
  auto* concordanceTop = new QHBoxLayout;
  concordanceTop->setContentsMargins(8, 2, 8, 2);
  concordanceTop->addWidget(ConcordanceSummary, 1);
  concordanceTop->addWidget(contextLabel);
  concordanceTop->addWidget(ContextWidth);
  auto* concordanceLayout = new QVBoxLayout(concordanceTab);
  concordanceLayout->setContentsMargins(0, 0, 0, 0);
  concordanceLayout->setSpacing(0);
  concordanceLayout->addLayout(concordanceTop);
  concordanceLayout->addWidget(DispersionPlot);
  concordanceLayout->addWidget(ConcordanceView, 1);
  concordanceTab->setFocusProxy(ConcordanceView);
  Views->addTab(concordanceTab, tr("C&oncordance"));

  CopyAction = new QAction(tr("Copy"), this);
  CopyAction->setObjectName(QStringLiteral("CopyAction"));
  CopyAction->setShortcut(QKeySequence::Copy);
  // Ctrl+C belongs to the views; Ctrl+S saves from anywhere in the window.
  CopyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  CopyAllAction = new QAction(tr("Copy All"), this);
  CopyAllAction->setObjectName(QStringLiteral("CopyAllAction"));
  SaveWordsAction = new QAction(tr("Save Words As..."), this);
  SaveWordsAction->setObjectName(QStringLiteral("SaveWordsAction"));
  SaveWordsAction->setShortcut(QKeySequence::Save);
  SaveWordsAction->setShortcutContext(Qt::WindowShortcut);
  // The three views share one set of actions; the slots ask CurrentView() or CurrentLines() which
  // view is meant. The cast gives the braced list a single element type.
  for (TRowView* view : {static_cast<TRowView*>(WordList), FrequencyView, ConcordanceView}) {
    view->addActions({CopyAction, CopyAllAction, SaveWordsAction});
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
  }
  CancelAction = new QAction(tr("Cancel"), this);
  CancelAction->setObjectName(QStringLiteral("CancelAction"));
  CancelAction->setShortcut(QKeySequence::Cancel);
  CancelAction->setShortcutContext(Qt::WindowShortcut);
  // Enabled only while a listing runs, together with CancelBtn, so that Esc is not taken by this
  // shortcut when there is nothing to stop.
  CancelAction->setEnabled(false);
  addAction(CancelAction);

  // The panels keep to the top and the views take the rest, however the
  // window is sized.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(FilterPanel);
  layout->addWidget(Views, 1);
  // The client area of the stored 527 x 365 window, or as much more as
  // the panel needs.
  resize(std::max(519, layout->minimumSize().width()), 338);

  // Each call places its second widget right after its first, so the calls have to follow the
  // chain from start to end.
  setTabOrder(WordList, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, FilterEdit);
  setTabOrder(FilterEdit, FilterMatch);
  setTabOrder(FilterMatch, SettingsBtn);
  setTabOrder(SettingsBtn, CancelBtn);
  // Enter presses the button that has the focus, as Space does; Qt does so
  // by itself only in a dialog.
  for (QPushButton* button : {Button1, Button2, SettingsBtn, CancelBtn})
    button->setAutoDefault(true);
  WordList->setFocus();

  // The connections come after all controls and models exist: the first entry of the combo box and
  // the first tab each change a current index, and would otherwise call ApplyFilter() or
  // ShowCount() on widgets not yet made.
  connect(Button1, &QPushButton::clicked, this, &TForm1::FileBtnClick);
  connect(Button2, &QPushButton::clicked, this, &TForm1::StrPCharBtnClick);
  connect(SettingsBtn, &QPushButton::clicked, this, &TForm1::SettingsBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TForm1::CancelListing);
  connect(CancelAction, &QAction::triggered, this, &TForm1::CancelListing);
  connect(CopyAction, &QAction::triggered, this, &TForm1::CopyWord);
  connect(CopyAllAction, &QAction::triggered, this, &TForm1::CopyAllWords);
  connect(SaveWordsAction, &QAction::triggered, this, &TForm1::SaveWordsAs);
  connect(FilterEdit, &QLineEdit::textChanged, this, &TForm1::ApplyFilter);
  connect(FilterMatch, &QComboBox::currentIndexChanged, this, &TForm1::ApplyFilter);
  connect(Views, &QTabWidget::currentChanged, this, &TForm1::ShowCount);
  // Double-click, or Enter, on a word.
  connect(WordList, &TRowView::chosen, this, &TForm1::ConcordanceOf);
  connect(FrequencyView, &TRowView::chosen, this, &TForm1::ConcordanceOf);
  connect(ContextWidth, &QSpinBox::valueChanged, Concordance, &TConcordanceModel::SetContext);

  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &TForm1::Refresh);

  // The views take no drops of their own, so that a file dropped on them
  // reaches the window.
  setAcceptDrops(true);
}

TForm1::~TForm1() {
  // The job posts to this window; it is stopped before the window goes.
  if (mailbox_) mailbox_->Close();
  worker_.reset();
  // The concordance job holds a pointer to this window for its queued result, so its worker has to
  // go before the QWidget base does. Queued calls not yet delivered are dropped by Qt with the
  // window.
  concordanceWorker_.reset();
}

// FileBtnClick() uses the dialog without a check, so it must not be null.
void TForm1::SetOpenDialog(std::unique_ptr<TOpenDialog> dialog) {
  OpenDlg = std::move(dialog);
}

void TForm1::SetSaveDialog(std::unique_ptr<TSaveDialog> dialog) {
  SaveDlg = std::move(dialog);
}

// Counts from the next listing on, as List() copies configure_ for its job, and lasts until
// SetSettings() replaces it.
void TForm1::SetConfigure(TConfigure configure) {
  configure_ = std::move(configure);
}

// Changes nothing about the words on show: the parser setup and the encoding wait in configure_
// and nextEncoding_ until List() takes them up. encoding_ goes on describing the words already
// listed.
void TForm1::SetSettings(const TWordListSettings& settings) {
  settings_ = settings;
  configure_ = ConfigureWith(settings_.parser);
  nextEncoding_ = settings_.parser.Encoding == lexmill::TEncoding::kUtf8 ? TWordEncoding::kUtf8
                                                                         : TWordEncoding::kLatin1;
}

// Takes effect at once, unlike SetSettings(). nextEncoding_ is set even when the encoding stays
// the same, since List() calls this with nextEncoding_ and would otherwise bring back an older
// choice.
void TForm1::SetWordEncoding(TWordEncoding encoding) {
  nextEncoding_ = encoding;
  if (encoding == encoding_) return;
  encoding_ = encoding;
  WordList->Model().SetEncoding(encoding);
  Frequencies->SetEncoding(encoding);
  Concordance->SetEncoding(encoding);
  // The filter compares bytes, and the same text has others in the new encoding: an e with an
  // acute accent is the one byte E9 in Latin-1 but C3 A9 in UTF-8.
  ApplyFilter();
}

// The pointer is kept for SettingsBtnClick() and not deleted by the destructor, so the store has
// to outlive its use here. Null detaches the store and leaves the settings as they are.
void TForm1::SetSettingsStore(QSettings* store) {
  store_ = store;
  if (store_ != nullptr) SetSettings(TWordListSettings::Load(*store_));
}

void TForm1::SettingsBtnClick() {
  TSettingsDialog dialog(this);
  dialog.SetSettings(settings_);
  if (dialog.exec() != QDialog::Accepted) return;
  SetSettings(dialog.Settings());
  if (store_ != nullptr) settings_.Save(*store_);
}

void TForm1::showEvent(QShowEvent* event) {
  // Only the first showing centres the window; a later one leaves it where the user moved it. On a
  // free area of 1920 x 1040 at the origin, a window of 519 x 338 goes to (959 - 259, 519 - 168),
  // that is (700, 351).
  if (!centred_) {
    centred_ = true;
    const QRect area = screen()->availableGeometry();
    move(area.center() - rect().center());
  }
  QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing a window merely hides it unless it is set to be deleted, so a listing would otherwise
  // read on behind it. Without a listing this does nothing.
  CancelListing();
  QWidget::closeEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  TakeDraggedFile(event);
}

// Qt asks again as the cursor moves, so the same test answers on entering, on moving and on the
// drop.
void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  TakeDraggedFile(event);
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<QByteArray> name = TakeDraggedFile(event);
  // The file manager waits for the drop's end, which an error's message
  // box would hold up: the listing starts once the drop is over.
  if (name) QTimer::singleShot(0, this, [this, file = *name] { ListFile(file); });
}

void TForm1::FileBtnClick() {
  std::optional<QString> name;
  // The dialog opens beside the file last listed, also one that was dropped on the window. After
  // typed text, or before the first listing, the folder is empty and the dialog picks its own.
  const QString folder = listed_ && listed_->IsFile() ? FolderOf(listed_->FileName()) : QString();
  Guarded([&] { name = OpenDlg->Execute(this, folder); });
  if (name) ListFile(FileNameBytes(*name));
}

void TForm1::ListFile(const QByteArray& name) {
  List(TSource::File(name));
}

void TForm1::StrPCharBtnClick() {
  Guarded([this] {
    if (StrPCharForm == nullptr || StrPCharForm->exec() != QDialog::Accepted) return;
    List(TSource::Typed(TypedTextBytes(StrPCharForm->Text()), StrPCharForm->AsString()));
  });
}

// Starts listing `source`, replacing any listing under way. The replaced one never reaches
// EndListing(), so it emits no listingFinished, and an action waiting for its end is dropped.
void TForm1::List(TSource source) {
  if (mailbox_) mailbox_->Close();
  counting_.reset();
  refused_.clear();
  afterListing_ = nullptr;
  // Asked before mailbox_ is replaced. A replaced listing has left the word list between
  // BeginUpdate() and EndUpdate(); a second BeginUpdate() would have no EndUpdate() of its own, as
  // EndListing() calls it once.
  const bool suspended = Listing();
  listed_ = std::move(source);
  // Kept beside the source so that a concordance reads it with the same parser setup as the
  // listing, even if the settings have changed since. Both this and listedStrips_ are set before
  // SetWordEncoding(), which may run ApplyFilter().
  listedConfigure_ = configure_;
  listedStrips_ =
      settings_.parser.Encoding == lexmill::TEncoding::kUtf8 && settings_.parser.StripDiacritics;
  SetWordEncoding(nextEncoding_);
  ShowCaption(tr("parsing"));
  WordList->Clear();
  if (!suspended) WordList->BeginUpdate();
  Gauge1->SetProgress(0);
  Frequencies->SetList(nullptr);
  ShowFrequencySummary();
  // A concordance belongs to the words it was found among.
  ++concordanceRequest_;
  concordanceWorker_->Cancel();
  Concordance->Clear();
  DispersionPlot->SetOccurrences({}, 0);
  ConcordanceSummary->setText(ConcordanceHint());

  // The notice names its mailbox: one of a listing replaced since is not
  // the window's any more, and is passed over.
  auto mailbox = std::make_shared<TListingMailbox>(nullptr);
  // The notice comes from the job, while widgets belong to the window's thread, hence the queued
  // call. The mailbox is captured as a bare pointer, used only for comparison: a shared one would
  // sit inside the mailbox's own notice and keep it alive for good.
  mailbox->SetNotify([this, which = mailbox.get()] {
    QMetaObject::invokeMethod(
        this, [this, which] { TakeWords(which); }, Qt::QueuedConnection);
  });
  mailbox_ = mailbox;
  ShowCount();
  CancelBtn->setEnabled(true);
  CancelAction->setEnabled(true);
  refresh_.start();
  try {
    // The job gets its own copies of source and setup and a share of the mailbox, so a new listing
    // can replace the window's members while the old job winds down.
    worker_->Start([mailbox, source = *listed_, configure = configure_](const TCancellation& c) {
      RunListing(source, configure, *mailbox, c);
    });
  } catch (const std::exception& error) {
    // No descriptor or no memory for the job: nothing is read.
    TListingEnd none;
    none.state = TListingEnd::kFailed;
    none.opened = false;
    none.message = dynamic_cast<const std::bad_alloc*>(&error) != nullptr
                       ? QStringLiteral("Out of memory")
                       : MessageOf(error);
    // The window is already set up for a running listing, so the failure takes the usual way out.
    // With `opened` false, the list is emptied and the gauge goes back to 0.
    EndListing(none);
  }
}

// Runs on the window's thread for each notice, and directly from CancelListing(). `which` is only
// compared: it is either the mailbox of an ended listing whose counts are awaited, or that of the
// running one, or out of date.
void TForm1::TakeWords(const TListingMailbox* which) {
  TWordBatch words;
  std::optional<TListingEnd> end;
  if (counting_ && which == counting_.get()) {
    // That listing is over in the window, so only the end with its counts is wanted here; words
    // taken along with it are not listed.
    counting_->Take(words, end);
    if (!end) return;
    // Reset before the summary is shown, which would otherwise still say that the words are being
    // counted if no list came of it.
    counting_.reset();
    Frequencies->SetList(WithoutRefused(end->frequencies, std::exchange(refused_, {})));
    ShowFrequencySummary();
    return;
  }
  if (!mailbox_ || which != mailbox_.get()) return;
  // EndListing() resets mailbox_; this share keeps the mailbox alive until the method returns.
  const std::shared_ptr<TListingMailbox> mailbox = mailbox_;
  mailbox->Take(words, end);
  // The growth of the list since here tells how much of the batch found room: with 1000 words
  // before, a batch of 50 and 1020 now, the first 20 were listed and the rest refused.
  const int before = WordList->Count();
  try {
    WordList->Model().Append(words);
  } catch (const EOutOfResources& error) {
    // The list is full: the listing ends here, with what found room. The
    // job has counted every word it posted, up to the close: the words the
    // list refused are taken out of its counts.
    mailbox->Close();
    worker_->Cancel();
    mailbox->Take(words, end);
    TListingEnd full;
    full.state = TListingEnd::kFailed;
    full.percent = Gauge1->Progress();
    full.message = MessageOf(error);
    // Counts that cannot be put right are not shown.
    if (!TakeRefused(words, static_cast<std::size_t>(WordList->Count() - before))) {
      refused_.clear();
    } else if (end) {
      // The job had already finished, so its counts are put right at once.
      full.frequencies = WithoutRefused(end->frequencies, std::exchange(refused_, {}));
    } else {
      // The counts are still to come. refused_ is kept until they arrive and the first branch of
      // TakeWords() corrects them; set before EndListing(), counting_ also stops it from showing
      // an empty set of counts.
      counting_ = mailbox;
    }
    EndListing(full);
    return;
  }
  // Comes after the append, so the last words are in the list when the listing ends.
  if (end) EndListing(*end);
}

// Adds the words of the batch from index `listed` on to refused_, a repeated word once for each
// time. False means that memory ran out partway: refused_ is then incomplete, and the caller must
// clear it.
bool TForm1::TakeRefused(const TWordBatch& words, std::size_t listed) {
  try {
    std::size_t at = 0;
    for (std::size_t i = 0; i < words.Count(); ++i) {
      const std::size_t length = words.lengths[i];
      if (i >= listed) ++refused_[std::string(words.bytes.data() + at, length)];
      // The words lie end to end in `bytes`, so the listed ones have to be stepped over too. With
      // lengths 3, 2, 4 and one word listed, the refused words start at bytes 3 and 5.
      at += length;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Called by the timer while a listing runs, and once more by CancelListing(), so that words
// arriving in quick succession do not each redraw the count and gauge.
void TForm1::Refresh() {
  if (!mailbox_) return;
  WordList->Model().Flush();
  ShowCount();
  // The bytes read tell how far a listing has come between its words, as
  // across a long stretch without any.
  int percent = mailbox_->percent.load(std::memory_order_relaxed);
  const std::int64_t size = mailbox_->size.load(std::memory_order_relaxed);
  // A size of 0 gives nothing to divide by, and the posted percentage stands alone. Otherwise 350
  // bytes of 1000 make 35, and 1200 of 1000, from a file that has grown, stop at 99: the last step
  // is left to EndListing().
  if (size > 0) {
    const std::int64_t read = mailbox_->bytesRead.load(std::memory_order_relaxed);
    percent =
        std::max<int>(percent, static_cast<int>(std::min<std::int64_t>(99, read * 100 / size)));
  }
  // The gauge only moves forward within a listing; List() sets it back to 0.
  if (percent > Gauge1->Progress()) Gauge1->SetProgress(percent);
}

// Ends the listing at once in the window without waiting for the job's own end, which brings the
// counts later through counting_.
void TForm1::CancelListing() {
  if (!mailbox_) return;
  // What the job posted before the mailbox closed is listed; nothing after.
  mailbox_->Close();
  worker_->Cancel();
  TakeWords(mailbox_.get());
  // The words just taken may have brought the job's end with them or filled the list; EndListing()
  // has then run already and must not run twice.
  if (!mailbox_) return;  // it ended meanwhile
  // Brings the gauge up to date before its value is taken as the final percentage.
  Refresh();
  TListingEnd cancelled;
  cancelled.state = TListingEnd::kCancelled;
  cancelled.percent = Gauge1->Progress();
  counting_ = mailbox_;
  EndListing(cancelled);
}

// Puts the window back at rest, however the listing ended. mailbox_ goes first, so that whatever
// runs from here on, the listeners of listingFinished included, finds no listing under way.
void TForm1::EndListing(const TListingEnd& end) {
  mailbox_.reset();
  refresh_.stop();
  WordList->EndUpdate();
  CancelBtn->setEnabled(false);
  CancelAction->setEnabled(false);
  if (!end.opened) WordList->Clear();
  // With counting_ set, `end` does not hold the counts yet; TakeWords() sets them when they
  // arrive.
  if (!counting_) Frequencies->SetList(end.frequencies);
  ShowCount();
  ShowFrequencySummary();
  Gauge1->SetProgress(end.opened ? end.percent : 0);
  switch (end.state) {
    case TListingEnd::kDone:
      ShowCaption(QString());
      break;
    case TListingEnd::kCancelled:
      ShowCaption(tr("cancelled"));
      break;
    case TListingEnd::kFailed:
      ShowCaption(tr("failed"));
      break;
  }
  // Taken out before the error report and the signal, which can run other code, so that the action
  // runs at most once and one stored later is not lost. It runs only after a complete listing: a
  // cancelled or failed one drops it.
  std::function<void()> after = std::exchange(afterListing_, nullptr);
  if (end.state == TListingEnd::kFailed) ReportError(end.message, ReasonOf(end.systemError));
  emit listingFinished(end.state);
  if (after && end.state == TListingEnd::kDone) after();
}

// Counts the word list whichever tab is in front. Under a filter the label reads like "12 of 340",
// the rows that match before all words listed.
void TForm1::ShowCount() {
  const TListBoxModel& model = WordList->Model();
  if (model.Filter().All()) {
    NumWordsLabel->setText(QString::number(model.Count()));
  } else {
    NumWordsLabel->setText(tr("%1 of %2").arg(model.Rows()).arg(model.Count()));
  }
}

void TForm1::ShowFrequencySummary() {
  const TFrequencyList* list = Frequencies->List();
  // No list means either that the counts are still on the way, from a running listing or from one
  // ended early, or that there are none; only the first case gets a text.
  if (list == nullptr) {
    FrequencySummary->setText(Listing() || counting_ ? tr("Counting the words...") : QString());
    return;
  }
  // The filter narrows the distinct words but not the total: "12 of 340 distinct words in 5000
  // words".
  const QString distinct =
      Frequencies->Rows() == Frequencies->Distinct()
          ? QString::number(Frequencies->Distinct())
          : tr("%1 of %2").arg(Frequencies->Rows()).arg(Frequencies->Distinct());
  FrequencySummary->setText(
      tr("%1 distinct words in %2 words").arg(distinct).arg(static_cast<qulonglong>(list->total)));
}

void TForm1::ShowCaption(const QString& state) {
  QString caption = tr("wordlist");
  // Both values go in with one call, so a file name that itself contains "%1" or "%2" is not
  // filled in again. The full form reads like "wordlist — notes.txt (parsing)".
  if (listed_) caption = tr("%1 \u2014 %2").arg(caption, listed_->DisplayName());
  if (!state.isEmpty()) caption = tr("%1 (%2)").arg(caption, state);
  setWindowTitle(caption);
}

// Gives both word views the same filter, built from the text in the encoding of the listed words.
// Text for which WordBytes() returns no bytes gets the filter None().
void TForm1::ApplyFilter() {
  const auto match = static_cast<TWordFilter::Match>(FilterMatch->currentData().toInt());
  std::optional<std::string> bytes = WordBytes(FilterEdit->text(), encoding_);
  Guarded([&] {
    // Words of the UTF-8 mode are folded: so is what is looked for.
    if (bytes && encoding_ == TWordEncoding::kUtf8) {
      // The folding is kept between keystrokes and made anew only when the stripping of diacritics
      // differs. It follows the listing on show, not settings_, which may have changed since.
      if (!folding_ || folding_->StripsDiacritics() != listedStrips_)
        folding_ = std::make_unique<TPatternFolding>(listedStrips_);
      bytes = (*folding_)(*bytes);
    }
    TWordFilter filter = bytes ? TWordFilter(match, *bytes) : TWordFilter::None();
    WordList->Model().SetFilter(filter);
    Frequencies->SetFilter(std::move(filter));
  });
  ShowCount();
  ShowFrequencySummary();
}

// Serves both word views, whose models share the TLinesModel interface. A row without a word asks
// for nothing.
void TForm1::ConcordanceOf(const QModelIndex& index) {
  const auto* lines = dynamic_cast<const TLinesModel*>(index.model());
  if (lines == nullptr || !index.isValid()) return;
  if (const std::optional<std::string> word = lines->WordAt(index.row())) ShowConcordance(*word);
}

// Brings the concordance tab to the front and searches the source again on the second worker, so a
// listing can go on meanwhile. The result comes back through TakeOccurrences().
void TForm1::ShowConcordance(const std::string& word) {
  if (!listed_) return;
  Views->setCurrentWidget(Views->findChild<QWidget*>(QStringLiteral("ConcordanceTab")));
  const QString shown = WordText(word, encoding_);
  ConcordanceSummary->setText(tr("Finding \u201c%1\u201d...").arg(shown));
  Concordance->Clear();
  DispersionPlot->SetOccurrences({}, 0);
  // Raised before the check below, so that an earlier search still on its way is passed over even
  // when this one cannot start.
  const std::uint64_t request = ++concordanceRequest_;
  if (!CanReadAgain(*listed_)) {
    concordanceWorker_->Cancel();
    ConcordanceSummary->setText(
        tr("%1 cannot be read a second time: no concordance.").arg(listed_->DisplayName()));
    emit concordanceFound();
    return;
  }
  // The job works on copies and uses `this` only to address the queued call, so it touches no
  // member of the window from its own thread.
  const auto job = [this, request, word, source = *listed_,
                    configure = listedConfigure_](const TCancellation& cancellation) {
    std::shared_ptr<TOccurrences> found;
    try {
      found =
          std::make_shared<TOccurrences>(FindOccurrences(source, configure, word, cancellation));
      found->word = word;
    } catch (const std::bad_alloc&) {
      found = std::make_shared<TOccurrences>();  // a few bytes, where the spans took too many
      found->state = TListingEnd::kFailed;
      found->message = QStringLiteral("Out of memory");
    }
    // Nobody waits for a cancelled search: where this window cancels one, it has raised the
    // request number and set a new summary itself.
    if (found->state == TListingEnd::kCancelled) return;
    QMetaObject::invokeMethod(
        this, [this, request, found] { TakeOccurrences(request, found); }, Qt::QueuedConnection);
  };
  Guarded([&] { concordanceWorker_->Start(job); });
}

void TForm1::TakeOccurrences(std::uint64_t request, const std::shared_ptr<TOccurrences>& found) {
  // A newer search or listing has raised the number since; its own text is already on show.
  if (request != concordanceRequest_ || !listed_) return;
  std::unique_ptr<TSourceBytes> bytes;
  if (found->state == TListingEnd::kFailed) {
    ConcordanceSummary->setText(tr("No concordance."));
    ReportError(found->message, ReasonOf(found->systemError));
    emit concordanceFound();
    return;
  }
  // The bytes serve only for the context around each occurrence. If they cannot be had, `bytes`
  // stays null, and the positions and the count are shown without it.
  Guarded([&] { bytes = TSourceBytes::Of(*listed_); });
  // The plot, the count and the context flag all come before the model is filled, which moves the
  // spans and the bytes away.
  DispersionPlot->SetOccurrences(found->spans, found->size);
  const std::size_t count = found->spans.size();
  const bool context = bytes != nullptr;
  Concordance->SetOccurrences(found->word, std::move(found->spans), std::move(bytes));
  const QString shown = WordText(Concordance->Word(), encoding_);
  QString summary = count == 1 ? tr("\u201c%1\u201d: 1 occurrence").arg(shown)
                               : tr("\u201c%1\u201d: %2 occurrences").arg(shown).arg(count);
  if (!context) summary += tr(" (the source cannot be read again for their context)");
  ConcordanceSummary->setText(summary);
  emit concordanceFound();
}

QString TForm1::ConcordanceHint() const {
  return tr("Double-click a word, or press Enter on it, for its concordance.");
}

TRowView* TForm1::CurrentView() const {
  QWidget* tab = Views->currentWidget();
  if (auto* view = qobject_cast<TRowView*>(tab)) return view;
  return tab == nullptr ? nullptr : tab->findChild<TRowView*>();
}

TLinesModel* TForm1::CurrentLines() const {
  TRowView* view = CurrentView();
  return view == nullptr ? nullptr : dynamic_cast<TLinesModel*>(view->model());
}

// True means that the caller may go on now. False means that it must stop: the user either
// cancelled or chose to wait, and then `action` is kept for EndListing() to run. The callers pass
// themselves as the action and are let through on that second call, the listing being over.
bool TForm1::MayTakeListed(const QString& what, const std::function<void()>& action) {
  if (!Listing()) return true;
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                  tr("The words of %1 are still being listed: %2 so far.")
                      .arg(listed_->DisplayName())
                      .arg(WordList->Count()),
                  QMessageBox::Cancel, this);
  box.setInformativeText(
      tr("%1 the words listed so far, or wait for the listing to end?").arg(what));
  QPushButton* listed = box.addButton(tr("%1 Listed Words").arg(what), QMessageBox::AcceptRole);
  listed->setObjectName(QStringLiteral("TakeListedButton"));
  QPushButton* wait = box.addButton(tr("Wait for the End"), QMessageBox::ActionRole);
  wait->setObjectName(QStringLiteral("WaitButton"));
  box.setDefaultButton(wait);
  // The box runs its own event loop, so words go on being listed while it is open; the number in
  // its text is the one from when it was opened.
  box.exec();
  if (box.clickedButton() == listed) return true;
  if (box.clickedButton() != wait) return false;
  // The listing may have ended while the question was open.
  if (!Listing()) return true;
  // One action is kept at a time, so a later wait replaces an earlier one.
  afterListing_ = action;
  return false;
}

void TForm1::CopyWord() {
  TRowView* view = CurrentView();
  TLinesModel* lines = CurrentLines();
  if (view == nullptr || lines == nullptr) return;
  // Of several selected rows, only the first is copied.
  const QList<int> rows = view->SelectedRows();
  if (rows.isEmpty()) return;
  QGuiApplication::clipboard()->setText(lines->CopyText(rows.constFirst()));
}

void TForm1::CopyAllWords() {
  if (!MayTakeListed(tr("Copy"), [this] { CopyAllWords(); })) return;
  Guarded([this] {
    // Looked up when the copy is made, not when it was asked for: after a wait, it is the tab then
    // in front that is copied.
    TLinesModel* lines = CurrentLines();
    if (lines == nullptr) return;
    // As the views show them, so that every byte comes through whatever
    // the text's code page.
    const QByteArray bytes = lines->LineBytes(0, lines->LineCount());
    QGuiApplication::clipboard()->setText(WordText(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), encoding_));
  });
}

void TForm1::SaveWordsAs() {
  if (!MayTakeListed(tr("Save"), [this] { SaveWordsAs(); })) return;
  Guarded([this] {
    TLinesModel* lines = CurrentLines();
    if (lines == nullptr) return;
    const std::optional<QString> name = SaveDlg->Execute(this, ProposedSaveName());
    if (!name) return;
    // Remembered before the writing starts, so the next proposal stays in the chosen folder even
    // if saving fails.
    saveFolder_ = QFileInfo(*name).absolutePath();
    // The lines are handed over through a function that makes any stretch of them on request, so
    // the whole text need not be built first.
    SaveLines(*name, lines->LineCount(),
              [lines](int first, int count) { return lines->LineBytes(first, count); });
  });
}

// Proposes a path for the save dialog. For typed text it is "words.txt", without a folder until a
// save has set one; TFileSaveDialog then resolves it against the current directory.
QString TForm1::ProposedSaveName() const {
  if (!listed_ || !listed_->IsFile()) {
    const QString name = QStringLiteral("words.txt");
    return saveFolder_.isEmpty() ? name : QDir(saveFolder_).filePath(name);
  }
  const QString path = QFile::decodeName(listed_->FileName());
  QString name = QFileInfo(path).fileName();
  // A leading dot starts a hidden file's name, not its extension.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Only the last extension goes: "a.tar.gz" becomes "a.tar". ".profile" has its dot at 0 and
  // "README" gives -1, so both stay whole before the suffix is added.
  if (dot > 0) name.truncate(dot);
  name += QLatin1String(kSavedSuffix);
  // The folder of the last save wins over that of the listed file.
  return QDir(saveFolder_.isEmpty() ? FolderOf(listed_->FileName()) : saveFolder_).filePath(name);
}

}  // namespace wordlist
