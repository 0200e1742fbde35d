// The table behind --freq on its own: its counts and order against a
// plain map, the memory it holds at its peak, and what a failed
// allocation leaves. This binary replaces the global operator new and the
// page mapping calls to watch the memory, so it stands apart from the
// command's other tests.
#include "lexmill/frequency_table.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The memory as this binary sees it: the heap's bytes held now, the most
// held since the last Watch() with the mapped pages in memory, and an
// allocation or mapping to fail (counted from 1, 0 none).
std::size_t gHeld = 0;
std::size_t gPeak = 0;
std::size_t gAllocations = 0;
std::size_t gFailAt = 0;

// The mappings made through the calls below, in a fixed array: the watch
// itself must not allocate.
struct Mapping {
  void* at;
  std::size_t bytes;
};
Mapping gMappings[16];
std::size_t gMapped = 0;

[[noreturn]] void Die(const char* why) {
  std::fprintf(stderr, "frequency_table_tests: %s\n", why);
  std::abort();
}

// The bytes of the mapped pages that are in memory, as mincore tells: a
// page mapped ahead costs nothing until it is written.
std::size_t Resident() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t bytes = 0;
  for (std::size_t m = 0; m < gMapped; ++m) {
    static unsigned char inMemory[std::size_t{1} << 16];
    const std::size_t pages = (gMappings[m].bytes + page - 1) / page;
    if (pages > std::size(inMemory) ||
        ::mincore(gMappings[m].at, gMappings[m].bytes, inMemory) != 0)
      Die("cannot tell a mapping's pages in memory");
    for (std::size_t p = 0; p < pages; ++p) bytes += (inMemory[p] & 1) * page;
  }
  return bytes;
}

void NotePeak() {
  gPeak = std::max(gPeak, gHeld + Resident());
}

void Watch(std::size_t failAt = 0) {
  gPeak = gHeld + Resident();
  gAllocations = 0;
  gFailAt = failAt;
}

bool FailsNow() {
  return ++gAllocations == gFailAt;
}

Mapping* MappingAt(void* at) {
  for (std::size_t m = 0; m < gMapped; ++m)
    if (gMappings[m].at == at) return &gMappings[m];
  return nullptr;
}

}  // namespace

// The mapping calls, passed on to the kernel as system calls, which take
// mmap's offset in bytes on 64-bit Linux and give an address as a long.
static_assert(sizeof(void*) == 8);
// NOLINTBEGIN(performance-no-int-to-ptr)

extern "C" void* mmap(void* at, std::size_t bytes, int protection, int flags, int fd,
                      off_t offset) noexcept {
  if (gMapped == std::size(gMappings)) Die("more mappings than the watch holds");
  if (FailsNow()) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  void* const mapped =
      reinterpret_cast<void*>(::syscall(SYS_mmap, at, bytes, protection, flags, fd, offset));
  if (mapped != MAP_FAILED) gMappings[gMapped++] = {mapped, bytes};
  return mapped;
}

