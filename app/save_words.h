// Writing the lines of a view (words, counts, concordance lines) to a text
// file.
#ifndef WORDLIST_SAVE_WORDS_H_
#define WORDLIST_SAVE_WORDS_H_

#include <QByteArray>
#include <QString>

#include <functional>

namespace wordlist {

// The bytes of `count` lines from `first` on, each ended by a line feed.
using LineSource = std::function<QByteArray(int first, int count)>;

// Writes the `count` lines that `lines` gives to the file `fileName`, a
// few thousand at a time, so that a list of millions is neither copied
// whole nor written a line at a time. The file is written beside its
// place under another name and takes that place only once it is whole,
// so that a failure leaves whatever was there before, and no part of the
// new file. Throws ESaveError: "Cannot create file NAME: REASON" when it
// cannot be started, "Cannot write file NAME: REASON" when it cannot be
// finished.
void SaveLines(const QString& fileName, int count, const LineSource& lines);

}  // namespace wordlist

#endif  // WORDLIST_SAVE_WORDS_H_
