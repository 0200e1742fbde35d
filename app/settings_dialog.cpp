/*
 * Fills a form from a set of parser settings and turns the edited form back into settings when OK
 * is pressed. The working copy is settings_: SetSettings stores and shows it, and accept() reads
 * the widgets back into it, converts the character lists to bytes and has the parser settings
 * checked before the dialog closes. The common words take another path: choosing a file or the
 * built-in list changes settings_ at once, and the form only displays the result. The encoding box
 * governs how the character lists turn into text and back, so it is set before they are shown.
 */
#include "settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <lexmill/error.h>

#include <optional>
#include <stdexcept>

#include "error_report.h"
#include "file_names.h"
#include "word_text.h"

namespace wordlist {

TSettingsDialog::TSettingsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowTitle(tr("Settings"));

  EncodingBox = new QComboBox(this);
  EncodingBox->setObjectName(QStringLiteral("EncodingBox"));
  // The items carry their TEncoding as data, so SetSettings and ListEncoding go by the value and
  // not by the position in the box.
  EncodingBox->addItem(tr("Bytes, one Latin-1 character each"),
                       static_cast<int>(lexmill::TEncoding::kBytes));
  EncodingBox->addItem(tr("UTF-8, characters of every script"),
                       static_cast<int>(lexmill::TEncoding::kUtf8));
  DiacriticsBox = new QCheckBox(tr("Strip &diacritics (caf\u00e9 is cafe)"), this);
  DiacriticsBox->setObjectName(QStringLiteral("DiacriticsBox"));
  // Only a decoded text has diacritics to strip.
  const auto followEncoding = [this] {
    const bool utf8 = ListEncoding() == TWordEncoding::kUtf8;
    DiacriticsBox->setEnabled(utf8);
    // Disabling a check box leaves its mark in place, and accept() reads the mark, so without this
    // the option would be stored for a text read as bytes.
    if (!utf8) DiacriticsBox->setChecked(false);
  };
  // The first addItem has already moved the index from -1 to 0, before this connection, so the
  // handler has not run yet; SetSettings at the end of the constructor gives the box its first
  // state.
  connect(EncodingBox, &QComboBox::currentIndexChanged, this, followEncoding);
  NormalEdit = new QLineEdit(this);
  NormalEdit->setObjectName(QStringLiteral("NormalEdit"));
  NormalEdit->setToolTip(tr("Bytes that form words; ranges as a-z. Empty: 0-9A-Za-z."));
  SignificantEdit = new QLineEdit(this);
  SignificantEdit->setObjectName(QStringLiteral("SignificantEdit"));
  SignificantEdit->setToolTip(tr("Bytes kept inside a word when a word byte follows them."));
  InsignificantEdit = new QLineEdit(this);
  InsignificantEdit->setObjectName(QStringLiteral("InsignificantEdit"));
  InsignificantEdit->setToolTip(tr("Bytes accepted inside a word and removed from it."));
  MinLengthBox = new QSpinBox(this);
  MinLengthBox->setObjectName(QStringLiteral("MinLengthBox"));
  MinLengthBox->setRange(0, lexmill::Settings::kMinWordLengthLimit);
  MinLengthBox->setToolTip(
      tr("Shorter words, counted before anything is removed, are passed over."));
  MaxLengthBox = new QSpinBox(this);
  MaxLengthBox->setObjectName(QStringLiteral("MaxLengthBox"));
  MaxLengthBox->setRange(1, lexmill::Settings::kMaxWordLengthLimit);
  MaxLengthBox->setToolTip(
      tr("Longer words are cut to this many bytes, and marked so in the list."));
  CommonWordsBox = new QCheckBox(tr("&Pass over the common words"), this);
  CommonWordsBox->setObjectName(QStringLiteral("CommonWordsBox"));
  CommonWordsFile = new QLineEdit(this);
  CommonWordsFile->setObjectName(QStringLiteral("CommonWordsFile"));
  // For display: the text mixes the file name with a word count, and accept() does not read it
  // back.
  CommonWordsFile->setReadOnly(true);
  BrowseBtn = new QPushButton(tr("&From a File..."), this);
  BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
  BuiltInBtn = new QPushButton(tr("&Built In"), this);
  BuiltInBtn->setObjectName(QStringLiteral("BuiltInBtn"));
  ErrorLabel = new QLabel(this);
  ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
  ErrorLabel->setWordWrap(true);
  QPalette warning = ErrorLabel->palette();
  warning.setColor(QPalette::WindowText, Qt::darkRed);
  ErrorLabel->setPalette(warning);
  ErrorLabel->hide();