extern "C" void* mremap(void* at, std::size_t bytes, std::size_t newBytes, int flags,
                        ...) noexcept {
  void* wanted = nullptr;
  if ((flags & MREMAP_FIXED) != 0) {
    std::va_list rest;
    va_start(rest, flags);
    wanted = va_arg(rest, void*);
    va_end(rest);
  }
  Mapping* const mapping = MappingAt(at);
  if (mapping != nullptr && mapping->bytes == bytes) {
    if (FailsNow()) {
      errno = ENOMEM;
      return MAP_FAILED;
    }
    // Every growth moves the mapping, as the kernel may at any one: a
    // place in it kept across a growth then faults here.
    if ((flags & MREMAP_MAYMOVE) != 0 && (flags & MREMAP_FIXED) == 0) {
      void* const elsewhere = reinterpret_cast<void*>(
          ::syscall(SYS_mmap, nullptr, newBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      if (elsewhere != MAP_FAILED) {
        flags |= MREMAP_FIXED;
        wanted = elsewhere;
      }
    }
  }
  void* const moved =
      reinterpret_cast<void*>(::syscall(SYS_mremap, at, bytes, newBytes, flags, wanted));
  if (mapping != nullptr && moved != MAP_FAILED) *mapping = {moved, newBytes};
  NotePeak();
  return moved;
}
// NOLINTEND(performance-no-int-to-ptr)

extern "C" int munmap(void* at, std::size_t bytes) noexcept {
  if (Mapping* const mapping = MappingAt(at); mapping != nullptr && mapping->bytes == bytes) {
    NotePeak();
    *mapping = gMappings[--gMapped];
  }
  return static_cast<int>(::syscall(SYS_munmap, at, bytes));
}

// What a block holds is what malloc made of it, which it tells; aligned
// forms are left to the library, which the table does not use.
namespace {

void* Take(std::size_t size) {
  if (FailsNow()) throw std::bad_alloc();
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  gHeld += ::malloc_usable_size(p);
  NotePeak();
  return p;
}

// The peak is noted before a block goes too: the pages written since the
// last allocation count with it.
void Give(void* p) noexcept {
  if (p == nullptr) return;
  NotePeak();
  gHeld -= ::malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return Take(size);
}
void* operator new[](std::size_t size) {
  return Take(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Take(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}
void operator delete(void* p) noexcept {
  Give(p);
}
void operator delete[](void* p) noexcept {
  Give(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Give(p);
}

namespace {

using lexmill::FrequencyTable;

// Words of 1 to `longest` bytes of any value, each distinct
// one coming a random number of times, in random order.
std::vector<std::string> RandomWords(std::size_t distinct, std::size_t longest, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  while (seen.size() < distinct) {
    std::string word(std::uniform_int_distribution<std::size_t>(1, longest)(random), '\0');
    for (char& c : word) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    if (!seen.insert(word).second) continue;
    for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n)
      words.push_back(word);
  }
  std::shuffle(words.begin(), words.end(), random);
  return words;
}

struct Line {
  std::uint64_t count;
  std::string word;
  friend bool operator==(const Line&, const Line&) = default;
};

std::vector<Line> Expected(const std::vector<std::string>& words) {
  std::map<std::string, std::uint64_t> counts;
  for (const std::string& w : words) ++counts[w];
  std::vector<Line> lines;
  for (const auto& [word, count] : counts) lines.push_back({count, word});
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.count > b.count; });
  return lines;
}

std::vector<Line> Drained(FrequencyTable& table) {
  std::vector<Line> lines;
  table.Drain([&lines](std::uint64_t count, std::string_view word) {
    lines.push_back({count, std::string(word)});
  });
  return lines;
}

// Words as ReadPackedWords gives them: their bytes back to back, with the
// padding AddWords may read, and a length a word.
struct Packed {
  explicit Packed(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
      lengths.push_back(static_cast<std::uint8_t>(w.size()));
      text += w;
    }
    text.append(FrequencyTable::kTextPadding, 'x');
  }
  std::vector<std::uint8_t> lengths;
  std::string text;
};

void AddOne(FrequencyTable& table, const std::string& word) {
  const Packed packed({word});
  table.AddWords(packed.lengths, packed.text.data());
}

TEST(FrequencyTableTest, CountsAndOrdersAsAPlainMap) {
  struct Case {
    const char* what;
    std::size_t distinct, longest;
    bool inCalls;  // many words a call, or one
  } cases[] = {
      {"one word", 1, 3, false},
      {"short words, around the 8 and 16 bytes hashed at once", 3000, 18, false},
      {"short words in blocks", 3000, 18, true},
      {"words up to 255 bytes", 500, 255, true},
      {"enough to grow the index many times", 60000, 12, true},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    const std::vector<std::string> words = RandomWords(c.distinct, c.longest, seed++);
    FrequencyTable table;
    if (c.inCalls) {
      // Calls of varying size, as ReadPackedWords fills them.
      for (std::size_t at = 0, n = 1; at < words.size(); at += n, n = n * 3 % 1000 + 1) {
        const std::vector<std::string> some(
            words.begin() + static_cast<std::ptrdiff_t>(at),
            words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), at + n)));
        const Packed packed(some);
        table.AddWords(packed.lengths, packed.text.data());
      }
    } else {
      for (const std::string& w : words) AddOne(table, w);
    }
    EXPECT_EQ(table.Distinct(), c.distinct) << c.what;
    EXPECT_TRUE(Drained(table) == Expected(words)) << c.what;
  }
}

