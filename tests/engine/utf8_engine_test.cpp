// The engine's UTF-8 mode against the model in utf8_model.h: the words of
// every script through every way of taking them, every source and block
// size, byte ranges cut anywhere (inside characters too), the count of
// ill-formed sequences, failing reads; on ASCII, the byte mode's words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "classifiers.h"
#include "lexmill/error.h"
#include "lexmill/lexmill.h"
#include "lexmill/settings.h"
#include "support.h"
#include "utf8_model.h"
#include "utf8_samples.h"
#include "utf8_support.h"

namespace {

namespace fs = std::filesystem;
using lexmill::TEncoding;
using lexmill::TLexmill;
using lexmill_test::Classifiers;
using lexmill_test::ClassifierScope;
using lexmill_test::ConfigureUtf8;
using lexmill_test::Escaped;
using lexmill_test::FakeStream;
using lexmill_test::IllFormedOf;
using lexmill_test::ModelIllFormed;
using lexmill_test::Reader;
using lexmill_test::SpannedWord;
using lexmill_test::Utf8Config;
using lexmill_test::Utf8IllFormed;
using lexmill_test::Utf8ModelSpans;
using lexmill_test::Utf8ModelTexts;
using Spans = std::vector<SpannedWord>;
using Words = std::vector<std::string>;
using namespace std::literals;

// ReadWords's separator: a byte that valid UTF-8 never holds, where any
// other may be in a word.
constexpr char kSeparator = '\xFF';

struct Case {
  Utf8Config config;
  std::string text;
  std::size_t blockSize;
};

Case RandomCase(std::mt19937& random, std::size_t pieces,
                lexmill_test::Prose prose = lexmill_test::Prose::kBetween) {
  Case c;
  c.config = lexmill_test::RandomUtf8Config(random);
  c.text = lexmill_test::RandomUtf8Text(random, random() % pieces, prose);
  c.blockSize = 1 + random() % (random() % 4 == 0 ? 300 : 8);
  return c;
}

std::string Context(const Case& c) {
  std::ostringstream os;
  os << c.config << ", block " << c.blockSize << ", text \"" << Escaped(c.text) << '"';
  return os.str();
}

// Every reader of `parser`, loaded with `text` anew, gives `expected` (the
// model's words) as that reader reports them.
void ExpectEveryReaderGives(TLexmill& parser, const std::string& text, const Words& expected,
                            const std::string& context) {
  for (const Reader reader : lexmill_test::kReaders) {
    parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(text));
    Words words;
    lexmill_test::TakeWords(parser, reader, words, text.size() + 1, kSeparator);
    EXPECT_EQ(words, lexmill_test::AsReported(expected, reader))
        << lexmill_test::ReaderName(reader) << ", " << context;
  }
}

// `text` at every place against the blocks (after 0 to 129 spaces) gives
// the model's words under each of `configs`, through every reader, with
// either classifier and so either build of the scan; each place with a
// block size of its own, so that refills fall anywhere.
void ExpectEveryPlaceGives(const std::string& text, std::initializer_list<Utf8Config> configs) {
  for (const auto& [name, classifier] : Classifiers()) {
    const ClassifierScope scope(classifier);
    for (const Utf8Config& c : configs) {
      for (std::size_t at = 0; at < 130; ++at) {
        const std::string placed = std::string(at, ' ') + text;
        const Words expected = Utf8ModelTexts(placed, c);
        TLexmill parser;
        const std::size_t blockSize = at % 4 == 0 ? TLexmill::kDefaultBlockSize : 1 + at * 7 % 300;
        parser.SetBlockSize(blockSize);
        ConfigureUtf8(parser, c);
        std::ostringstream context;
        context << name << ", " << c << ", at " << at << ", block " << blockSize;
        ExpectEveryReaderGives(parser, placed, expected, context.str());
      }
    }
  }
}

