/*
 * Converts between file names as Qt text or URLs and the bytes the system knows them by.
 * FileNameBytes searches folders for a name that decodes to the given text when encoding it finds
 * no file; the other functions work on the name itself, apart from asking for the current folder.
 */
#include "file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

namespace wordlist {
namespace {

bool Exists(const QByteArray& name) {
  struct stat status {};
  // lstat looks at a link itself, so a link whose target is gone still counts as existing.
  return lstat(name.constData(), &status) == 0;
}

// The entry of `folder` whose decoded name is `decoded`, or nothing.
std::optional<QByteArray> EntryNamed(const QByteArray& folder, const QString& decoded) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(
      opendir(folder.isEmpty() ? "." : folder.constData()), &closedir);
  if (!dir) return std::nullopt;
  while (const dirent* entry = readdir(dir.get())) {
    const QByteArray name(entry->d_name);
    // Decoding can make different names look alike, since bytes that are not UTF-8 all become
    // U+FFFD; the first match in directory order wins.
    if (QFile::decodeName(name) == decoded) return name;
  }
  return std::nullopt;
}

}  // namespace

QByteArray FileNameBytes(const QString& name) {
  const QByteArray encoded = QFile::encodeName(name);
  if (encoded.isEmpty() || Exists(encoded)) return encoded;
  // Each part of the path is looked for in the folder before it.
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return EntryNamed(QByteArray(), name).value_or(encoded);
  // The folder may itself have an undecodable name, so it is resolved the same way first. The
  // recursion ends at a prefix that exists, at the root or at a part without a slash.
  const QByteArray folder = slash == 0 ? QByteArray("/") : FileNameBytes(name.left(slash));
  const std::optional<QByteArray> entry = EntryNamed(folder, name.mid(slash + 1));
  if (!entry) return encoded;
  return folder.endsWith('/') ? folder + *entry : folder + '/' + *entry;
}

std::optional<QByteArray> LocalFileBytes(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  // The path as sent, before QUrl decodes its bytes into text.
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (path.isEmpty()) return std::nullopt;
  return path;
}

QByteArray AbsoluteFileName(const QByteArray& name) {
  QByteArray path = name;
  if (!path.startsWith('/')) {
    std::string here(4096, '\0');
    while (getcwd(here.data(), here.size()) == nullptr && errno == ERANGE)
      here.resize(here.size() * 2);
    // Cuts the buffer at the terminating zero; the padding would otherwise become part of the
    // path.
    here.resize(std::char_traits<char>::length(here.c_str()));
    path = QByteArray::fromStdString(here) + '/' + path;
  }
  QList<QByteArray> parts;
  for (const QByteArray& part : path.split('/')) {
    if (part.isEmpty() || part == ".") continue;
    // Taken out by text alone: "../a.txt" in /srv/docs gives /srv/a.txt, and a ".." at the root is
    // dropped.
    if (part == "..") {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts << part;
  }
  return '/' + parts.join('/');
}

QString FolderOf(const QByteArray& name) {
  const qsizetype slash = name.lastIndexOf('/');
  if (slash < 0) return QDir::currentPath();
  return QFile::decodeName(slash == 0 ? QByteArray("/") : name.left(slash));
}

}  // namespace wordlist
