// How the windows show a word's bytes, and how a typed text becomes bytes
// to look for among the words.
//
// Words are bytes in no particular code page. Shown one Latin-1 character
// a byte, none is lost, where decoding them as UTF-8 would turn every byte
// that is not part of a valid sequence into U+FFFD. A parser that decodes
// UTF-8 itself gives words that are valid UTF-8, and those are shown as
// the text they are (kUtf8).
#ifndef WORDLIST_WORD_TEXT_H_
#define WORDLIST_WORD_TEXT_H_

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace wordlist {

enum class TWordEncoding {
  kLatin1,  // a character a byte
  kUtf8,    // words that are UTF-8 text
};

QString WordText(std::string_view bytes, TWordEncoding encoding);

// The bytes of `text` as the words hold them, or nothing when `text` has a
// character that no word can hold (one above U+00FF in kLatin1).
std::optional<std::string> WordBytes(const QString& text, TWordEncoding encoding);

}  // namespace wordlist

#endif  // WORDLIST_WORD_TEXT_H_