// A few cuts, most of them inside characters: after a lead byte or a
// continuation byte, where a range must look back to find where it is.
std::vector<std::int64_t> RandomCuts(std::mt19937& random, const std::string& text) {
  std::vector<std::int64_t> inside;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
      inside.push_back(static_cast<std::int64_t>(i));
  std::vector<std::int64_t> cuts{0, static_cast<std::int64_t>(text.size())};
  for (std::size_t n = random() % 8; n > 0; --n) {
    if (!inside.empty() && random() % 3 != 0)
      cuts.push_back(inside[random() % inside.size()]);
    else
      cuts.push_back(static_cast<std::int64_t>(random() % (text.size() + 1)));
  }
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

TEST(Utf8ModeTest, TheByteModeIsTheDefault) {
  const TLexmill parser;
  EXPECT_EQ(parser.Encoding, TEncoding::kBytes);
  EXPECT_FALSE(parser.StripDiacritics);
  const lexmill::Settings settings;
  EXPECT_EQ(settings.Encoding, TEncoding::kBytes);
  EXPECT_FALSE(settings.StripDiacritics);
}

// Checked by hand, not by the model: the words a new user expects.
TEST(Utf8ModeTest, WordsOfEveryScript) {
  const struct {
    std::string_view text;
    bool strip;
    Words words;
  } cases[] = {
      {"café était Straßen ÄRGER Über über",
       false,
       {"café", "était", "strassen", "ärger", "über", "über"}},
      {"cafe\u0301 RÉFÉRENCES", false, {"café", "références"}},
      {"Привет, МИР! ΟΔΟΣ οδός", false, {"привет", "мир", "οδοσ", "οδόσ"}},
      {"中文分词，很难。", false, {"中文分词", "很难"}},
      {"“quoted” l’été… 12\u00A0000\u00A0€ «Oui»—dit",
       false,
       {"quoted", "l", "été", "12", "000", "oui", "dit"}},
      {"いろはにほへとちりぬるをわかよたれそつねならむ",
       false,
       {"いろはにほへとちりぬるをわかよたれそつね"}},
      {"café naïve İstanbul ΆΓΙΟΣ", true, {"cafe", "naive", "istanbul", "αγιοσ"}},
      {"ab\x80"
       "cd\xE2\x82"
       "ef",
       false,
       {"ab", "cd", "ef"}},
  };
  for (const auto& k : cases) {
    Utf8Config c;
    c.min = 0;
    c.significant = "./";
    c.insignificant = ",";
    c.stripDiacritics = k.strip;
    TLexmill parser;
    ConfigureUtf8(parser, c);
    parser.LoadString(k.text);
    EXPECT_EQ(lexmill_test::Drain(parser, k.text.size()), k.words) << Escaped(k.text);
  }
}

// The encoding, the diacritics and the lists all take effect at AfterLoad,
// and an empty normal list becomes the mode's own default there.
TEST(Utf8ModeTest, SettingsTakeEffectAtAfterLoad) {
  TLexmill parser;
  parser.AfterLoad();
  EXPECT_EQ(parser.NormalCharacters.view(), "0-9A-Za-z");
  parser.Encoding = TEncoding::kUtf8;
  parser.StripDiacritics = true;
  parser.LoadString("café"sv);
  EXPECT_EQ(lexmill_test::Drain(parser, 4), Words{"caf"});
  parser.NormalCharacters = "";
  parser.AfterLoad();
  EXPECT_EQ(parser.NormalCharacters.view(), lexmill_test::kUtf8DefaultNormal);
  parser.LoadString("café"sv);
  EXPECT_EQ(lexmill_test::Drain(parser, 4), Words{"cafe"});
  parser.StripDiacritics = false;
  parser.LoadString("café"sv);
  EXPECT_EQ(lexmill_test::Drain(parser, 4), Words{"cafe"});
  parser.AfterLoad();
  parser.LoadString("café"sv);
  EXPECT_EQ(lexmill_test::Drain(parser, 4), Words{"café"});
  parser.Encoding = TEncoding::kBytes;
  parser.NormalCharacters = "";
  parser.AfterLoad();
  EXPECT_EQ(parser.NormalCharacters.view(), "0-9A-Za-z");
  parser.LoadString("café"sv);
  EXPECT_EQ(lexmill_test::Drain(parser, 4), Words{"caf"});
}

// Every way of taking words gives the model's, from a stream in short
// reads with small blocks, and the count of ill-formed sequences is the
// model's once the source is exhausted; with either build of the scan.
TEST(Utf8ModeTest, EveryReaderGivesTheModelsWords) {
  for (const auto& [name, classifier] : Classifiers()) {
    const ClassifierScope scope(classifier);
    std::mt19937 random(8);
    for (int round = 0; round < 300; ++round) {
      const Case c = RandomCase(random, 120);
      const Words expected = Utf8ModelTexts(c.text, c.config);
      lexmill_test::StreamLog log;  // outlives the parser, which owns the stream
      TLexmill parser;
      parser.SetBlockSize(c.blockSize);
      ConfigureUtf8(parser, c.config);
      for (const Reader reader : lexmill_test::kReaders) {
        parser.LoadStream(std::make_unique<FakeStream>(
            c.text, FakeStream::Options{-1, 1 + random() % 5, 0}, &log));
        Words words;
        lexmill_test::TakeWords(parser, reader, words, c.text.size() + 1, kSeparator);
        EXPECT_EQ(words, lexmill_test::AsReported(expected, reader))
            << name << ", " << lexmill_test::ReaderName(reader) << ", round " << round << ", "
            << Context(c);
        EXPECT_EQ(IllFormedOf(parser), ModelIllFormed(c.text))
            << name << ", " << lexmill_test::ReaderName(reader) << ", round " << round << ", "
            << Context(c);
      }
    }
  }
}

class Utf8SourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        fs::path(::testing::TempDir()) / ("lexmill_engine_" + std::string(info->test_suite_name()) +
                                          "_" + info->name() + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Write(const std::string& bytes) {
    const std::string path = (dir_ / "source.txt").string();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};

// The words with their spans, by NextWord and LastSpan and by ReadSpans,
// from a file, a stream, a short string (its first 255 bytes, which may
// end inside a character) and a NUL-terminated text (up to its NUL). One
// parser reads them all in turn: a load leaves nothing of the one before,
// its count of ill-formed sequences included.
TEST_F(Utf8SourceTest, EverySourceGivesTheModelsSpans) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    const Case c = RandomCase(random, 100);
    const std::string path = Write(c.text);
    const std::string shortString = c.text.substr(0, lexmill::ShortString::kCapacity);
    const std::string pchar = c.text.substr(0, c.text.find('\0'));
    lexmill_test::StreamLog log;
    const struct {
      const char* name;
      std::string_view bytes;
      std::function<void(TLexmill&)> load;
    } sources[] = {
        {"file", c.text, [&](TLexmill& p) { p.SetFileToParse(path); }},
        {"stream", c.text,
         [&](TLexmill& p) {
           p.LoadStream(std::make_unique<FakeStream>(
               c.text, FakeStream::Options{FakeStream::kDataSize, 1 + random() % 7, 0}, &log));
         }},
        {"string", shortString, [&](TLexmill& p) { p.LoadString(c.text); }},
        {"text", pchar, [&](TLexmill& p) { p.LoadPChar(c.text.c_str()); }},
    };
    TLexmill parser;
    parser.SetBlockSize(c.blockSize);
    ConfigureUtf8(parser, c.config);
    for (const auto& source : sources) {
      const Spans expected = Utf8ModelSpans(source.bytes, c.config);
      for (const std::size_t records : {std::size_t{0}, std::size_t{1} + random() % 4}) {
        source.load(parser);
        EXPECT_LE(IllFormedOf(parser).count, ModelIllFormed(source.bytes).count);
        Spans words;
        lexmill_test::TakeSpans(parser, records, words, c.text.size() + 1);
        EXPECT_EQ(words, expected)
            << source.name << ", " << records << " records, round " << round << ", " << Context(c);
        EXPECT_EQ(IllFormedOf(parser), ModelIllFormed(source.bytes))
            << source.name << ", round " << round << ", " << Context(c);
      }
    }
  }
}

