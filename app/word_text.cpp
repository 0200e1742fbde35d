/*
 * Turns words' bytes into text and typed text back into bytes, both by the same encoding.
 */
#include "word_text.h"

#include <QByteArray>

#include <algorithm>

namespace wordlist {

QString WordText(std::string_view bytes, TWordEncoding encoding) {
  const auto size = static_cast<qsizetype>(bytes.size());
  return encoding == TWordEncoding::kUtf8 ? QString::fromUtf8(bytes.data(), size)
                                          : QString::fromLatin1(bytes.data(), size);
}

std::optional<std::string> WordBytes(const QString& text, TWordEncoding encoding) {
  if (encoding == TWordEncoding::kUtf8) return text.toUtf8().toStdString();
  // Checked before converting, since toLatin1 has no byte for such a character and the result
  // would not stand for the typed text.
  if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; }))
    return std::nullopt;
  return text.toLatin1().toStdString();
}

}  // namespace wordlist
