#include "save_words.h"

#include <QSaveFile>

#include <algorithm>

#include "save_error.h"

namespace wordlist {
namespace {

// Lines written at a time, a few hundred kilobytes of a usual text.
constexpr int kLinesPerWrite = 65536;

[[noreturn]] void ThrowWriteError(const QSaveFile& file) {
  throw ESaveError(
      QStringLiteral("Cannot write file %1: %2").arg(file.fileName(), file.errorString()));
}

// A disk that fills up takes part of a block and then refuses the rest;
// only writing the rest again brings out the reason.
void WriteAll(QSaveFile& file, const QByteArray& bytes) {
  qint64 done = 0;
  while (done < bytes.size()) {
    const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
    if (written <= 0) ThrowWriteError(file);
    done += written;
  }
}

}  // namespace

void SaveLines(const QString& fileName, int count, const LineSource& lines) {
  QSaveFile file(fileName);
  // Unbuffered, so that every write reaches the file at once and a short
  // one is seen here: Qt's buffer would meet it only in commit(), which
  // then still puts the truncated file in place.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    throw ESaveError(QStringLiteral("Cannot create file %1: %2").arg(fileName, file.errorString()));
  }
  // Leaving by an error destroys the file unfinished, which removes what
  // was written so far.
  for (int first = 0; first < count;) {
    const int n = std::min(kLinesPerWrite, count - first);
    WriteAll(file, lines(first, n));
    first += n;
  }
  if (!file.commit()) ThrowWriteError(file);
}

}  // namespace wordlist