TEST(FrequencyTableTest, WordsThatDifferOnlyPastTheirEndStayApart) {
  // The bytes after a word, the next word's, are not part of it: "ab"
  // before "c" is not "abc", and a word's prefix is another word.
  const std::vector<std::string> words = {"ab",
                                          "c",
                                          "abc",
                                          "ab",
                                          "abcdefghijklmnop",
                                          "q",
                                          "abcdefghijklmnopq",
                                          "abcdefgh",
                                          "abcdefghi",
                                          "abcdefghi",
                                          std::string("ab\0", 3),
                                          "ab"};
  FrequencyTable table;
  const Packed packed(words);
  table.AddWords(packed.lengths, packed.text.data());
  EXPECT_TRUE(Drained(table) == Expected(words));
}

TEST(FrequencyTableTest, WordsThatShareTheirFirstBytesKeepTheirOrder) {
  // Equal counts are ordered a byte at a time, short words standing as if
  // followed by NULs, short runs four bytes at a time, and words alike
  // over their first 32 bytes by whole words: many words that agree over
  // their first bytes, in the same few classes, with and without real
  // NULs, must still come in byte order.
  const std::string prefixes[] = {"",
                                  std::string(1, '\0'),
                                  "abcd",
                                  std::string("abcd\0", 5),
                                  "ab",
                                  std::string("ab\0\0", 4),
                                  "\xff\xff\xff",
                                  std::string(40, 'z'),
                                  std::string(34, '\0')};
  const char tails[] = {'\0', 'a', 'b', '\xff'};
  std::mt19937 random(5);
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  while (seen.size() < 4000) {
    std::string word = prefixes[random() % std::size(prefixes)];
    for (std::size_t n = random() % 7; n > 0; --n)
      word.push_back(tails[random() % std::size(tails)]);
    if (word.empty() || !seen.insert(word).second) continue;
    words.insert(words.end(), 1 + random() % 2, word);
  }
  // Words of NULs alone, alike as far as any byte goes.
  for (std::size_t n = 1; n <= 40; ++n)
    if (seen.insert(std::string(n, '\0')).second) words.emplace_back(n, '\0');
  std::shuffle(words.begin(), words.end(), random);
  FrequencyTable table;
  const Packed packed(words);
  table.AddWords(packed.lengths, packed.text.data());
  EXPECT_TRUE(Drained(table) == Expected(words));
}

