#include "utf8_samples.h"

#include <iterator>
#include <string_view>

namespace lexmill_test {

namespace {

using namespace std::literals;

template <typename T, std::size_t N>
const T& Pick(std::mt19937& random, const T (&items)[N]) {
  return items[random() % N];
}

// Each entry one piece of text. Literal characters where they show, escapes
// for marks, spaces and bytes that do not.
const std::string_view kLetters[] = {
    "a", "b", "e", "s", "z", "A", "E", "S", "Z", "0", "7",
    // Latin: composed, and folding that changes the length.
    "é", "É", "è", "ü", "Ü", "ß", "ẞ", "ø", "Æ", "ǅ", "İ", "ı", "ﬁ", "ŉ",
    "\u212A",  // KELVIN SIGN, folds to k
    "\u212B",  // ANGSTROM SIGN, NFC makes it Å
    // Greek, with final sigma and the iota subscript.
    "Σ", "σ", "ς", "ά", "ΐ", "ᾳ", "ᾼ", "Ω", "\u2126",
    // Cyrillic.
    "Ж", "ж", "Ё", "ё", "я",
    // CJK, kana, a prolonged sound mark (Lm), halfwidth kana, Hangul
    // composed and as conjoining jamo.
    "中", "文", "か", "カ", "ー", "ｶ", "한", "\u1112\u1161\u11AB",
    // Digits and numbers of other kinds.
    "٣", "Ⅻ", "²",
    // Beyond the first plane: a cased Deseret letter, a math letter.
    "\U00010400", "\U0001D400"};
const std::string_view kMarks[] = {
    "\u0301",  // COMBINING ACUTE ACCENT
    "\u0308",  // COMBINING DIAERESIS
    "\u0323",  // COMBINING DOT BELOW, canonically before the acute
    "\u0307",  // COMBINING DOT ABOVE
    "\u0345",  // COMBINING GREEK YPOGEGRAMMENI, folds to iota
    "\u0903",  // DEVANAGARI SIGN VISARGA, a spacing mark (Mc)
    "\u20DD",  // COMBINING ENCLOSING CIRCLE (Me)
};
const std::string_view kOthers[] = {
    " ",      " ",         " ",      ".",      ",",      "/", "-", "'", "\n",
    "\0"sv,   "\u00A0",  // NO-BREAK SPACE
    "\u3000",            // IDEOGRAPHIC SPACE
    "\u2019", "\u201C",    "\u201D", "\u2014", "\u2026", "«", "»", "€", "，",
    "\u00AD",  // SOFT HYPHEN (Cf)
    "\u200D",  // ZERO WIDTH JOINER (Cf)
    "😀",      "\U000E0001"};
// Ill-formed: lone continuations, bytes that begin nothing, overlongs,
// surrogates, code points above U+10FFFF, and sequences cut short.
const std::string_view kIllFormed[] = {"\x80",     "\xBF",         "\xC0",         "\xC1\xBF",
                                       "\xE0\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
                                       "\xF0\x8F", "\xF4\x90",     "\xF5",         "\xFF",
                                       "\xC3",     "\xE2\x82",     "\xE2",         "\xF0\x9F\x98"};
// Long runs: across blocks and ranges, and past 255 bytes once folded.
const std::string_view kRuns[] = {"a", "é", "ß", "ж", ",", "\u0301", "中", "ΐ"};

// Words and what goes between them in ASCII prose.
const std::string_view kProse[] = {"the",   "The",  "cat", "a",         "of", "x1", "don't",
                                   "co-op", "U.S.", "THE", "wordsmith", "e",  "ss", "ab"};
const std::string_view kProseBetween[] = {" ", " ", ", ", ". ", "\n", "-", "'", ""};

// Words and what goes between them in prose of two-byte characters alone,
// which the scan classes a block at a time: Cyrillic, Greek, Latin-1 and
// Latin Extended-A, Armenian, Hebrew with its points, Arabic, capitals and
// marks among them, with two-byte punctuation and spaces between.
const std::string_view kTwoByteProse[] = {"мир",  "Привет", "ЯЗЫК", "ёлка", "κόσμος", "ΟΔΌΣ",
                                          "ς",    "äöü",    "ÉTÉ",  "łódź", "Ĳssel",  "բարեւ",
                                          "שָׁלוֹם", "سلام",   "о́н",   "ж",    "ßß"};
const std::string_view kTwoByteBetween[] = {" ",  " ", "·", "­", " ", "«", "»",
                                            ", ", "·", "",  "-", "́",  "׳"};

// Pieces of list syntax; a list is a few of them back to back.
const std::string_view kNormalPieces[] = {
    "a-z",     "A-Z",     "0-9",     "é",        "ß",        "α-ω",     "а-я",
    "Ж",       "-",       "\\p{L}",  "\\p{M}",   "\\p{N}",   "\\p{Lu}", "\\p{Ll}",
    "\\p{Lo}", "\\p{Mn}", "\\p{Nd}", "\\p{So}",  "\\p{C}",   "\\p{Cf}", "\\p{Zs}",
    "\\p{Xy}", "\\p{LC}", "\\p{Lc}", "\\p{L",    "\\\\",     "\\",      "\\q",
    "ω-α",     "é-ż",     "\x80",    "\xE2\x82", "z-\\p{L}", "\\p{L}-z"};
const std::string_view kSignificantPieces[] = {
    ".", "/",    "-",    "'",       "\u2019",  "\\p{Pd}", "\\p{Po}", "\\p{P}",
    "·", "\\\\", "\0"sv, "\\p{Zs}", "\\p{Sc}", "x--",     "a-",      "\xC0"};
const std::string_view kInsignificantPieces[] = {",",      "\u00AD", "\\p{Cf}", "\\p{Mn}", "x--",
                                                 "é",      "--",     "\u0301",  "'",       "-a",
                                                 "\\p{M}", "a",      "\0"sv,    "\\p{Zs}"};
const std::string_view kCommonWords[] = {
    "été",     "ÉTÉ", "e\u0301te\u0301", "the", "strasse", "straße", "ete",  "ΟΔΟΣ", "οδος", "ж",
    "caf\xE9", "a",   "i\u0307",         "ﬁ",   "k",       "ss",     "中文", "한",   "e",    "ab",
    "é,",      ""};

std::string ListOf(std::mt19937& random, const std::string_view* pieces, std::size_t count,
                   std::size_t most) {
  std::string list;
  for (std::size_t n = random() % (most + 1); n > 0; --n) list += pieces[random() % count];
  return list;
}

}  // namespace

std::string RandomUtf8Text(std::mt19937& random, std::size_t pieces, Prose prose) {
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) {
    const auto kind = random() % 20;
    if (kind < 9) {
      text += Pick(random, kLetters);
    } else if (kind < 11) {
      text += Pick(random, kMarks);
    } else if (kind < 17) {
      text += Pick(random, kOthers);
    } else if (kind < 19) {
      text += Pick(random, kIllFormed);
    } else if (random() % 4 == 0) {
      const std::string_view run = Pick(random, kRuns);
      for (std::size_t n = 100 + random() % 200; n > 0; --n) text += run;
    } else if (prose == Prose::kBetween && random() % 2 == 0) {
      // Prose of a few blocks, between the pieces around it: ASCII, where
      // the scan changes between ASCII and the rest, words going on
      // across; or two-byte characters, classed many at a time.
      const bool ascii = random() % 2 == 0;
      for (const std::size_t size = text.size() + 256 + random() % 400; text.size() < size;) {
        if (ascii)
          text += std::string(Pick(random, kProse)) += Pick(random, kProseBetween);
        else
          text += std::string(Pick(random, kTwoByteProse)) += Pick(random, kTwoByteBetween);
      }
    }
  }
  return text;
}

