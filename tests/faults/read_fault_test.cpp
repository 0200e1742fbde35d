// Every read of a source failed in turn, once (the stream then reads on)
// and for good, under NextWord and the bulk calls alike: the next call
// raises "Cannot read file NAME" instead of ending the source, the words
// before the error are the model's first words, and
// the component releases the stream, the file descriptor and its memory
// (the asan preset's leak check covers the last).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lexmill/lexmill.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using lexmill::TLexmill;
using lexmill_test::AsReported;
using lexmill_test::Config;
using lexmill_test::FakeStream;
using lexmill_test::Reader;
using lexmill_test::StreamLog;
using Words = std::vector<std::string>;

const std::string kText =
    "One 3.14 two,000 e.g. a.b/c x. " + std::string(300, 'L') + " Banana THE end.z tail";

bool IsPrefix(const Words& head, const Words& of) {
  return head.size() <= of.size() && std::equal(head.begin(), head.end(), of.begin());
}

// Fails its read number `failOn` only: the bytes that read would have
// delivered come with the next one.
class FailsOnce final : public lexmill::TStream {
 public:
  FailsOnce(std::unique_ptr<lexmill::TStream> inner, std::size_t failOn, std::size_t* reads)
      : inner_(std::move(inner)), failOn_(failOn), reads_(reads) {}

  std::int64_t Size() const override { return inner_->Size(); }
  std::size_t Read(void* buffer, std::size_t count) override {
    if (++*reads_ == failOn_) throw lexmill::EReadError(FakeStream::kName);
    return inner_->Read(buffer, count);
  }

 private:
  std::unique_ptr<lexmill::TStream> inner_;
  std::size_t failOn_;
  std::size_t* reads_;
};

enum class Failure { kOnce, kForGood };

struct StreamCase {
  std::size_t blockSize;
  std::size_t maxChunk;
};

const StreamCase kStreamCases[] = {{1, 0}, {4, 0}, {7, 3}, {64, 0}, {300, 5}};

TEST(ReadFaultTest, EveryReadFailsInTurn) {
  const Config config = lexmill_test::WordListConfig();
  const Words model = lexmill_test::ModelTexts(kText, config);
  std::size_t total = 0;
  for (const Reader reader : lexmill_test::kReaders) {
    const Words expected = AsReported(model, reader);
    for (const Failure failure : {Failure::kOnce, Failure::kForGood}) {
      for (const StreamCase& c : kStreamCases) {
        std::size_t faults = 0;
        for (std::size_t k = 1;; ++k) {
          SCOPED_TRACE(std::string(lexmill_test::ReaderName(reader)) + ", " +
                       (failure == Failure::kOnce ? "once" : "for good") + ", block " +
                       std::to_string(c.blockSize) + ", reads of at most " +
                       std::to_string(c.maxChunk) + ", read " + std::to_string(k) + " fails");
          StreamLog log;
          std::size_t reads = 0;
          const FakeStream::Options options{FakeStream::kDataSize, c.maxChunk,
                                            failure == Failure::kForGood ? k : 0};
          auto fake = std::make_unique<FakeStream>(kText, options, &log);
          std::unique_ptr<lexmill::TStream> stream;
          if (failure == Failure::kOnce)
            stream = std::make_unique<FailsOnce>(std::move(fake), k, &reads);
          else
            stream = std::move(fake);

          auto parser = std::make_unique<TLexmill>();
          parser->SetBlockSize(c.blockSize);
          lexmill_test::Configure(*parser, config);
          Words words;
          std::string error;
          try {
            parser->LoadStream(std::move(stream));
            lexmill_test::TakeWords(*parser, reader, words, kText.size());
          } catch (const lexmill::EReadError& e) {
            error = e.what();
          }
          const bool reached = failure == Failure::kOnce ? reads >= k : log.reads >= k;
          if (!reached) {
            EXPECT_EQ(words, expected);
            EXPECT_EQ(error, "");
            break;
          }
          ++faults;
          EXPECT_EQ(error, "Cannot read file fake.txt");
          EXPECT_TRUE(IsPrefix(words, expected)) << words.size() << " words";

          // The parser goes on where the read failed: a stream that failed
          // once gives the rest of the words, none lost and none made up; one
          // that fails for good raises the error again.
          std::string errorAgain;
          try {
            lexmill_test::TakeWords(*parser, reader, words, kText.size());
          } catch (const lexmill::EReadError& e) {
            errorAgain = e.what();
          }
          if (failure == Failure::kOnce) {
            EXPECT_EQ(words, expected);
            EXPECT_EQ(errorAgain, "");
          } else {
            EXPECT_TRUE(IsPrefix(words, expected)) << words.size() << " words";
            EXPECT_EQ(errorAgain, "Cannot read file fake.txt");
          }

          // The component that raised the error reads a new source in full.
          StreamLog again;
          parser->LoadStream(std::make_unique<FakeStream>(kText, FakeStream::Options{}, &again));
          EXPECT_TRUE(log.destroyed) << "the failed stream outlived its replacement";
          EXPECT_EQ(lexmill_test::Drain(*parser, kText.size()), model);
          parser.reset();
          EXPECT_TRUE(again.destroyed);
        }
        EXPECT_GT(faults, 1u) << "the failure never came into play";
        total += faults;
      }
    }
  }
  RecordProperty("stream_read_faults", std::to_string(total));
}