// Words split by PartsOf among several tables, each word counted in one,
// then the tables' sorted orders merged as the command merges them: the
// lines of one table that counted them all, and every part a fair share.
TEST(FrequencyTableTest, TablesSplitByPartsOfMergeIntoOneTablesOrder) {
  const std::vector<std::string> words = RandomWords(20000, 12, 11);
  for (const std::size_t parts : {std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    std::vector<FrequencyTable> tables(parts);
    std::vector<std::vector<std::string>> shares(parts);
    const Packed all(words);
    std::vector<std::uint16_t> partOf(words.size());
    FrequencyTable::PartsOf(all.lengths, all.text.data(), parts, partOf.data());
    for (std::size_t i = 0; i < words.size(); ++i) shares.at(partOf[i]).push_back(words[i]);
    for (std::size_t p = 0; p < parts; ++p) {
      EXPECT_GT(shares[p].size(), words.size() / parts * 8 / 10) << parts << " parts";
      const Packed packed(shares[p]);
      tables[p].AddWords(packed.lengths, packed.text.data());
      tables[p].Sort();
    }
    struct Head {
      std::uint64_t count;
      std::string_view word;
      std::size_t table;
    };
    std::vector<Head> heads;
    for (std::size_t p = 0; p < parts; ++p)
      if (Head h{0, {}, p}; tables[p].Next(h.count, h.word)) heads.push_back(h);
    std::vector<Line> merged;
    while (!heads.empty()) {
      const auto first =
          std::min_element(heads.begin(), heads.end(), [](const Head& a, const Head& b) {
            return a.count != b.count ? a.count > b.count : a.word < b.word;
          });
      merged.push_back({first->count, std::string(first->word)});
      if (!tables[first->table].Next(first->count, first->word)) heads.erase(first);
    }
    EXPECT_TRUE(merged == Expected(words)) << parts << " parts";
    EXPECT_EQ(tables[0].Distinct(), 0u) << "a table read to its end is left empty";
  }
}

TEST(FrequencyTableTest, ACountPastItsLimitIsRefusedAndLeftAsItWas) {
  // Two tables that take each other's counts in turn pass 2^40 - 1, the
  // most a count holds, in some 60 rounds. A carry past it would run into
  // the entry's length and so change its word.
  constexpr std::uint64_t kMost = (std::uint64_t{1} << 40) - 1;
  FrequencyTable a, b;
  AddOne(a, "word");
  AddOne(b, "word");
  std::uint64_t inA = 1, inB = 1;
  while (inA + inB <= kMost) {
    a.Absorb(b);
    inA += inB;
    std::swap(a, b);
    std::swap(inA, inB);
  }
  EXPECT_GT(inA, kMost / 4);
  EXPECT_THROW(a.Absorb(b), std::overflow_error);
  EXPECT_TRUE((Drained(a) == std::vector<Line>{{inA, "word"}}));
  EXPECT_TRUE((Drained(b) == std::vector<Line>{{inB, "word"}}));
}

TEST(FrequencyTableTest, ATableMovedFromCountsAnew) {
  FrequencyTable first;
  AddOne(first, "kept");
  AddOne(first, "kept");
  FrequencyTable second(std::move(first));
  AddOne(first, "new");
  EXPECT_EQ(first.Distinct(), 1u);
  EXPECT_TRUE((Drained(first) == std::vector<Line>{{1, "new"}}));
  FrequencyTable third;
  AddOne(third, "gone");
  third = std::move(second);
  AddOne(second, "again");
  EXPECT_TRUE((Drained(second) == std::vector<Line>{{1, "again"}}));
  EXPECT_TRUE((Drained(third) == std::vector<Line>{{2, "kept"}}));
}

TEST(FrequencyTableTest, ForEachGivesTheWordsInTheOrderTheyFirstCame) {
  const std::vector<std::string> words = RandomWords(3000, 30, 21);
  FrequencyTable table;
  const Packed packed(words);
  table.AddWords(packed.lengths, packed.text.data());
  std::vector<Line> firstCome;
  std::map<std::string, std::size_t> at;
  for (const std::string& w : words) {
    const auto [place, added] = at.try_emplace(w, firstCome.size());
    if (added) firstCome.push_back({0, w});
    ++firstCome[place->second].count;
  }
  std::vector<Line> visited;
  table.ForEach([&visited](std::uint64_t count, std::string_view word) {
    visited.push_back({count, std::string(word)});
  });
  EXPECT_TRUE(visited == firstCome);
  EXPECT_TRUE(Drained(table) == Expected(words)) << "ForEach changed the table";
}

// The words of a packed table, read without a table.
std::vector<Line> Unpacked(std::string_view packed) {
  std::vector<Line> lines;
  FrequencyTable::ForEachPacked(packed, [&lines](std::uint64_t count, std::string_view word) {
    lines.push_back({count, std::string(word)});
  });
  return lines;
}

TEST(FrequencyTableTest, PackedPartsAddUpToTheTableEachWordInOnePart) {
  // Words up to 255 bytes, so that some of the last words of a part lack
  // the padding a look-up reads past a word, and more than a group's worth.
  const std::vector<std::string> words = RandomWords(2500, 255, 23);
  const std::vector<std::string> others = RandomWords(2500, 255, 24);
  for (const std::size_t parts : {1u, 2u, 7u, 16u}) {
    FrequencyTable table, other;
    const Packed packed(words), packedOthers(others);
    table.AddWords(packed.lengths, packed.text.data());
    other.AddWords(packedOthers.lengths, packedOthers.text.data());
    const std::vector<std::string> tables = table.Pack(parts);
    const std::vector<std::string> otherTables = other.Pack(parts);
    ASSERT_EQ(tables.size(), parts);
    // A word's part is its own, whichever table it is packed from.
    std::map<std::string, std::size_t> partOf;
    std::size_t records = 0;
    for (std::size_t k = 0; k < parts; ++k) {
      const std::vector<Line> lines = Unpacked(tables[k]);
      if (parts > 1) {
        EXPECT_FALSE(lines.empty()) << "part " << k << " of " << parts;
      }
      records += lines.size();
      for (const Line& line : lines) partOf.emplace(line.word, k);
    }
    EXPECT_EQ(records, partOf.size()) << "a word in two parts";
    for (std::size_t k = 0; k < parts; ++k)
      for (const Line& line : Unpacked(otherTables[k]))
        if (const auto known = partOf.find(line.word); known != partOf.end()) {
          EXPECT_EQ(known->second, k) << "a word's part depends on its table";
        }
    // Part by part, the sums hold the counts of both tables.
    FrequencyTable total;
    for (std::size_t k = 0; k < parts; ++k) {
      FrequencyTable sum;
      sum.AddPacked(tables[k]);
      sum.AddPacked(otherTables[k]);
      for (const std::string& packedSum : sum.Pack()) total.AddPacked(packedSum);
    }
    std::vector<std::string> both = words;
    both.insert(both.end(), others.begin(), others.end());
    EXPECT_TRUE(Drained(total) == Expected(both)) << parts << " parts";
  }
}

TEST(FrequencyTableTest, PackedCountsKeepEveryBitUpTo40) {
  constexpr std::uint64_t kMost = (std::uint64_t{1} << 40) - 1;
  std::vector<Line> lines;
  std::string packed = "LXF1";
  for (const std::uint64_t count : {std::uint64_t{1}, std::uint64_t{127}, std::uint64_t{128},
                                    std::uint64_t{16383}, std::uint64_t{16384}, kMost - 1, kMost}) {
    lines.push_back({count, "w" + std::to_string(count)});
    // A record made by hand: length, LEB128 count, bytes.
    packed.push_back(static_cast<char>(lines.back().word.size()));
    for (std::uint64_t c = count; c != 0; c >>= 7)
      packed.push_back(static_cast<char>((c & 0x7F) | (c >= 0x80 ? 0x80 : 0)));
    packed += lines.back().word;
  }
  EXPECT_TRUE(Unpacked(packed) == lines);
  FrequencyTable table;
  table.AddPacked(packed);
  std::vector<Line> visited;
  table.ForEach([&visited](std::uint64_t count, std::string_view word) {
    visited.push_back({count, std::string(word)});
  });
  EXPECT_TRUE(visited == lines);
  EXPECT_EQ(table.Pack()[0], packed);
}

TEST(FrequencyTableTest, BytesThatAreNoPackedTableAreRefusedWithNothingAdded) {
  FrequencyTable source;
  for (const char* word : {"alpha", "beta", "alpha", "a-much-longer-word-than-sixteen"})
    AddOne(source, word);
  const std::string packed = source.Pack()[0];
  std::vector<std::string> refused = {"",
                                      "LXF",
                                      "LXF2",
                                      "lxf1" + packed.substr(4),
                                      std::string("LXF1\x01\x00w", 7),      // a count of 0
                                      "LXF1\x01\x80\x80\x80\x80\x80\x20w",  // 2^40
                                      "LXF1\x01\x80\x80\x80\x80\x80\x80\x01w"};
  // Every cut inside a record: the counts here take a byte each.
  std::vector<std::size_t> ends;
  for (std::size_t at = 4; at < packed.size(); at += 2u + static_cast<std::uint8_t>(packed[at]))
    ends.push_back(at);
  for (std::size_t size = 5; size < packed.size(); ++size)
    if (std::find(ends.begin(), ends.end(), size) == ends.end())
      refused.push_back(packed.substr(0, size));
  for (const std::string& bytes : refused) {
    std::size_t visits = 0;
    EXPECT_THROW(FrequencyTable::ForEachPacked(
                     bytes, [&visits](std::uint64_t, std::string_view) { ++visits; }),
                 std::invalid_argument)
        << bytes.size() << " bytes";
    EXPECT_EQ(visits, 0u);
    FrequencyTable table;
    AddOne(table, "kept");
    EXPECT_THROW(table.AddPacked(bytes), std::invalid_argument);
    EXPECT_TRUE((Drained(table) == std::vector<Line>{{1, "kept"}}));
  }
  // Cut between records, a table of the words before.
  EXPECT_TRUE((Unpacked(packed.substr(0, ends[1])) == std::vector<Line>{{2, "alpha"}}));
  EXPECT_THROW(source.Pack(0), std::invalid_argument);
  EXPECT_EQ(FrequencyTable().Pack(3), std::vector<std::string>(3, "LXF1"));
}

TEST(FrequencyTableTest, HoldsAtMost16BytesAWordBesideTheWordsBytes) {
  // The index is at its largest for the words it holds just after it has
  // grown, past 8 words for every 5 of its 1024 first buckets, and past
  // 8 for every 5 of 65536.
  for (const std::size_t distinct : {1024u * 8 / 5 + 1, 65536u * 8 / 5 + 1}) {
    const std::vector<std::string> words = RandomWords(distinct, 20, 7);
    std::size_t bytes = 0;
    for (const Line& line : Expected(words)) bytes += line.word.size();
    const Packed packed(words);
    // What the runtime maps for itself stays out of the count.
    const std::size_t before = gHeld + Resident();
    const std::size_t mappings = gMapped;
    Watch();
    {
      FrequencyTable table;
      table.AddWords(packed.lengths, packed.text.data());
      std::size_t seen = 0;
      table.Drain([&seen](std::uint64_t, std::string_view) { ++seen; });
      EXPECT_EQ(seen, distinct);
    }
    // Beside the bookkeeping: the arena's last page, part filled, the page
    // after it, which a look-up's reads past the last entry may bring in,
    // and the first index, 1024 places.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t fixed = 2 * page + 4096;
    EXPECT_LE(gPeak - before, bytes + 16 * distinct + fixed) << distinct << " words";
    EXPECT_EQ(gHeld + Resident(), before);
    EXPECT_EQ(gMapped, mappings) << "an arena left mapped";
  }
}

TEST(FrequencyTableTest, AFailedAllocationLosesOnlyTheWordItWasFor) {
  const std::vector<std::string> words = RandomWords(5000, 10, 11);
  // A call a word, made up before any allocation is set to fail, so that
  // only the table's own can.
  std::vector<Packed> calls;
  for (const std::string& w : words) calls.emplace_back(std::vector<std::string>{w});
  std::vector<std::string> counted;
  counted.reserve(words.size());
  Watch();
  { const FrequencyTable empty; }
  const std::size_t made = gAllocations;  // by the construction alone
  Watch();
  {
    FrequencyTable table;
    for (const Packed& call : calls) table.AddWords(call.lengths, call.text.data());
  }
  const std::size_t allocations = gAllocations;
  ASSERT_GT(allocations, 4u);  // the arena and the indexes as they grow
  for (std::size_t k = 1; k <= allocations; ++k) {
    counted.clear();
    Watch(k);
    try {
      FrequencyTable table;
      for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
          table.AddWords(calls[i].lengths, calls[i].text.data());
          counted.push_back(words[i]);
        } catch (const std::bad_alloc&) {
        }
      }
      Watch();
      EXPECT_LE(words.size() - counted.size(), 1u) << "allocation " << k;
      EXPECT_TRUE(Drained(table) == Expected(counted)) << "allocation " << k << " failed";
    } catch (const std::bad_alloc&) {
      EXPECT_LE(k, made) << "only the construction may fail the table whole";
    }
  }
  Watch();
}

}  // namespace
