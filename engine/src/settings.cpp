/*
 * Validates a set of parser settings and copies it to and from a live parser. Check stops at the
 * first bad value by throwing EInvalidSetting with the setting's name and the reason. ApplyTo and
 * Of mirror each other field by field, so a new setting needs a line in both. ApplyTo does not
 * call Check itself.
 */
#include "lexmill/settings.h"

#include <optional>
#include <string>

#include "lexmill/char_set.h"
#include "lexmill/error.h"
#include "lexmill/lexmill.h"
#include "lexmill/wordlist_config.h"

namespace lexmill {
namespace {

void CheckCharList(const char* setting, const std::string& list, DashRule rule,
                   TEncoding encoding) {
  if (const std::optional<std::string> problem = CharListProblem(list, rule, encoding))
    throw EInvalidSetting(setting, *problem);
}

// Both bounds are inclusive: with least 1, a length of 0 throws "0 is not within 1..", followed by
// the value of most, while 1 passes.
void CheckLength(const char* setting, std::int16_t length, int least, int most) {
  if (length < least || length > most)
    throw EInvalidSetting(setting, std::to_string(length) + " is not within " +
                                       std::to_string(least) + ".." + std::to_string(most));
}

}  // namespace

const TStringList& Settings::WordListCommonWords() {
  // Built on the first call and kept until the program exits, so the returned reference stays
  // good; initialisation of a local static is thread-safe.
  static const TStringList words = [] {
    TStringList list;
    for (const std::string_view word : kWordListCommonWords) list.Add(word);
    return list;
  }();
  return words;
}

void Settings::Check() const {
  CheckLength("MIN_WORD_LENGTH", MIN_WORD_LENGTH, 0, kMinWordLengthLimit);
  CheckLength("MAX_WORD_LENGTH", MAX_WORD_LENGTH, 1, kMaxWordLengthLimit);
  // Each list is judged under the chosen Encoding, so changing Encoding alone calls for a new
  // Check.
  CheckCharList("NormalCharacters", NormalCharacters, DashRule::kRange, Encoding);
  CheckCharList("SignificantCharacters", SignificantCharacters, DashRule::kRange, Encoding);
  CheckCharList("InsignificantChars", InsignificantChars, DashRule::kInsignificant, Encoding);
  if (StripDiacritics && Encoding != TEncoding::kUtf8)
    throw EInvalidSetting("StripDiacritics", "only the UTF-8 mode has diacritics to strip");
}

void Settings::ApplyTo(TLexmill& parser) const {
  parser.MIN_WORD_LENGTH = MIN_WORD_LENGTH;
  parser.MAX_WORD_LENGTH = MAX_WORD_LENGTH;
  parser.NormalCharacters = std::string_view(NormalCharacters);
  parser.SignificantCharacters = std::string_view(SignificantCharacters);
  parser.InsignificantChars = std::string_view(InsignificantChars);
  parser.SetCommonWords(CommonWords);
  parser.CmnWrdsActive = CmnWrdsActive;
  parser.Encoding = Encoding;
  parser.StripDiacritics = StripDiacritics;
  // Runs last, once all the fields above hold their new values.
  parser.AfterLoad();
}

Settings Settings::Of(const TLexmill& parser) {
  Settings s;
  s.MIN_WORD_LENGTH = parser.MIN_WORD_LENGTH;
  s.MAX_WORD_LENGTH = parser.MAX_WORD_LENGTH;
  // Copies the characters, so the result does not depend on the parser's lifetime.
  s.NormalCharacters = std::string(parser.NormalCharacters.view());
  s.SignificantCharacters = std::string(parser.SignificantCharacters.view());
  s.InsignificantChars = std::string(parser.InsignificantChars.view());
  s.CommonWords = parser.CommonWords();
  s.CmnWrdsActive = parser.CmnWrdsActive;
  s.Encoding = parser.Encoding;
  s.StripDiacritics = parser.StripDiacritics;
  return s;
}

}  // namespace lexmill