// The ranges of a partition cut anywhere give, in order, the whole text's
// words with their spans, read from a file, from a stream that seeks and
// from one that cannot; each range counts the ill-formed sequences that
// begin in it.
TEST_F(Utf8SourceTest, RangesOfRandomPartitions) {
  std::mt19937 random(77);
  // Each stream's log outlives it; the last one's the parser.
  std::list<lexmill_test::StreamLog> logs;
  TLexmill parser;
  for (int round = 0; round < 250; ++round) {
    const Case c = RandomCase(random, 100);
    const std::vector<std::int64_t> cuts = RandomCuts(random, c.text);
    const std::string path = Write(c.text);
    const auto way = random() % 3;
    const std::size_t records = random() % 2 == 0 ? 0 : 1 + random() % 4;
    std::string context = std::string(way == 0   ? "file"
                                      : way == 1 ? "seekable"
                                                 : "a pipe") +
                          ", " + std::to_string(records) + " records, cuts";
    for (const std::int64_t cut : cuts) context += " " + std::to_string(cut);
    context += ", round " + std::to_string(round) + ", " + Context(c);

    parser.SetBlockSize(c.blockSize);
    ConfigureUtf8(parser, c.config);
    Spans words;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const std::int64_t stop =
          i + 2 == cuts.size() && random() % 2 == 0 ? TLexmill::kToEnd : cuts[i + 1];
      if (way == 0) {
        parser.SetFileToParse(path, cuts[i], stop);
      } else if (way == 1) {
        parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(c.text), cuts[i], stop);
      } else {
        parser.LoadStream(
            std::make_unique<FakeStream>(c.text, FakeStream::Options{-1, 1 + random() % 5, 0},
                                         &logs.emplace_back()),
            cuts[i], stop);
      }
      lexmill_test::TakeSpans(parser, records, words, c.text.size() + 1);
      EXPECT_EQ(parser.PercentDone(), 100) << "range " << i << ", " << context;
      EXPECT_EQ(IllFormedOf(parser), ModelIllFormed(c.text, cuts[i], cuts[i + 1]))
          << "range " << i << ", " << context;
    }
    EXPECT_EQ(words, Utf8ModelSpans(c.text, c.config)) << context;
  }
}

