/*
 * Supplies a table of common English words and sets a parser up with the default Settings, save
 * for its own maximum word length.
 */
#include "lexmill/wordlist_config.h"

#include "lexmill/lexmill.h"
#include "lexmill/settings.h"

namespace lexmill {

// The words are in upper case and in ascending byte order. The size is part of the type: a word
// more than 121 does not compile, while one fewer leaves an empty string at the end, so change the
// number along with the words.
const std::array<std::string_view, 121> kWordListCommonWords = {
    "A",           "ABOUT",   "AFTER", "ALL",     "ALSO",  "AN",       "AND",       "ANOTHER",
    "ANY",         "ARE",     "AS",    "AT",      "BE",    "BECAUSE",  "BEEN",      "BEFORE",
    "BEING",       "BETWEEN", "BOTH",  "BUT",     "BY",    "CAME",     "CAN",       "COME",
    "COULD",       "DID",     "DO",    "EACH",    "EVEN",  "FOR",      "FROM",      "FURTHER",
    "FURTHERMORE", "GET",     "GOT",   "HA",      "HAS",   "HAVE",     "HE",        "HER",
    "HERE",        "HI",      "HIM",   "HIMSELF", "HOW",   "HOWEVER",  "I",         "IF",
    "IN",          "INDEED",  "INTO",  "IS",      "IT",    "ITS",      "JUST",      "LIKE",
    "MADE",        "MANY",    "ME",    "MIGHT",   "MORE",  "MOREOVER", "MOST",      "MUCH",
    "MUST",        "MY",      "NEVER", "NOT",     "NOW",   "OF",       "ON",        "ONLY",
    "OR",          "OTHER",   "OUR",   "OUT",     "OVER",  "SAID",     "SAME",      "SEE",
    "SHE",         "SHOULD",  "SINCE", "SOME",    "STILL", "SUCH",     "TAKE",      "THAN",
    "THAT",        "THE",     "THEIR", "THEM",    "THEN",  "THERE",    "THEREFORE", "THESE",
    "THEY",        "THIS",    "THOSE", "THROUGH", "THUS",  "TO",       "TOO",       "UNDER",
    "UP",          "VERY",    "WAS",   "WAY",     "WE",    "WELL",     "WERE",      "WHAT",
    "WHEN",        "WHERE",   "WHICH", "WHILE",   "WHO",   "WILL",     "WITH",      "WOULD",
    "YOU",
};

void ApplyWordListConfig(TLexmill& parser) {
  Settings window;
  // Has to come before ApplyTo, which would otherwise work from the default maximum instead of the
  // parser's own.
  window.MAX_WORD_LENGTH = parser.MAX_WORD_LENGTH;
  window.ApplyTo(parser);
}

}  // namespace lexmill
