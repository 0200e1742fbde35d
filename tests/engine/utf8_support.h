// The UTF-8 mode's configuration applied to the engine, and what the engine
// tells of ill-formed bytes in the model's terms.
#ifndef LEXMILL_TESTS_ENGINE_UTF8_SUPPORT_H_
#define LEXMILL_TESTS_ENGINE_UTF8_SUPPORT_H_

#include "lexmill/lexmill.h"
#include "utf8_model.h"

namespace lexmill_test {

// Applies `c` to `parser` in the UTF-8 mode and calls AfterLoad.
void ConfigureUtf8(lexmill::TLexmill& parser, const Utf8Config& c);
// `c` as the parser's settings, in the UTF-8 mode.
lexmill::Settings Utf8SettingsOf(const Utf8Config& c);

// The parser's count of ill-formed sequences so far, and the first.
Utf8IllFormed IllFormedOf(const lexmill::TLexmill& parser);

}  // namespace lexmill_test

#endif  // LEXMILL_TESTS_ENGINE_UTF8_SUPPORT_H_
