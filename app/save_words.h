// Writing the listed words to a text file.
#ifndef WORDLIST_SAVE_WORDS_H_
#define WORDLIST_SAVE_WORDS_H_

#include <QString>

namespace wordlist {

class TListBox;

// Writes every entry of `list` to the file `fileName`, one a line, as the
// bytes it is, each line ended by a line feed. The file is written beside
// its place under another name and takes that place only once it is
// whole, so that a failure leaves whatever was there before, and no part
// of the new file. Throws ESaveError: "Cannot create file NAME: REASON"
// when it cannot be started, "Cannot write file NAME: REASON" when it
// cannot be finished.
void SaveWords(const TListBox& list, const QString& fileName);

}  // namespace wordlist

#endif  // WORDLIST_SAVE_WORDS_H_
