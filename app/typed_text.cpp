#include "typed_text.h"

#include <QByteArray>

#include <algorithm>

namespace wordlist {

std::string TypedTextBytes(const QString& text) {
  // Every character takes at least one byte, so 255 bytes never hold more
  // than the first 255 characters, and the first 255 UTF-16 units always
  // give at least 255 bytes. A surrogate pair that those units cut in two
  // would start at byte 254 or later and be dropped by the byte cut; its
  // first half is left out here, or it would be encoded as a '?'.
  qsizetype units = std::min(text.size(), kTypedCharacters);
  if (units < text.size() && text.at(units - 1).isHighSurrogate()) --units;
  const QByteArray utf8 = QStringView(text).left(units).toUtf8();
  auto size = static_cast<std::size_t>(utf8.size());
  if (size > kTypedBytes) {
    // Back off from the first byte past the limit to a character's start.
    size = kTypedBytes;
    while (size > 0 &&
           (static_cast<unsigned char>(utf8[static_cast<qsizetype>(size)]) & 0xC0) == 0x80)
      --size;
  }
  return std::string(utf8.constData(), size);
}

}  // namespace wordlist
