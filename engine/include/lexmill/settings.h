// Settings: a parser's configuration as one value, which front ends keep,
// check, copy between threads and apply to as many parsers as they like.
//
//   #include <lexmill/settings.h>
//
//   lexmill::Settings settings;          // the word list window's configuration
//   settings.MIN_WORD_LENGTH = 3;
//   settings.NormalCharacters = "a-zA-Z";
//   settings.Check();                    // throws std::invalid_argument: "z-a", ...
//   lexmill::TLexmill parser;
//   settings.ApplyTo(parser);            // the properties, then AfterLoad
//
// The fields are the component's published properties under their own
// names. A copy is cheap whatever the list of common words holds: copies
// share the list's strings, and every parser configured from them shares
// one compiled set of those words.
#ifndef LEXMILL_SETTINGS_H_
#define LEXMILL_SETTINGS_H_

#include <cstdint>
#include <string>

#include "lexmill/char_set.h"
#include "lexmill/string_list.h"

namespace lexmill {

class TLexmill;

struct Settings {
  // Shortest and longest words, in the ranges Check allows.
  static constexpr std::int16_t kMinWordLengthLimit = 32767;
  static constexpr std::int16_t kMaxWordLengthLimit = 255;

  // The defaults are the word list window's: its parser's stored
  // configuration over a freshly constructed component.
  std::int16_t MIN_WORD_LENGTH = 0;
  std::int16_t MAX_WORD_LENGTH = 20;
  std::string NormalCharacters = "0-9A-Za-z";
  std::string SignificantCharacters = "./";
  std::string InsignificantChars = ",";
  TStringList CommonWords = WordListCommonWords();
  bool CmnWrdsActive = true;
  TEncoding Encoding = TEncoding::kBytes;
  bool StripDiacritics = false;

  // The 121 common words of the word list window, in upper case and
  // ascending order.
  static const TStringList& WordListCommonWords();

  // Throws std::invalid_argument, its message naming the setting and what
  // is wrong with it, for a value that a parser would silently read other
  // than it says: a character list of more than 255 bytes or with a
  // reversed range ("z-a") and, in the UTF-8 mode, one that is not UTF-8
  // or names no category, MIN_WORD_LENGTH outside 0..32767,
  // MAX_WORD_LENGTH outside 1..255, StripDiacritics in the byte mode.
  void Check() const;

  // Sets `parser`'s properties to these, then calls its AfterLoad.
  void ApplyTo(TLexmill& parser) const;
  // The settings `parser`'s properties hold.
  static Settings Of(const TLexmill& parser);

  friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace lexmill

#endif  // LEXMILL_SETTINGS_H_
