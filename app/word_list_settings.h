// TWordListSettings: what the settings dialog sets and the program keeps
// from one run to the next (QSettings): the parser's configuration, and
// the file its common words came from.
#ifndef WORDLIST_WORD_LIST_SETTINGS_H_
#define WORDLIST_WORD_LIST_SETTINGS_H_

#include <QByteArray>
#include <QString>

#include <lexmill/settings.h>

class QSettings;

namespace wordlist {

struct TWordListSettings {
  // The defaults are the word list's own configuration.
  lexmill::Settings parser;
  // The file whose words parser.CommonWords holds; empty for the 121
  // built in.
  QByteArray commonWordsFile;

  // What `store` keeps, or the defaults where it keeps nothing. A store
  // with a value parser.Check() refuses, or a length that is no 16-bit
  // number, was written by hand: it gives the defaults.
  static TWordListSettings Load(QSettings& store);
  void Save(QSettings& store) const;

  friend bool operator==(const TWordListSettings&, const TWordListSettings&) = default;
};

// The words of the common-word list `fileName`: one a line, with LF or
// CRLF line ends, the last line's end optional, and a UTF-8 byte order
// mark at the start skipped, as lexmill --common-words reads them. Throws
// lexmill::EFOpenError, lexmill::EReadError, and lexmill::Exception for
// what is not a regular file (a FIFO, a device), which it does not read.
lexmill::TStringList ReadCommonWords(const QByteArray& fileName);

}  // namespace wordlist

#endif  // WORDLIST_WORD_LIST_SETTINGS_H_