// The count only grows while a source is read, starts again with each
// load, and comes out whole at the end whichever way the words are taken.
TEST(Utf8ModeTest, IllFormedCountsOneSourceAtATime) {
  std::mt19937 random(12);
  for (int round = 0; round < 150; ++round) {
    const Case c = RandomCase(random, 80);
    const Utf8IllFormed whole = ModelIllFormed(c.text);
    TLexmill parser;
    parser.SetBlockSize(c.blockSize);
    ConfigureUtf8(parser, c.config);
    parser.LoadStream(std::make_unique<lexmill::TMemoryStream>("\x80\x80\x80"sv));
    lexmill_test::Drain(parser, 4);
    EXPECT_EQ(IllFormedOf(parser), (Utf8IllFormed{3, 0}));
    parser.LoadStream(std::make_unique<lexmill::TMemoryStream>(c.text));
    Utf8IllFormed last = IllFormedOf(parser);
    EXPECT_LE(last.count, whole.count) << Context(c);
    while (!parser.NextWord().empty()) {
      const Utf8IllFormed now = IllFormedOf(parser);
      EXPECT_GE(now.count, last.count) << Context(c);
      EXPECT_LE(now.count, whole.count) << Context(c);
      if (last.count > 0) {
        EXPECT_EQ(now.first, whole.first) << Context(c);
      }
      last = now;
    }
    EXPECT_EQ(IllFormedOf(parser), whole) << Context(c);
    parser.LoadString(""sv);
    EXPECT_EQ(IllFormedOf(parser), (Utf8IllFormed{0, -1}));
  }
}

