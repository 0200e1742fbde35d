// What the window asks of the model behind each of its views: the lines
// that Copy All and Save give, one a row shown, and the word a row is
// about, for its concordance.
#ifndef WORDLIST_LINES_MODEL_H_
#define WORDLIST_LINES_MODEL_H_

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace wordlist {

class TLinesModel {
 public:
  virtual ~TLinesModel() = default;

  // Rows shown.
  virtual int LineCount() const = 0;
  // The `count` rows from `first` on, each as the bytes of its line and a
  // line feed.
  virtual QByteArray LineBytes(int first, int count) const = 0;
  // The text that Copy puts on the clipboard for `row`.
  virtual QString CopyText(int row) const = 0;
  // The word that row `row` shows, as its bytes, or nothing.
  virtual std::optional<std::string> WordAt(int row) const = 0;
};

}  // namespace wordlist

#endif  // WORDLIST_LINES_MODEL_H_
