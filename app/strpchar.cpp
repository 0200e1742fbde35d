#include "strpchar.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <limits>

namespace wordlist {

TStrPCharForm::TStrPCharForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("StrPCharForm"));
  setWindowTitle(tr("Parsing a String or PChar"));
  // The client area of the stored 499 x 139 window.
  resize(491, 112);

  Label1 = new QLabel(tr("Enter a String/PChar to parse:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(14, 28, 192, 16);

  ParseString = new QLineEdit(this);
  ParseString->setObjectName(QStringLiteral("ParseString"));
  ParseString->setGeometry(12, 52, 456, 24);
  // Only the first 255 characters are parsed, but the edit itself takes
  // any length.
  ParseString->setMaxLength(std::numeric_limits<int>::max());

  GroupBox1 = new QGroupBox(tr("Parse as a:"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(271, 7, 197, 38);

  StringRBtn = new QRadioButton(tr("String"), GroupBox1);
  StringRBtn->setObjectName(QStringLiteral("StringRBtn"));
  StringRBtn->setGeometry(18, 17, 71, 15);
  StringRBtn->setChecked(true);

  RadioButton1 = new QRadioButton(tr("PChar"), GroupBox1);
  RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
  RadioButton1->setGeometry(99, 17, 71, 15);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), tr("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(215, 84, 56, 25);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

  BitBtn2 =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setGeometry(277, 84, 75, 25);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(ParseString, StringRBtn);
  setTabOrder(StringRBtn, RadioButton1);
  setTabOrder(RadioButton1, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
}

QString TStrPCharForm::Text() const {
  return ParseString->text();
}

bool TStrPCharForm::AsString() const {
  return StringRBtn->isChecked();
}

void TStrPCharForm::showEvent(QShowEvent* event) {
  ParseString->setFocus();
  // Qt centres a dialog on every showing until its position has been set;
  // marking it set after the first showing reopens it where it last was.
  setAttribute(Qt::WA_Moved);
  QDialog::showEvent(event);
}

}  // namespace wordlist