  auto* commonFile = new QHBoxLayout;
  commonFile->addWidget(CommonWordsFile, 1);
  commonFile->addWidget(BrowseBtn);
  commonFile->addWidget(BuiltInBtn);

  auto* form = new QFormLayout;
  form->addRow(tr("&Text:"), EncodingBox);
  form->addRow(QString(), DiacriticsBox);
  form->addRow(tr("&Normal characters:"), NormalEdit);
  form->addRow(tr("&Significant characters:"), SignificantEdit);
  form->addRow(tr("&Insignificant characters:"), InsignificantEdit);
  form->addRow(tr("Mi&nimum length:"), MinLengthBox);
  form->addRow(tr("Ma&ximum length:"), MaxLengthBox);
  form->addRow(QString(), CommonWordsBox);
  auto* commonLabel = new QLabel(tr("&Common words:"), this);
  // A form row whose field is a layout gets no buddy by itself, so the label's mnemonic is tied to
  // the browse button here.
  commonLabel->setBuddy(BrowseBtn);
  form->addRow(commonLabel, commonFile);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
  buttons->setObjectName(QStringLiteral("Buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // This button neither accepts nor rejects: the fields, and the common words with them, go back
  // to a default TWordListSettings and the dialog stays open.
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          [this] { SetSettings(TWordListSettings()); });
  connect(BrowseBtn, &QPushButton::clicked, this, &TSettingsDialog::ChooseCommonWords);
  connect(BuiltInBtn, &QPushButton::clicked, this, &TSettingsDialog::UseBuiltInWords);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(ErrorLabel);
  layout->addWidget(new QLabel(tr("The settings apply from the next listing on."), this));
  layout->addWidget(buttons);
  SetSettings(TWordListSettings());
}

// Replaces the working copy whole, common words included, and hides the message of an earlier
// refused OK.
void TSettingsDialog::SetSettings(const TWordListSettings& settings) {
  settings_ = settings;
  const lexmill::Settings& p = settings_.parser;
  EncodingBox->setCurrentIndex(EncodingBox->findData(static_cast<int>(p.Encoding)));
  // setCurrentIndex emits nothing when the index stays the same, so the state of this box cannot
  // be left to the encoding handler. The mark is set after the index because a switch to bytes
  // clears it.
  DiacriticsBox->setEnabled(p.Encoding == lexmill::TEncoding::kUtf8);
  DiacriticsBox->setChecked(p.StripDiacritics);
  // ListEncoding looks at the box and not at settings_, so this must follow setCurrentIndex, or
  // the lists would be shown in the encoding chosen before.
  const TWordEncoding encoding = ListEncoding();
  NormalEdit->setText(WordText(p.NormalCharacters, encoding));
  SignificantEdit->setText(WordText(p.SignificantCharacters, encoding));
  InsignificantEdit->setText(WordText(p.InsignificantChars, encoding));
  // The spin boxes clamp to the ranges set in the constructor: a maximum length of 0 shows as 1,
  // and accept() then stores 1.
  MinLengthBox->setValue(p.MIN_WORD_LENGTH);
  MaxLengthBox->setValue(p.MAX_WORD_LENGTH);
  CommonWordsBox->setChecked(p.CmnWrdsActive);
  ShowCommonWordsFile();
  ErrorLabel->hide();
}

// An empty commonWordsFile marks the built-in list. The count comes from the words held in
// settings_, so this has to be called after each change of the list or its name.
void TSettingsDialog::ShowCommonWordsFile() {
  const int count = settings_.parser.CommonWords.Count();
  CommonWordsFile->setText(
      settings_.commonWordsFile.isEmpty()
          ? tr("the %1 built in").arg(count)
          : tr("%1 (%2 words)").arg(QFile::decodeName(settings_.commonWordsFile)).arg(count));
  BuiltInBtn->setEnabled(!settings_.commonWordsFile.isEmpty());
}

void TSettingsDialog::ChooseCommonWords() {
  const QString name = QFileDialog::getOpenFileName(
      this, tr("Common Words"), QString(), tr("Text Files (*.txt *.lst *.dat);;All Files (*)"),
      nullptr, QFileDialog::DontUseNativeDialog);
  if (name.isEmpty()) return;
  const QByteArray file = FileNameBytes(name);
  Guarded([&] {
    // If the reading throws, neither assignment has taken place, and the old words stay paired
    // with the old name.
    settings_.parser.CommonWords = ReadCommonWords(file);
    settings_.commonWordsFile = file;
  });
  ShowCommonWordsFile();
}

void TSettingsDialog::UseBuiltInWords() {
  settings_.parser.CommonWords = lexmill::Settings::WordListCommonWords();
  settings_.commonWordsFile.clear();
  ShowCommonWordsFile();
}

TWordEncoding TSettingsDialog::ListEncoding() const {
  return static_cast<lexmill::TEncoding>(EncodingBox->currentData().toInt()) ==
                 lexmill::TEncoding::kUtf8
             ? TWordEncoding::kUtf8
             : TWordEncoding::kLatin1;
}

// The dialog closes only through QDialog::accept() at the end; the earlier returns leave it open
// with a message. Fields are stored one by one on the way, so a refused OK leaves settings_ partly
// updated until the next one writes them again.
void TSettingsDialog::accept() {
  lexmill::Settings& p = settings_.parser;
  p.Encoding = static_cast<lexmill::TEncoding>(EncodingBox->currentData().toInt());
  p.StripDiacritics = DiacriticsBox->isChecked();
  // The list pointers reach into settings_, so storing through them is the update itself; the name
  // is what an error message shows.
  const struct {
    const char* name;
    QLineEdit* edit;
    std::string* list;
  } lists[] = {{"NormalCharacters", NormalEdit, &p.NormalCharacters},
               {"SignificantCharacters", SignificantEdit, &p.SignificantCharacters},
               {"InsignificantChars", InsignificantEdit, &p.InsignificantChars}};
  for (const auto& list : lists) {
    // No value means that the text has no byte form: in the byte mode U+20AC lies above U+00FF, so
    // it stops the loop here and its field gets the focus.
    const std::optional<std::string> bytes = WordBytes(list.edit->text(), ListEncoding());
    if (!bytes) {
      ErrorLabel->setText(
          tr("%1: a character above \\u00ff is no byte").arg(QLatin1String(list.name)));
      ErrorLabel->show();
      list.edit->setFocus();
      return;
    }
    *list.list = *bytes;
  }
  // The casts to 16 bits rely on the ranges of the spin boxes, whose upper ends are the parser's
  // own limits.
  p.MIN_WORD_LENGTH = static_cast<std::int16_t>(MinLengthBox->value());
  p.MAX_WORD_LENGTH = static_cast<std::int16_t>(MaxLengthBox->value());
  p.CmnWrdsActive = CommonWordsBox->isChecked();
  try {
    // Check sees p as a whole, so the fields have to be stored before it.
    p.Check();
  } catch (const std::invalid_argument& error) {
    ErrorLabel->setText(QString::fromLocal8Bit(error.what()));
    ErrorLabel->show();
    return;
  }
  QDialog::accept();
}

}  // namespace wordlist