// A stream that fails part way: every word that the bytes delivered
// before the failure decide comes out, then the error. A character cut
// by the failure decides nothing: it may yet go on the word. One parser
// reads each stream in turn, as a caller would load the next source.
TEST(Utf8ModeTest, AFailingStreamGivesTheWordsItsBytesDecide) {
  std::mt19937 random(3);
  std::list<lexmill_test::StreamLog> logs;  // each outlives its stream
  for (int round = 0; round < 100; ++round) {
    // Read again for each read that fails: short texts, without prose.
    const Case c = RandomCase(random, 40, lexmill_test::Prose::kNone);
    const std::vector<lexmill_test::ModelWord> model =
        lexmill_test::Utf8ModelWords(c.text, c.config);
    const std::size_t maxChunk = 1 + random() % 4;
    TLexmill parser;
    parser.SetBlockSize(c.blockSize);
    ConfigureUtf8(parser, c.config);
    for (const Reader reader : {Reader::kNextWord, Reader::kReadWordsMany, Reader::kReadSpans,
                                Reader::kReadPackedWords}) {
      for (std::size_t failOn = 1;; ++failOn) {
        lexmill_test::StreamLog& log = logs.emplace_back();
        Words words;
        std::string error;
        try {
          parser.LoadStream(std::make_unique<FakeStream>(
              c.text, FakeStream::Options{FakeStream::kDataSize, maxChunk, failOn}, &log));
          lexmill_test::TakeWords(parser, reader, words, c.text.size() + 1, kSeparator);
        } catch (const lexmill::EReadError& e) {
          error = e.what();
        }
        if (log.reads < failOn) break;
        Words decided;
        for (const lexmill_test::ModelWord& w : model)
          if (w.decidedAt < log.delivered) decided.push_back(w.text);
        EXPECT_EQ(error, "Cannot read file fake.txt");
        EXPECT_EQ(words, decided) << lexmill_test::ReaderName(reader) << ", read " << failOn
                                  << " fails after " << log.delivered << " bytes, " << Context(c);
      }
    }
  }
}

// On ASCII texts with ASCII lists the UTF-8 mode gives the byte mode's
// words and spans, through every reader, and the byte mode's model's.
TEST(Utf8ModeTest, AsciiGivesTheByteModesWords) {
  std::mt19937 random(41);
  for (int round = 0; round < 200; ++round) {
    const Utf8Config c = lexmill_test::RandomAsciiConfig(random);
    const std::string text = lexmill_test::RandomAsciiText(random, random() % 600);
    const std::size_t blockSize = 1 + random() % (random() % 4 == 0 ? 300 : 8);
    const std::string context = "round " + std::to_string(round) + ", block " +
                                std::to_string(blockSize) + ", text \"" + Escaped(text) + '"';
    TLexmill bytes, utf8;
    bytes.SetBlockSize(blockSize);
    utf8.SetBlockSize(blockSize);
    lexmill_test::Configure(bytes, c);
    ConfigureUtf8(utf8, c);
    for (const Reader reader : lexmill_test::kReaders) {
      Words fromBytes, fromUtf8;
      bytes.LoadStream(std::make_unique<lexmill::TMemoryStream>(text));
      utf8.LoadStream(std::make_unique<lexmill::TMemoryStream>(text));
      lexmill_test::TakeWords(bytes, reader, fromBytes, text.size() + 1);
      lexmill_test::TakeWords(utf8, reader, fromUtf8, text.size() + 1);
      EXPECT_EQ(fromUtf8, fromBytes)
          << lexmill_test::ReaderName(reader) << ", " << c << ", " << context;
    }
    Spans fromBytes, fromUtf8;
    bytes.LoadStream(std::make_unique<lexmill::TMemoryStream>(text));
    utf8.LoadStream(std::make_unique<lexmill::TMemoryStream>(text));
    lexmill_test::TakeSpans(bytes, 3, fromBytes, text.size() + 1);
    lexmill_test::TakeSpans(utf8, 3, fromUtf8, text.size() + 1);
    EXPECT_EQ(fromUtf8, fromBytes) << c << ", " << context;
    EXPECT_EQ(fromUtf8, lexmill_test::ModelSpans(text, c)) << c << ", " << context;
  }
}

