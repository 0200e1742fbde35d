// Every allocation the engine makes, failed in turn: std::bad_alloc comes
// out of the call that made it, the words before it are the model's, and
// the same component then loads again, gives every word and is destroyed
// without a leak (the asan preset's leak check sees the failed runs too).
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "allocation_countdown.h"
#include "lexmill/lexmill.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using lexmill::TLexmill;
using lexmill_faults::Armed;
using lexmill_faults::ArmedAllocations;
using lexmill_faults::FailAllocation;
using lexmill_test::Config;
using lexmill_test::FakeStream;
using lexmill_test::StreamLog;

// Words across block boundaries, one longer than a block and than 255
// bytes, common words, removals and a last word without a delimiter.
const std::string kText =
    "The 3.14 and 1,000 Dogs. e.g. " + std::string(300, 'W') + " a./b, x.y end";

bool IsPrefix(const std::vector<std::string>& head, const std::vector<std::string>& of) {
  return head.size() <= of.size() && std::equal(head.begin(), head.end(), of.begin());
}

class AllocationFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::path(::testing::TempDir()) /
             ("lexmill_allocation_fault_" + std::to_string(getpid()) + ".txt"))
                .string();
    std::ofstream(path_, std::ios::binary)
        .write(kText.data(), static_cast<std::streamsize>(kText.size()));
  }
  void TearDown() override { fs::remove(path_); }

  struct Source {
    const char* name;
    std::string bytes;  // what the source holds
    std::function<void(TLexmill&)> load;
  };

  std::vector<Source> Sources() {
    return {
        {"file", kText, [this](TLexmill& p) { p.SetFileToParse(path_); }},
        {"stream", kText,
         [this](TLexmill& p) {
           p.LoadStream(std::make_unique<FakeStream>(kText, FakeStream::Options{-1, 7, 0}, &log_));
         }},
        {"string", kText.substr(0, lexmill::ShortString::kCapacity),
         [](TLexmill& p) { p.LoadString(std::string_view(kText)); }},
        {"text", kText, [](TLexmill& p) { p.LoadPChar(kText.c_str()); }},
    };
  }

  std::string path_;
  StreamLog log_;
};

TEST_F(AllocationFaultTest, EveryAllocationFailsInTurn) {
  const Config config = lexmill_test::WordListConfig();
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.name);
    const std::vector<std::string> model = lexmill_test::ModelTexts(source.bytes, config);
    std::size_t faults = 0;
    for (std::size_t k = 1;; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
      std::unique_ptr<TLexmill> parser;
      std::vector<std::string> words;
      bool failed = false;
      FailAllocation(k);
      try {
        Armed([&] {
          parser = std::make_unique<TLexmill>();
          parser->SetBlockSize(16);
          lexmill_test::Configure(*parser, config);
          source.load(*parser);
        });
        for (;;) {
          lexmill::ShortString w;
          Armed([&] { w = parser->NextWord(); });
          if (w.empty()) break;
          words.push_back(w.str());
        }
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      if (!failed) {
        EXPECT_EQ(words, model);
        EXPECT_LT(ArmedAllocations(), k);
        break;
      }
      ++faults;
      EXPECT_EQ(ArmedAllocations(), k) << "the failure came from elsewhere";
      EXPECT_TRUE(IsPrefix(words, model));

      if (!parser) parser = std::make_unique<TLexmill>();
      parser->SetBlockSize(16);
      lexmill_test::Configure(*parser, config);
      source.load(*parser);
      EXPECT_EQ(lexmill_test::Drain(*parser, kText.size()), model);
      parser.reset();
    }
    FailAllocation(0);
    EXPECT_GT(faults, 3u) << "the countdown never reached the engine";
    RecordProperty(std::string(source.name) + "_allocation_faults", std::to_string(faults));
  }
}

}  // namespace
