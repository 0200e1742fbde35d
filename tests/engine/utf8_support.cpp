#include "utf8_support.h"

#include "lexmill/settings.h"

namespace lexmill_test {

void ConfigureUtf8(lexmill::TLexmill& parser, const Utf8Config& c) {
  lexmill::Settings settings;
  settings.Encoding = lexmill::TEncoding::kUtf8;
  settings.StripDiacritics = c.stripDiacritics;
  settings.MIN_WORD_LENGTH = c.min;
  settings.MAX_WORD_LENGTH = c.max;
  settings.NormalCharacters = c.normal;
  settings.SignificantCharacters = c.significant;
  settings.InsignificantChars = c.insignificant;
  settings.CmnWrdsActive = c.commonActive;
  settings.CommonWords.Clear();
  for (const std::string& w : c.commonWords) settings.CommonWords.Add(w);
  settings.ApplyTo(parser);
}

Utf8IllFormed IllFormedOf(const lexmill::TLexmill& parser) {
  const lexmill::IllFormedUtf8 found = parser.IllFormed();
  return {found.count, found.first};
}

}  // namespace lexmill_test