// The scan takes runs of ASCII blocks as the byte mode takes them and
// the rest a character at a time. A word goes on across the change: one
// beyond ASCII into ASCII prose, cut or measured in code points, folded,
// stripped; one of ASCII into characters beyond it. Every place of the
// change against the blocks, through every reader.
TEST(Utf8ModeTest, WordsGoOnAcrossTheChangeBetweenAsciiAndTheRest) {
  std::string prose;
  while (prose.size() < 600) prose += "the cat, of co-op ";
  Utf8Config cut;
  cut.max = 2;
  Utf8Config longOnes;
  longOnes.min = 5;
  Utf8Config stripped;
  stripped.stripDiacritics = true;
  stripped.commonActive = true;
  stripped.commonWords = {"eeabc", "cat"};
  ExpectEveryPlaceGives("жé" + "abc"s + prose + "Éé" + "abc" + prose + "abc" + "жé" + prose,
                        {Utf8Config{}, cut, longOnes, stripped});
}

// Blocks dense with two-byte characters are classed many at a time, a
// first byte's whole row at once: characters of every class under the
// lists, several first bytes to a block (Cyrillic capitals and small
// letters, Greek, Latin-1, Hebrew points), a significant middle dot that
// a letter follows or does not, a soft hyphen removed, marks stripped.
// Among them words with nothing to fold, short and long, which go through
// as the byte mode's would: with an ASCII capital to lower, with a comma
// to remove, common. Every place against the blocks.
TEST(Utf8ModeTest, BlocksDenseWithTwoByteCharactersKeepEveryClass) {
  const std::string dense =
      "Привет·мир Ёлка· ΕΛΛΆΔΑ\u00ADκόσμος ÄÖÜ·äöü שָׁלוֹם мо\u00ADре·ЯЗЫК мо,ре жAbы "
      "большое,слово длинноеQслово ";
  std::string text;
  while (text.size() < 400) text += dense;
  Utf8Config marks;
  marks.significant = "\u00B7";
  marks.insignificant = "\u00AD,";
  marks.commonActive = true;
  marks.commonWords = {"ДЛИННОЕqслово"};
  Utf8Config stripped = marks;
  stripped.stripDiacritics = true;
  stripped.max = 5;
  stripped.commonActive = true;
  stripped.commonWords = {"МИР", "κοσμος"};
  Utf8Config smallCyrillic = marks;
  smallCyrillic.normal = "а-яё\u05B4-\u05BC";
  ExpectEveryPlaceGives(text, {Utf8Config{}, marks, stripped, smallCyrillic});
}

// A word of marks alone, stripped of them, is empty and passed over by
// every reader, wherever it stands in a block: a count of the words of a
// whole block must not count it.
TEST(Utf8ModeTest, AWordOfMarksAloneIsPassedOverWhereverItStands) {
  Utf8Config c;
  c.min = 0;
  c.stripDiacritics = true;
  for (std::size_t at = 0; at < 140; ++at) {
    const std::string text = std::string(at, ' ') + "\u0301\u0307 b\u0301 " + std::string(130, 'x');
    const Words expected = Utf8ModelTexts(text, c);
    ASSERT_EQ(expected, (Words{"b", std::string(20, 'x')}));
    TLexmill parser;
    parser.SetBlockSize(4096);
    ConfigureUtf8(parser, c);
    ExpectEveryReaderGives(parser, text, expected, "the marks at byte " + std::to_string(at));
  }
}

