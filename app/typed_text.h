// The bytes that the word list hands to the parser for a typed text.
#ifndef WORDLIST_TYPED_TEXT_H_
#define WORDLIST_TYPED_TEXT_H_

#include <QString>

#include <cstddef>
#include <string>

namespace wordlist {

// Characters of a typed text that are used, and the bytes they may take.
inline constexpr qsizetype kTypedCharacters = 255;
inline constexpr std::size_t kTypedBytes = 255;

// The first 255 characters of `text`, encoded as UTF-8 and held to 255
// bytes. The cut never splits a character: one whose bytes would run past
// the 255th is left out whole, so the parser never sees a broken sequence.
std::string TypedTextBytes(const QString& text);

}  // namespace wordlist

#endif  // WORDLIST_TYPED_TEXT_H_
