// The error raised when the list of words cannot be saved.
#ifndef WORDLIST_SAVE_ERROR_H_
#define WORDLIST_SAVE_ERROR_H_

#include <QString>

#include <stdexcept>

namespace wordlist {

// The message names the file and says what the system gave as the reason.
// It is kept in the local 8-bit encoding, as the engine keeps its file
// names, so that the report decodes both alike.
class ESaveError : public std::runtime_error {
 public:
  explicit ESaveError(const QString& message)
      : std::runtime_error(message.toLocal8Bit().toStdString()) {}
};

}  // namespace wordlist

#endif  // WORDLIST_SAVE_ERROR_H_