// The file descriptors this process has open.
std::set<int> OpenDescriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') fds.insert(std::stoi(e->d_name));
  }
  fds.erase(dirfd(dir));
  closedir(dir);
  return fds;
}

class FileReadFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("lexmill_faults_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "source.txt").string();
    std::ofstream(path_, std::ios::binary)
        .write(kText.data(), static_cast<std::streamsize>(kText.size()));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  std::string path_;
};

// A real file whose descriptor is swapped, after the n-th word, for one
// on a directory: the next read fails with EISDIR as a failing disk
// would, whatever the block size.
TEST_F(FileReadFaultTest, ReadFailsAfterEachWord) {
  const Config config = lexmill_test::WordListConfig();
  const Words model = lexmill_test::ModelTexts(kText, config);
  const std::set<int> before = OpenDescriptors();
  std::size_t faults = 0;
  for (const Reader reader : lexmill_test::kReaders) {
    for (const std::size_t blockSize : {std::size_t{3}, std::size_t{64}}) {
      for (std::size_t n = 0; n <= model.size(); ++n) {
        SCOPED_TRACE(std::string(lexmill_test::ReaderName(reader)) + ", block " +
                     std::to_string(blockSize) + ", the read after word " + std::to_string(n) +
                     " fails");
        auto parser = std::make_unique<TLexmill>();
        parser->SetBlockSize(blockSize);
        lexmill_test::Configure(*parser, config);
        parser->SetFileToParse(path_);
        std::vector<int> opened;
        std::ranges::set_difference(OpenDescriptors(), before, std::back_inserter(opened));
        ASSERT_EQ(opened.size(), 1u) << "the file source holds one descriptor";

        Words words;
        std::string error;
        try {
          for (std::size_t i = 0; i < n; ++i) words.push_back(parser->NextWord().str());
          const int directory = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
          ASSERT_GE(directory, 0);
          ASSERT_EQ(dup2(directory, opened[0]), opened[0]);
          close(directory);
          lexmill_test::TakeWords(*parser, reader, words, kText.size());
        } catch (const lexmill::EReadError& e) {
          error = e.what();
        }
        const Words expected = AsReported(model, reader);
        if (error.empty()) {
          EXPECT_EQ(AsReported(words, reader), expected)
              << "no error, so the end had been read before the swap";
        } else {
          ++faults;
          EXPECT_EQ(error, "Cannot read file " + path_);
          EXPECT_TRUE(IsPrefix(AsReported(words, reader), expected)) << words.size() << " words";
        }
        parser.reset();
        EXPECT_EQ(OpenDescriptors(), before) << "a descriptor stayed open";
      }
    }
  }
  EXPECT_GT(faults, 4 * model.size()) << "the swapped descriptor was never read";
  RecordProperty("file_read_faults", std::to_string(faults));
}

// A directory opens, then fails at the first read; the descriptor goes
// with the next source, or with the component.
TEST_F(FileReadFaultTest, DirectoryReleasesItsDescriptor) {
  const std::set<int> before = OpenDescriptors();
  {
    TLexmill parser;
    lexmill_test::Configure(parser, lexmill_test::WordListConfig());
    EXPECT_THROW(parser.SetFileToParse(dir_.string()), lexmill::EReadError);
    parser.SetFileToParse(path_);
    EXPECT_EQ(OpenDescriptors().size(), before.size() + 1);
    EXPECT_THROW(parser.SetFileToParse(dir_.string()), lexmill::EReadError);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
