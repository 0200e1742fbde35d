// Random texts and configurations for the UTF-8 mode's tests: texts that
// mix scripts, composed and decomposed forms, case pairs whose folding
// changes their length, and ill-formed bytes of every kind; lists built of
// literal code points, ranges, categories and escapes.
#ifndef LEXMILL_TESTS_ENGINE_UTF8_SAMPLES_H_
#define LEXMILL_TESTS_ENGINE_UTF8_SAMPLES_H_

#include <cstddef>
#include <random>
#include <string>

#include "utf8_model.h"

namespace lexmill_test {

// About `pieces` pieces: characters, marks, spaces and punctuation of
// several scripts, ill-formed sequences, and now and then a long run of
// one character, so that words cross blocks, ranges and the 255-byte cut.
// With Prose::kBetween, now and then a few blocks of prose too: of ASCII,
// where the scan changes between ASCII and the rest, or of two-byte
// characters, which it classes many at a time; they make the text several
// times longer.
enum class Prose { kNone, kBetween };
std::string RandomUtf8Text(std::mt19937& random, std::size_t pieces, Prose prose = Prose::kNone);

// Lists drawn from pieces of list syntax, lengths around the edges, the
// diacritics switch, and common words in several cases and forms.
Utf8Config RandomUtf8Config(std::mt19937& random);

// A text of the byte mode's kind (ASCII alone) and a configuration of
// ASCII lists without backslashes, which both modes read alike.
std::string RandomAsciiText(std::mt19937& random, std::size_t size);
Utf8Config RandomAsciiConfig(std::mt19937& random);

}  // namespace lexmill_test

#endif  // LEXMILL_TESTS_ENGINE_UTF8_SAMPLES_H_
