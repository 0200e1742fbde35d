/*
 * Carries a model configuration into the engine and the engine's ill-formed count back into the
 * model's type, so that tests can compare the two directly. The UTF-8 settings extend those
 * SettingsOf gives.
 */
#include "utf8_support.h"

#include "lexmill/settings.h"

namespace lexmill_test {

void ConfigureUtf8(lexmill::TLexmill& parser, const Utf8Config& c) {
  Utf8SettingsOf(c).ApplyTo(parser);
}

lexmill::Settings Utf8SettingsOf(const Utf8Config& c) {
  lexmill::Settings settings = SettingsOf(c);
  settings.Encoding = lexmill::TEncoding::kUtf8;
  settings.StripDiacritics = c.stripDiacritics;
  return settings;
}

Utf8IllFormed IllFormedOf(const lexmill::TLexmill& parser) {
  const lexmill::IllFormedUtf8 found = parser.IllFormed();
  return {found.count, found.first};
}

}  // namespace lexmill_test