Utf8Config RandomUtf8Config(std::mt19937& random) {
  static const std::int16_t kMax[] = {-1, 0, 1, 2, 3, 5, 20, 20, 255, 300, 32767};
  Utf8Config c;
  // Half the time the default normal list, which most words need.
  if (random() % 2 == 0) c.normal = ListOf(random, kNormalPieces, std::size(kNormalPieces), 4);
  c.significant = ListOf(random, kSignificantPieces, std::size(kSignificantPieces), 3);
  c.insignificant = ListOf(random, kInsignificantPieces, std::size(kInsignificantPieces), 2);
  c.min = static_cast<std::int16_t>(static_cast<int>(random() % 6) - 1);
  c.max = Pick(random, kMax);
  c.commonActive = random() % 2 == 0;
  for (std::size_t n = random() % 6; n > 0; --n)
    c.commonWords.emplace_back(Pick(random, kCommonWords));
  if (random() % 4 == 0) c.commonWords.push_back(std::string(253, 's') + "ß");
  if (random() % 4 == 0) c.commonWords.push_back(std::string(254, 's') + "ß");
  c.stripDiacritics = random() % 2 == 0;
  return c;
}

std::string RandomAsciiText(std::mt19937& random, std::size_t size) {
  static const char kAlphabet[] = "aAbBc.,-/ x1\0\\";
  std::string text(size, ' ');
  for (char& b : text) b = kAlphabet[random() % (sizeof kAlphabet - 1)];
  if (size > 300 && random() % 3 == 0)
    text.replace(random() % (size - 300), 300,
                 random() % 2 == 0 ? std::string(300, 'a') : std::string(150, 'a') + ",");
  return text;
}

Utf8Config RandomAsciiConfig(std::mt19937& random) {
  static const std::string_view kNormal[] = {"a",    "a-c", "ab",     "b-a", "a-",
                                             "A-Ca", "",    "0-9a-c", "a.",  "a\0"sv};
  static const std::string_view kSignificant[] = {"", ".", "./", "-", ".b", "a-c", "\0"sv};
  static const std::string_view kInsignificant[] = {"",  ",",  "a",  "x--", ",.",
                                                    "A", "b-", "--", "\0"sv};
  static const std::int16_t kMax[] = {-1, 0, 1, 3, 20, 255, 300};
  Utf8Config c;
  c.normal = Pick(random, kNormal);
  c.significant = Pick(random, kSignificant);
  c.insignificant = Pick(random, kInsignificant);
  c.min = static_cast<std::int16_t>(static_cast<int>(random() % 6) - 1);
  c.max = Pick(random, kMax);
  c.commonActive = random() % 2 == 0;
  c.commonWords = {"ab", "A", "b.c", "Bc", "a", std::string(255, 'a')};
  c.stripDiacritics = random() % 2 == 0;
  return c;
}

}  // namespace lexmill_test
