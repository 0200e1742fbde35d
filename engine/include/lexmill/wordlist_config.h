// The configuration the word list window gives its parser, shared by the
// window and the lexmill command so that both find the same words.
#ifndef LEXMILL_WORDLIST_CONFIG_H_
#define LEXMILL_WORDLIST_CONFIG_H_

#include <array>
#include <string_view>

namespace lexmill {

class TLexmill;

// The 121 common words, in upper case and ascending order.
extern const std::array<std::string_view, 121> kWordListCommonWords;

// MIN_WORD_LENGTH 0, "0-9A-Za-z", "./", ",", CmnWrdsActive and the common
// words above, then AfterLoad; MAX_WORD_LENGTH keeps its value. The same
// as a default Settings (lexmill/settings.h) but for MAX_WORD_LENGTH.
void ApplyWordListConfig(TLexmill& parser);

}  // namespace lexmill

#endif  // LEXMILL_WORDLIST_CONFIG_H_
