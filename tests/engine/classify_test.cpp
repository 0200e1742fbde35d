// The block scan against the byte-by-byte model: the vector and scalar
// classifiers give the same masks, and the scanner gives the model's words
// with either of them, over long random texts that put words across
// 64-byte blocks and refills.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "classifiers.h"
#include "classify.h"
#include "lexmill/lexmill.h"
#include "support.h"

namespace {

using lexmill::TLexmill;
using lexmill::detail::BlockMasks;
using lexmill::detail::Classifier;
using lexmill::detail::ClassTables;
using lexmill_test::Classifiers;
using lexmill_test::ClassifierScope;
using lexmill_test::Config;
using lexmill_test::Configure;
using lexmill_test::Drain;
using lexmill_test::Escaped;
using lexmill_test::FakeStream;
using lexmill_test::ModelTexts;
using lexmill_test::StreamLog;

TEST(BlockScanTest, ClassifiersAgreeOnEveryByteAndTable) {
  const Classifier vector = lexmill::detail::VectorClassifier();
  if (vector == nullptr) GTEST_SKIP() << "no vector classifier on this processor";
  const Classifier scalar = lexmill::detail::ScalarClassifier();
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    ClassTables tables{};
    // Sparse, dense and single-class tables in turn.
    const unsigned density = 1 + static_cast<unsigned>(round % 4) * 3;
    for (auto& c : tables.classes)
      c = static_cast<std::uint8_t>(random() % 10 < density ? random() % 8 : 0);
    tables.Derive();
    // Every byte value appears in some block.
    std::uint8_t block[64];
    for (int i = 0; i < 64; ++i)
      block[i] = static_cast<std::uint8_t>(round % 4 == 0 ? static_cast<unsigned>(round * 64 + i)
                                                          : random());
    const BlockMasks a = scalar(block, tables);
    const BlockMasks b = vector(block, tables);
    for (int s = 0; s < lexmill::detail::kClassCount; ++s)
      EXPECT_EQ(a.bits[s], b.bits[s]) << "round " << round << ", class " << s;
  }
}

TEST(BlockScanTest, LongRandomTextsMatchTheModel) {
  static const char* const kNormal[] = {"a-z", "a", "a-c", "a.", "0-9a-cA-C", "\x80-\xFF", ""};
  static const char* const kSignificant[] = {"", ".", "./", "-", "a-c"};
  static const char* const kInsignificant[] = {"", ",", "a", "x--", ",."};
  // Mostly letters, so that words run long and cross blocks.
  static const char kAlphabet[] = "abcabcabcxyzAB.,-/ \n\0\xE9\x80";
  for (const auto& [name, classifier] : Classifiers()) {
    const ClassifierScope scope(classifier);
    std::mt19937 random(20261222);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 120; ++round) {
      Config c;
      c.normal = kNormal[pick(std::size(kNormal))];
      c.significant = kSignificant[pick(std::size(kSignificant))];
      c.insignificant = kInsignificant[pick(std::size(kInsignificant))];
      c.min = static_cast<std::int16_t>(pick(5));
      c.max = static_cast<std::int16_t>(pick(3) == 0 ? 255 : pick(3) == 0 ? 40 : 20);
      c.commonActive = pick(2) == 0;
      c.commonWords = {"abc", "A", "b.c", "Bc", "a", "abcabcabcabcabcabcab", "x"};
      std::string text(pick(4000), ' ');
      const std::size_t spaces = 2 + pick(30);  // some texts have long words, some short
      for (char& b : text) b = pick(spaces) == 0 ? ' ' : kAlphabet[pick(sizeof kAlphabet - 1)];
      const std::size_t blockSize = pick(3) == 0 ? TLexmill::kDefaultBlockSize : 1 + pick(300);
      const std::vector<std::string> expected = ModelTexts(text, c);

      StreamLog log;
      TLexmill parser;
      parser.SetBlockSize(blockSize);
      Configure(parser, c);
      parser.LoadStream(std::make_unique<FakeStream>(text, FakeStream::Options{}, &log));
      EXPECT_EQ(Drain(parser, text.size()), expected)
          << name << ", " << c << ", round " << round << ", block " << blockSize << ", text \""
          << Escaped(text) << "\"";
    }
  }
}

}  // namespace
