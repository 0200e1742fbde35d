/*
 * Turns a fuzz input into a Case and gives the checks the means to run it. Decode consumes the
 * bytes front to back through InputReader; ScriptedStream and FileHolding then serve the case's
 * text to a parser, and Take and TakeSpans drain that parser into a list. A StreamLog carries one
 * stream's position and read count, while the in-memory file is shared by the whole process, so
 * each FileHolding call replaces the text of the last.
 */
#include "fuzz_case.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "lexmill/wordlist_config.h"

namespace lexmill_fuzz {
namespace {

using lexmill_test::Escaped;

// at_ never passes the end, so size minus at_ cannot wrap; once the input runs out, numbers read
// as 0 and strings come out short or empty.
class InputReader {
 public:
  explicit InputReader(std::span<const std::uint8_t> input) : input_(input) {}

  std::uint8_t Byte() { return at_ < input_.size() ? input_[at_++] : 0; }
  std::uint16_t Word() {
    // The low byte has its own statement because the operands of | may be evaluated in either
    // order. Bytes 2C 01 give 0x012C, which is 300.
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::string Bytes(std::size_t count) {
    const std::size_t n = std::min(count, input_.size() - at_);
    std::string bytes(reinterpret_cast<const char*>(input_.data() + at_), n);
    at_ += n;
    return bytes;
  }
  std::string Rest() { return Bytes(input_.size() - at_); }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t at_ = 0;
};

// The size is a two-bit field, not two flags: kSizeOneMore contains the bit of kSizeFromInput, so
// the masked value must be compared whole.
enum Flags : std::uint8_t {
  kCommonActive = 1,
  kWordListCommonWords = 2,
  kSizeMask = 12,
  kSizeUnknown = 4,
  kSizeFromInput = 8,
  kSizeOneMore = 12,
  kSwitchAfterOneWord = 16,
  kReadFails = 32,
  kStripDiacritics = 64,
};

}  // namespace

Case Decode(std::span<const std::uint8_t> input) {
  InputReader in(input);
  Case c;
  const std::uint8_t flags = in.Byte();
  c.config.commonActive = (flags & kCommonActive) != 0;
  c.stripDiacritics = (flags & kStripDiacritics) != 0;
  c.switchAfterOneWord = (flags & kSwitchAfterOneWord) != 0;
  // The cast lets the lengths go negative: bytes FF FF give -1.
  c.config.min = static_cast<std::int16_t>(in.Word());
  c.config.max = static_cast<std::int16_t>(in.Word());
  c.blockSize = 1 + in.Word() % 300u;
  c.config.normal = in.Bytes(in.Byte() % 16u);
  c.config.significant = in.Bytes(in.Byte() % 16u);
  c.config.insignificant = in.Bytes(in.Byte() % 16u);
  if ((flags & kWordListCommonWords) != 0) {
    c.config.commonWords.assign(lexmill::kWordListCommonWords.begin(),
                                lexmill::kWordListCommonWords.end());
  } else {
    for (unsigned n = in.Byte() % 5u; n > 0; --n)
      c.config.commonWords.push_back(in.Bytes(in.Byte() % 9u));
  }
  // Each limit is 1 to 256, never 0, since a read of 0 bytes would look like the end of the text.
  for (unsigned n = in.Byte() % 8u; n > 0; --n) c.reads.push_back(1u + in.Byte());
  const std::uint8_t sizeByte = (flags & kSizeMask) == kSizeFromInput ? in.Byte() : 0;
  c.failOnRead = (flags & kReadFails) != 0 ? 1u + in.Byte() : 0;
  // The text takes all that is left, so every other field must be read before it, and the sizes
  // based on its length worked out after.
  c.text = in.Rest();
  const auto exact = static_cast<std::int64_t>(c.text.size());
  switch (flags & kSizeMask) {
    case kSizeUnknown:
      c.streamSize = -1;
      break;
    case kSizeFromInput:
      c.streamSize = sizeByte;
      break;
    case kSizeOneMore:
      c.streamSize = exact + 1;
      break;
    default:
      c.streamSize = exact;
      break;
  }
  return c;
}

std::string Describe(const Case& c) {
  std::ostringstream os;
  os << c.config << (c.stripDiacritics ? ", stripping diacritics" : "") << ", block " << c.blockSize
     << ", stream size " << c.streamSize << ", reads [";
  for (const std::size_t r : c.reads) os << ' ' << r;
  os << " ]" << (c.switchAfterOneWord ? ", each source loaded twice" : "");
  if (c.failOnRead != 0) os << ", read " << c.failOnRead << " fails";
  os << ", text of " << c.text.size() << " bytes \"" << Escaped(c.text.substr(0, 400)) << "\"";
  return os.str();
}

std::size_t ScriptedStream::Read(void* buffer, std::size_t count) {
  // The read is counted before it can throw. With failOn_ 3, reads 1 and 2 deliver while read 3
  // and later ones throw; with 0 none does, as the count is already 1 at the first test.
  if (++log_.reads == failOn_ || (failOn_ != 0 && log_.reads > failOn_))
    throw lexmill::EReadError(kStreamName);
  std::size_t n = std::min(count, case_.text.size() - log_.delivered);
  // The count already includes this read, hence the - 1: limits 2 and 5 apply as 2, 5, 2, 5.
  if (!case_.reads.empty()) n = std::min(n, case_.reads[(log_.reads - 1) % case_.reads.size()]);
  std::memcpy(buffer, case_.text.data() + log_.delivered, n);
  log_.delivered += n;
  return n;
}

std::string FileHolding(const std::string& bytes) {
  static const int fd = memfd_create("lexmill-fuzz", 0);
  // The file is emptied first, or a shorter text would keep the tail of a longer one before it.
  if (fd < 0 || ftruncate(fd, 0) != 0) throw std::runtime_error("no in-memory file");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) throw std::runtime_error("cannot write the in-memory file");
    done += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string Shown(const Words& words) {
  std::string shown = "[";
  for (const std::string& w : words) shown += " \"" + Escaped(w) + "\"";
  return shown + " ]";
}

std::string Shown(const Spanned& words) {
  std::ostringstream os;
  os << '[';
  for (const lexmill_test::SpannedWord& w : words) os << ' ' << w;
  os << " ]";
  return os.str();
}

std::optional<std::string> Take(lexmill::TLexmill& parser, std::size_t limit, std::size_t stopAfter,
                                Words& words) {
  int last = parser.PercentDone();
  if (last < 0 || last > 100) return "progress " + std::to_string(last) + " after the load";
  while (words.size() < stopAfter) {
    const lexmill::ShortString w = parser.NextWord();
    const int now = parser.PercentDone();
    // last starts at 0 or more and can only rise, so now needs no lower bound of its own.
    if (now < last || now > 100)
      return "progress went from " + std::to_string(last) + " to " + std::to_string(now);
    last = now;
    if (w.empty()) {
      if (now != 100) return "progress " + std::to_string(now) + " at the end";
      return std::nullopt;
    }
    words.push_back(w.str());
    if (words.size() > limit) return "more words than bytes: the source never ends";
  }
  // Reached once stopAfter words are in, where progress need not be 100.
  return std::nullopt;
}

std::optional<std::string> TakeSpans(lexmill::TLexmill& parser, std::size_t records,
                                     std::size_t limit, Spanned& words) {
  std::vector<lexmill::WordRecord> batch(records);
  std::vector<char> text(lexmill::TLexmill::kMinReadSize + 16 * records);
  // taken counts calls, not words. Each call that does not end the loop adds at least one word, so
  // a source that ends stays within the limit at any batch size.
  for (std::size_t taken = 0;; ++taken) {
    if (taken > limit) return "more words than bytes: the source never ends";
    if (records == 0) {
      const lexmill::ShortString w = parser.NextWord();
      if (w.empty()) return std::nullopt;
      words.push_back({w.str(), parser.LastSpan()});
      continue;
    }
    const std::size_t n = parser.ReadSpans(batch.data(), batch.size(), text.data(), text.size());
    if (n == 0) return std::nullopt;
    // The characters are copied out because the next ReadSpans call is given the same buffer.
    for (std::size_t i = 0; i < n; ++i)
      words.push_back({std::string(text.data() + batch[i].offset, batch[i].length), batch[i].span});
  }
}

}  // namespace lexmill_fuzz
