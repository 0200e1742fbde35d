// The peer a C++ programmer reaches for to count the words of UTF-8 text:
// ICU's word break iterator over the file's bytes, counting the pieces its
// rules call words (numbers, letters, kana, ideographs) and leaving out
// spaces and punctuation. Prints the count.
//
//   icu_words FILE
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

int Fail(const char* name, const std::string& reason) {
  std::fprintf(stderr, "icu_words: %s: %s\n", name, reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icu_words FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) return Fail(argv[1], std::strerror(errno));
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return Fail(argv[1], "cannot read");

  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UText, decltype(&utext_close)> utf8(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status),
      utext_close);
  const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> words(
      ubrk_open(UBRK_WORD, "", nullptr, 0, &status), ubrk_close);
  if (U_SUCCESS(status)) ubrk_setUText(words.get(), utf8.get(), &status);
  if (U_FAILURE(status)) return Fail(argv[1], u_errorName(status));

  std::int64_t count = 0;
  for (std::int32_t end = ubrk_next(words.get()); end != UBRK_DONE; end = ubrk_next(words.get())) {
    const std::int32_t rule = ubrk_getRuleStatus(words.get());
    if (rule >= UBRK_WORD_NONE_LIMIT && rule < UBRK_WORD_IDEO_LIMIT) ++count;
  }
  std::printf("%lld\n", static_cast<long long>(count));
  return 0;
}