// A common word is compared with the word as it is cut to 255 bytes: an
// ASCII entry matches a word whose folding goes beyond ASCII only past the
// cut, wherever it stands and whatever reads it.
TEST(Utf8ModeTest, ACommonWordMatchesTheWordAsCut) {
  std::string sharpS;
  for (int i = 0; i < 130; ++i) sharpS += "ß";
  const struct {
    std::string word;
    bool common;
  } cases[] = {
      {sharpS + "A\uFB01\u0345", true},      // 260 s, a, fi and iota cut away
      {sharpS + "é", true},                  // 260 s and é cut away
      {std::string(254, 's') + "é", false},  // 254 s: the cut drops é, not a byte of it
      {std::string(254, 'S') + "ss", true},
  };
  Utf8Config c;
  c.max = 255;
  c.commonActive = true;
  c.commonWords = {std::string(255, 's'), "the"};
  for (const auto& test : cases)
    for (const bool strip : {false, true}) {
      c.stripDiacritics = strip;
      const std::string text = "the " + test.word + " x " + test.word;
      const Words expected = Utf8ModelTexts(text, c);
      ASSERT_EQ(expected.size(), test.common ? 1u : 3u) << Escaped(test.word);
      TLexmill parser;
      ConfigureUtf8(parser, c);
      ExpectEveryReaderGives(parser, text, expected,
                             Escaped(test.word) + ", strip " + (strip ? "true" : "false"));
    }
}

// A word of ASCII alone is compared with a list of ASCII words whatever
// takes its characters: after a significant one, or at a refill, the
// one-at-a-time loops take them a character at a time.
TEST(Utf8ModeTest, AnAsciiWordTakenACharacterAtATimeIsFoundCommon) {
  Utf8Config c;
  c.significant = ".";
  c.commonActive = true;
  c.commonWords = {"t.he", "and"};
  const std::string text = "t.he and t.hen T.HE ande t.he";
  const Words expected = Utf8ModelTexts(text, c);
  ASSERT_EQ(expected, (Words{"t.hen", "ande"}));
  for (std::size_t blockSize = 1; blockSize <= 8; ++blockSize) {
    TLexmill parser;
    parser.SetBlockSize(blockSize);
    ConfigureUtf8(parser, c);
    ExpectEveryReaderGives(parser, text, expected, "block " + std::to_string(blockSize));
  }
}

// Check refuses, in the UTF-8 mode alone, a list the mode would read
// other than it says; the byte mode reads the same bytes as bytes.
TEST(Utf8SettingsTest, CheckRefusesListsTheModeCannotRead) {
  const struct {
    std::string normal, significant, insignificant;
    const char* refused;  // the setting named, or nothing
    bool bytesRefuse = false;
  } cases[] = {
      {R"(\p{L}\p{M}\p{N})", R"(./\p{Pd})", ",\u00AD", nullptr},
      // A category is no range's end; as bytes, } to z is reversed.
      {R"(\p{L}-z\\\q)", "", "x--", nullptr, true},
      {"α-ωа-я", "’", "", nullptr},
      {"a-z\xE9", "", "", "NormalCharacters"},
      {"", "\xE2\x82", "", "SignificantCharacters"},
      {"", "", "\xC0\xAF", "InsignificantChars"},
      {"ω-α", "", "", "NormalCharacters"},
      {"", "я-а", "", "SignificantCharacters"},
      {"\\p{Xy}", "", "", "NormalCharacters"},
      {"", "", "\\p{Lx}", "InsignificantChars"},
  };
  for (const auto& k : cases) {
    lexmill::Settings settings;
    settings.NormalCharacters = k.normal;
    settings.SignificantCharacters = k.significant;
    settings.InsignificantChars = k.insignificant;
    const std::string context = Escaped(k.normal + " | " + k.significant + " | " + k.insignificant);
    if (k.bytesRefuse)
      EXPECT_THROW(settings.Check(), lexmill::EInvalidSetting) << "bytes: " << context;
    else
      EXPECT_NO_THROW(settings.Check()) << "bytes: " << context;
    settings.Encoding = TEncoding::kUtf8;
    if (k.refused == nullptr) {
      EXPECT_NO_THROW(settings.Check()) << context;
      continue;
    }
    try {
      settings.Check();
      ADD_FAILURE() << "accepted " << context;
    } catch (const lexmill::EInvalidSetting& e) {
      EXPECT_EQ(e.Setting(), k.refused) << context;
    }
  }
}

}  // namespace
