// File names as the system gives them: bytes, which need not be UTF-8.
//
// Qt holds a file name as text, decoded from the bytes by
// QFile::decodeName; bytes that are not UTF-8 come out as U+FFFD, and
// QFile::encodeName cannot give them back. The window keeps a source's
// name as its bytes from wherever it comes, and shows it decoded.
#ifndef WORDLIST_FILE_NAMES_H_
#define WORDLIST_FILE_NAMES_H_

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace wordlist {

// The bytes of the file that `name` (from a file dialog, which lists names
// decoded) stands for: its encoded name when that exists; otherwise the
// entry of its folder whose decoded name is the one given, so that a name
// that is not UTF-8 opens too; otherwise its encoded name, to fail when
// opened.
QByteArray FileNameBytes(const QString& name);

// The bytes of a local file's name in `url`, as a file manager hands it
// over when a file is dropped: its bytes percent-encoded. Nothing for a
// URL that is not a local file.
std::optional<QByteArray> LocalFileBytes(const QUrl& url);

// `name` with the current folder before it when it is relative, and "."
// and ".." taken out, as the file dialog gives its names.
QByteArray AbsoluteFileName(const QByteArray& name);

// The folder of the file `name`, decoded, for a dialog to start in.
QString FolderOf(const QByteArray& name);

}  // namespace wordlist

#endif  // WORDLIST_FILE_NAMES_H_
