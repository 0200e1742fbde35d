// Words in bulk and words looked ahead: ReadWords and SkipWords give what
// NextWord gives, with the cursor where NextWord leaves it; words NextWord
// has queued follow any later change of the settings or of the cursor; and
// the common words' short-key table answers as the plain set does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "common_word_set.h"
#include "lexmill/lexmill.h"
#include "lexmill/string_list.h"
#include "lexmill/wordlist_config.h"
#include "support.h"

namespace {

using lexmill::TLexmill;
using lexmill_test::Config;
using lexmill_test::Configure;
using lexmill_test::Drain;
using lexmill_test::Escaped;
using lexmill_test::FakeStream;
using lexmill_test::ModelTexts;

// A random text and configuration that put words across blocks and
// refills, with commas and dots inside and after words, and long words.
struct Case {
  Config config;
  std::string text;
  std::size_t blockSize;
};

Case RandomCase(std::mt19937& random) {
  static const char* const kNormal[] = {"a-z", "a-cA-C", "0-9a-cA-C", "\x80-\xFF", ""};
  static const char* const kSignificant[] = {"", ".", "./"};
  static const char* const kInsignificant[] = {"", ",", "a", ",."};
  static const char kAlphabet[] = "abcabcabcxyzAB.,-/ \0\xE9\x80";
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  Case c;
  c.config.normal = kNormal[pick(std::size(kNormal))];
  c.config.significant = kSignificant[pick(std::size(kSignificant))];
  c.config.insignificant = kInsignificant[pick(std::size(kInsignificant))];
  c.config.min = static_cast<std::int16_t>(pick(4));
  c.config.max = static_cast<std::int16_t>(pick(4) == 0 ? 255 : pick(2) == 0 ? 15 : 20);
  c.config.commonActive = pick(2) == 0;
  // The last two entries have 15 and 16 bytes: the longest word that fits a 16-byte key whose last
  // byte is the length, and the first that does not. "A" and "a" differ only in case.
  c.config.commonWords = {"abc", "A", "b.c", "Bc", "a", "abcabcabcabcabc", "abcabcabcabcabca"};
  c.text.resize(pick(5000));
  const std::size_t spaces = 2 + pick(30);
  // The two-step draw sets how long words get: with spaces at 2 half the bytes are blanks, at 31
  // about one in thirty, before the alphabet adds its own. Taking 1 off sizeof drops the
  // terminating zero but keeps the one inside the alphabet.
  for (char& b : c.text) b = pick(spaces) == 0 ? ' ' : kAlphabet[pick(sizeof kAlphabet - 1)];
  c.blockSize = pick(3) == 0 ? TLexmill::kDefaultBlockSize : 1 + pick(300);
  return c;
}

void Load(TLexmill& parser, const Case& c) {
  parser.SetBlockSize(c.blockSize);
  Configure(parser, c.config);
  // Static, so that it outlives the streams that are given its address; those belong to the
  // parsers.
  static lexmill_test::StreamLog unread;  // these tests look at words only
  parser.LoadStream(std::make_unique<FakeStream>(c.text, FakeStream::Options{}, &unread));
}

std::string Context(const Case& c) {
  return lexmill_test::Escaped(c.text) + "\", block " + std::to_string(c.blockSize);
}

TEST(BulkTest, ReadWordsGivesNextWordsWordsAndCursor) {
  // 256 is the least room, one word a call; the others split batches at
  // every kind of word.
  static const std::size_t kRooms[] = {TLexmill::kMinReadSize, TLexmill::kMinReadSize + 1, 300,
                                       4096};
  std::mt19937 random(1222);
  for (int round = 0; round < 150; ++round) {
    const Case c = RandomCase(random);
    const std::size_t room = kRooms[static_cast<std::size_t>(round) % std::size(kRooms)];
    TLexmill bulk, single;
    Load(bulk, c);
    Load(single, c);
    std::vector<char> out(room);
    for (int batch = 0;; ++batch) {
      const std::size_t n = bulk.ReadWords(out.data(), out.size(), '\n');
      std::string expected;
      // A batch takes another word only while a longest one and its separator would still fit,
      // however short the next word is. In a room of 300, 44 bytes taken leave 256 and the batch
      // goes on; 45 end it.
      for (std::size_t taken = 0; taken + TLexmill::kMinReadSize <= room;) {
        const lexmill::ShortString word = single.NextWord();
        if (word.empty()) break;
        expected.append(word.view()).push_back('\n');
        taken += word.size() + 1;
      }
      ASSERT_EQ(std::string(out.data(), n), expected)
          << c.config << ", room " << room << ", batch " << batch << ", text \"" << Context(c);
      // Compared after each batch and not just at the end, so that words scanned ahead but not yet
      // given out cannot show in the cursor.
      ASSERT_EQ(bulk.Position(), single.Position()) << "batch " << batch;
      ASSERT_EQ(bulk.PercentDone(), single.PercentDone()) << "batch " << batch;
      if (n == 0) break;
    }
  }
}

// A list of more words than the short keys' buckets take, every word of
// up to five of the texts' letters but a third of them, in either case:
// its look-ups go past the buckets, and each reader gives the model's
// words, whole blocks of them at a time and words across blocks alike.
TEST(BulkTest, AListBeyondTheBucketsGivesTheModelsWordsThroughEveryReader) {
  std::mt19937 random(2612);
  std::vector<std::string> list{"abcabcabcabcabc"};
  // Holds every word of the length before, from which the next length is built; it starts with the
  // empty word so that length 1 gives the six letters.
  std::vector<std::string> shorter{""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> words;
    for (const std::string& w : shorter)
      for (const char letter : std::string_view("abcxyz")) words.push_back(w + letter);
    for (const std::string& w : words) {
      // Left out of the list only, not of words, so longer words still grow from it. Of the 6 + 36
      // + 216 + 1296 + 7776 = 9330 words about 6220 stay, well over the 4096 asserted below.
      if (random() % 3 == 0) continue;
      std::string entry = w;
      if (random() % 2 == 0)
        for (char& b : entry) b = static_cast<char>(b - 'a' + 'A');
      list.push_back(entry);
    }
    shorter = std::move(words);
  }
  ASSERT_GT(list.size(), 4096u);
  for (int round = 0; round < 40; ++round) {
    Case c = RandomCase(random);
    c.config.commonActive = true;
    c.config.commonWords = list;
    const std::vector<std::string> expected = ModelTexts(c.text, c.config);
    for (const lexmill_test::Reader reader : lexmill_test::kReaders) {
      TLexmill parser;
      Load(parser, c);
      std::vector<std::string> words;
      lexmill_test::TakeWords(parser, reader, words, c.text.size() + 1);
      ASSERT_EQ(words, lexmill_test::AsReported(expected, reader))
          << lexmill_test::ReaderName(reader) << ", round " << round << ", text \"" << Context(c);
    }
  }
}

TEST(BulkTest, ReadPackedWordsGivesNextWordsWordsAndCursor) {
  // Calls end at the lengths' count, or with room for less than a longest
  // word left in the text; each pair of limits ends some calls both ways.
  struct Limits {
    std::size_t count, room;
  };
  static const Limits kLimits[] = {
      {1, TLexmill::kMinReadSize}, {3, TLexmill::kMinReadSize + 7}, {4096, 300}, {50, 4096}};
  std::mt19937 random(1224);
  for (int round = 0; round < 150; ++round) {
    const Case c = RandomCase(random);
    const Limits limits = kLimits[static_cast<std::size_t>(round) % std::size(kLimits)];
    TLexmill bulk, single;
    Load(bulk, c);
    Load(single, c);
    std::vector<std::uint8_t> lengths(limits.count);
    std::vector<char> text(limits.room);
    for (int batch = 0;; ++batch) {
      const std::size_t n =
          bulk.ReadPackedWords(lengths.data(), limits.count, text.data(), limits.room);
      std::vector<std::string> got, expected;
      // Words lie end to end with no separator, so the lengths alone mark them off: "onethree"
      // with lengths 3 and 5 is read at 0 and at 3. The loop's step adds the length just used
      // before it moves i on.
      for (std::size_t i = 0, at = 0; i < n; at += lengths[i++])
        got.emplace_back(text.data() + at, lengths[i]);
      // Here taken counts the words' bytes alone, where ReadWords also pays for a separator. With
      // room 263, words of 3 and 4 bytes leave 256 and allow a third; one byte more ends the call.
      for (std::size_t taken = 0;
           expected.size() < limits.count && taken + TLexmill::kMinReadSize <= limits.room;) {
        const lexmill::ShortString word = single.NextWord();
        if (word.empty()) break;
        expected.push_back(word.str());
        taken += word.size();
      }
      ASSERT_EQ(got, expected) << c.config << ", count " << limits.count << ", room " << limits.room
                               << ", batch " << batch << ", text \"" << Context(c);
      ASSERT_EQ(bulk.Position(), single.Position()) << "batch " << batch;
      ASSERT_EQ(bulk.PercentDone(), single.PercentDone()) << "batch " << batch;
      if (n == 0) break;
    }
  }
}

TEST(BulkTest, SkipWordsCountsNextWordsWords) {
  static const std::int64_t kBatches[] = {1, 3, 1000};
  std::mt19937 random(2212);
  for (int round = 0; round < 150; ++round) {
    const Case c = RandomCase(random);
    const std::int64_t batch = kBatches[static_cast<std::size_t>(round) % std::size(kBatches)];
    TLexmill bulk, single;
    Load(bulk, c);
    Load(single, c);
    for (;;) {
      const std::int64_t n = bulk.SkipWords(batch);
      // The count is tested before NextWord is called, or single would read one word past a full
      // batch and its cursor would no longer match.
      std::int64_t expected = 0;
      while (expected < batch && !single.NextWord().empty()) ++expected;
      ASSERT_EQ(n, expected) << c.config << ", batch " << batch << ", text \"" << Context(c);
      ASSERT_EQ(bulk.Position(), single.Position());
      if (n == 0) break;
    }
    EXPECT_EQ(bulk.SkipWords(0), 0);
  }
}

TEST(BulkTest, ReadWordsNeedsRoomForALongestWord) {
  TLexmill parser;
  Configure(parser, Config{});
  parser.LoadString("one two");
  std::vector<char> out(TLexmill::kMinReadSize);
  // The refusal must use up no text: the next call still gives "one ". With exactly the least room
  // a call ends after one word, since the 4 bytes of "one " leave 252.
  EXPECT_THROW(parser.ReadWords(out.data(), TLexmill::kMinReadSize - 1), std::invalid_argument);
  ASSERT_EQ(parser.ReadWords(out.data(), out.size(), ' '), 4u);
  EXPECT_EQ(std::string(out.data(), 4), "one ");
  ASSERT_EQ(parser.ReadWords(out.data(), out.size(), ' '), 4u);
  EXPECT_EQ(std::string(out.data(), 4), "two ");
  EXPECT_EQ(parser.ReadWords(out.data(), out.size()), 0u);
}

TEST(BulkTest, ReadPackedWordsNeedsRoomForALengthAndALongestWord) {
  TLexmill parser;
  Configure(parser, Config{});
  parser.LoadString("one three");
  std::uint8_t lengths[2];
  std::vector<char> text(TLexmill::kMinReadSize);
  EXPECT_THROW(parser.ReadPackedWords(lengths, 0, text.data(), text.size()), std::invalid_argument);
  EXPECT_THROW(parser.ReadPackedWords(lengths, 2, text.data(), TLexmill::kMinReadSize - 1),
               std::invalid_argument);
  ASSERT_EQ(parser.ReadPackedWords(lengths, 1, text.data(), text.size()), 1u);
  EXPECT_EQ(std::string(text.data(), lengths[0]), "one");
  // Each call writes from the start of both arrays, so "three" replaces "one" in the text and its
  // length is again at index 0.
  ASSERT_EQ(parser.ReadPackedWords(lengths, 2, text.data(), text.size()), 1u);
  EXPECT_EQ(std::string(text.data(), lengths[0]), "three");
  EXPECT_EQ(parser.ReadPackedWords(lengths, 2, text.data(), text.size()), 0u);
}

// After some words, something changes; the words after the cursor must be
// those of the rest of the text under what holds from then on.
struct Change {
  const char* name;
  std::function<void(TLexmill&, Config&)> apply;
};

TEST(BulkTest, WordsAfterAChangeFollowIt) {
  const Change kChanges[] = {
      {"MAX_WORD_LENGTH", [](TLexmill& p, Config& c) { p.MAX_WORD_LENGTH = c.max = 2; }},
      {"MIN_WORD_LENGTH", [](TLexmill& p, Config& c) { p.MIN_WORD_LENGTH = c.min = 4; }},
      {"CmnWrdsActive",
       [](TLexmill& p, Config& c) { p.CmnWrdsActive = c.commonActive = !c.commonActive; }},
      {"CommonWords",
       [](TLexmill& p, Config& c) {
         // A case may start with the filter off, so it is turned on in both as well; otherwise the
         // added word would change nothing.
         p.CommonWords().Add("abcabc");
         c.commonWords.emplace_back("abcabc");
         p.CmnWrdsActive = c.commonActive = true;
       }},
      {"AfterLoad",
       [](TLexmill& p, Config& c) {
         p.NormalCharacters = "b-z";
         c.normal = "b-z";
         p.AfterLoad();
       }},
      {"NextChar",
       [](TLexmill& p, Config&) {
         // Moves the cursor and no setting. It may stop inside a word, whose remaining bytes the
         // model then takes for the start of a text.
         for (int i = 0; i < 3; ++i) p.NextChar();
       }},
      {"nothing", [](TLexmill&, Config&) {}},
  };
  std::mt19937 random(12);
  for (const Change& change : kChanges) {
    for (int round = 0; round < 40; ++round) {
      Case c = RandomCase(random);
      c.config.normal = "a-z";  // so that "b-z" is a change
      const std::vector<std::string> all = ModelTexts(c.text, c.config);
      TLexmill parser;
      Load(parser, c);
      // Picks 0 to size - 1 words, so at least one is still to come when the change is made,
      // perhaps already queued. The test for an empty list avoids a remainder by zero.
      const std::size_t before = all.empty() ? 0 : random() % all.size();
      for (std::size_t i = 0; i < before; ++i) ASSERT_EQ(parser.NextWord().view(), all[i]);
      change.apply(parser, c.config);
      // Position counts from 1, so the first unread byte has index Position() - 1: with nothing
      // read it is 1, and the rest is the whole text.
      const auto rest = static_cast<std::size_t>(parser.Position() - 1);
      const std::vector<std::string> expected =
          rest >= c.text.size() ? std::vector<std::string>{}
                                : ModelTexts(std::string_view(c.text).substr(rest), c.config);
      EXPECT_EQ(Drain(parser, c.text.size()), expected)
          << change.name << " after " << before << " words, " << c.config << ", text \""
          << Context(c);
    }
  }
}

// Folds ASCII letters only, whatever the locale: 'A', 65, becomes 97, and bytes from 0x80 up stay
// as they are.
std::string Lowered(std::string word) {
  for (char& b : word)
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
  return word;
}

// Short keys as the scanner makes them: the bytes, zeros, the length.
std::uint64_t KeyHalf(std::string_view word, std::size_t half) {
  unsigned char key[16] = {};
  std::memcpy(key, word.data(), word.size());
  key[15] = static_cast<unsigned char>(word.size());
  return lexmill::detail::LoadLittle64(key + 8 * half);
}

TEST(CommonWordSetTest, ShortKeysAnswerAsTheSlotsDo) {
  std::mt19937 random(99);
  const auto randomWord = [&](std::size_t length) {
    std::string w(length, ' ');
    for (char& b : w) b = static_cast<char>("abcdeé\xff\x01"[random() % 8]);
    return w;
  };
  struct List {
    const char* name;
    std::vector<std::string> words;
  };
  // The edge list has a word with a zero byte inside, given with its size so that it is not cut
  // there, entries of 15 and 16 bytes, and two that are equal once case is ignored.
  std::vector<List> lists{
      {"the window's",
       {lexmill::kWordListCommonWords.begin(), lexmill::kWordListCommonWords.end()}},
      {"empty", {}},
      {"edge lengths",
       {"a", std::string("ab\0z", 4), "fifteen-bytes-x", "sixteen-bytes-xy", "AbC", "abc"}},
  };
  List many{"3000, so that buckets overflow", {}};
  for (int i = 0; i < 3000; ++i) many.words.push_back(randomWord(1 + random() % 15));
  lists.push_back(many);

  for (const List& list : lists) {
    lexmill::TStringList strings;
    for (const std::string& w : list.words) strings.Add(w);
    const lexmill::detail::CommonWordSet set(strings);
    std::vector<std::string> probes;
    for (const std::string& w : list.words) {
      const std::string lowered = Lowered(w);
      probes.push_back(lowered);
      // Near misses: one byte less, and below one byte more, than an entry. The 16-byte entry
      // gives a 15-byte probe here, which would show up an entry too long for a key being kept as
      // its first bytes.
      probes.push_back(lowered.substr(0, lowered.size() - 1));
      probes.push_back(lowered + "a");
    }
    for (int i = 0; i < 3000; ++i) probes.push_back(randomWord(1 + random() % 15));
    for (const std::string& probe : probes) {
      if (probe.empty() || probe.size() > lexmill::detail::kLongestKeyedWord) continue;
      // Contains gets at least 16 bytes to look at, zeros after the word, here and in the next
      // test, though the size passed is the word's own.
      char padded[16] = {};
      std::copy(probe.begin(), probe.end(), padded);
      const bool expected = set.Contains(padded, probe.size());
      EXPECT_EQ(set.ContainsShort(KeyHalf(probe, 0), KeyHalf(probe, 1)), expected)
          << list.name << ": \"" << Escaped(probe) << "\"";
#if defined(__SSE2__)
      const __m128i key = _mm_set_epi64x(static_cast<long long>(KeyHalf(probe, 1)),
                                         static_cast<long long>(KeyHalf(probe, 0)));
      EXPECT_EQ(set.ContainsShort(key), expected) << list.name << ": \"" << Escaped(probe) << "\"";
#endif
    }
  }
}

// A list of a hundred thousand and more, with duplicates, case variants
// and many keys that share their first bytes, answers as a plain set does,
// through the slots and through the short keys alike.
TEST(CommonWordSetTest, LargeListsAnswerAsAPlainSet) {
  std::mt19937 random(7);
  std::vector<std::string> words;
  // All share 12 bytes, so the first half of a short key is the same for each. Numbers up to 999
  // make at most 15 bytes and are also looked up by key; longer ones go through the slots alone.
  for (int i = 0; i < 120000; ++i) words.push_back("SharedPrefix" + std::to_string(i));
  for (int i = 0; i < 60000; ++i) {
    std::string w(1 + random() % 12, ' ');
    for (char& b : w) b = static_cast<char>('a' + random() % 26);
    words.push_back(w);
  }
  for (int i = 0; i < 20000; ++i) words.push_back(words[random() % words.size()]);
  lexmill::TStringList strings;
  std::unordered_set<std::string> plain;
  for (const std::string& w : words) {
    strings.Add(w);
    plain.insert(Lowered(w));
  }
  const lexmill::detail::CommonWordSet set(strings);

  std::unordered_set<std::string> probes = plain;
  // The first 10000 of these are in the list and the last 10000, from 120000 on, are not, though
  // they differ from entries only in their digits.
  for (int i = 110000; i < 130000; ++i) probes.insert("sharedprefix" + std::to_string(i));
  for (int i = 0; i < 20000; ++i) {
    std::string w(1 + random() % 14, ' ');
    for (char& b : w) b = static_cast<char>('a' + random() % 26);
    probes.insert(w);
  }
  std::size_t members = 0;
  for (const std::string& probe : probes) {
    const bool expected = plain.contains(probe);
    members += expected;
    std::string padded = probe;
    padded.resize(std::max<std::size_t>(probe.size(), 16), '\0');
    ASSERT_EQ(set.Contains(padded.data(), probe.size()), expected) << probe;
    if (probe.size() <= lexmill::detail::kLongestKeyedWord) {
      ASSERT_EQ(set.ContainsShort(KeyHalf(probe, 0), KeyHalf(probe, 1)), expected) << probe;
    }
  }
  // The probes began as a copy of plain, so each distinct entry was looked up once. The line below
  // makes sure that over 20000 words not in the list were tried as well: 10000 numbered ones and
  // more than 10000 random ones.
  EXPECT_EQ(members, plain.size());
  EXPECT_GT(probes.size(), members + 20000);
}

// Every copy of a list shares one compiled set, which holds its distinct
// entries' bytes and some 12 bytes an entry beside them, whatever the
// list's shape: many words, or a million empty or equal lines.
TEST(CommonWordSetTest, OneSetForEveryCopyInMemoryBoundedByTheList) {
  std::mt19937 random(3);
  lexmill::TStringList words;
  std::size_t listBytes = 0;
  constexpr int kEntries = 300000;
  for (int i = 0; i < kEntries; ++i) {
    std::string w(2 + random() % 12, ' ');
    for (char& b : w) b = static_cast<char>('A' + random() % 26);
    words.Add(w);
    listBytes += w.size() + 1;  // a line of the list's file
  }
  const lexmill::TStringList copy = words;
  const auto set = lexmill::detail::CommonWordSet::Of(words);
  EXPECT_EQ(lexmill::detail::CommonWordSet::Of(copy), set);
  const std::size_t entries = kEntries;
  const std::size_t listStrings = listBytes - entries + 4 * entries;  // bytes and ends
  // For B bytes of words in n entries, listBytes is B + n and listStrings B + 4n, so the limit of
  // 2B + 18n leaves B + 14n for the set: the words once and 14 bytes an entry.
  EXPECT_LE(listStrings + set->MemoryBytes(), 2 * listBytes + 16 * entries);

  lexmill::TStringList changed = copy;
  changed.Add("more");
  EXPECT_NE(lexmill::detail::CommonWordSet::Of(changed), set);
  EXPECT_EQ(lexmill::detail::CommonWordSet::Of(copy), set);

  for (const std::string_view line : {std::string_view(), std::string_view("same")}) {
    lexmill::TStringList lines;
    for (int i = 0; i < 1000000; ++i) lines.Add(line);
    const auto one = lexmill::detail::CommonWordSet::Of(lines);
    // Empty lines are no entries at all, and equal ones count once. The limit below is 65536 bytes
    // for a million lines, so not even one byte a line can be kept.
    EXPECT_EQ(one->Distinct(), line.empty() ? 0u : 1u);
    EXPECT_LT(one->MemoryBytes(), std::size_t{1} << 16) << "\"" << line << "\"";
  }
}

}  // namespace
