// ShortString: a length-prefixed string of at most 255 bytes, held inline.
//
// The component's text properties and the words it returns are short
// strings: assigning a longer text keeps its first 255 bytes. Bytes are
// raw 8-bit values; a short string may hold NUL bytes.
#ifndef LEXMILL_SHORT_STRING_H_
#define LEXMILL_SHORT_STRING_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lexmill {

class ShortString {
 public:
  static constexpr std::size_t kCapacity = 255;

  ShortString() = default;
  // Keeps the first 255 bytes of `text`.
  ShortString(std::string_view text) { Assign(text); }  // NOLINT(google-explicit-constructor)
  ShortString(const char* text) : ShortString(std::string_view(text)) {}  // NOLINT

  // Keeps the first min(maxLength, 255) bytes of `text`; nothing when maxLength <= 0.
  void Assign(std::string_view text, std::ptrdiff_t maxLength = kCapacity) {
    const auto limit =
        static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(maxLength, 0, kCapacity));
    length_ = static_cast<std::uint8_t>(std::min(text.size(), limit));
    if (length_ != 0) std::memcpy(data_, text.data(), length_);
  }

  const char* data() const { return data_; }
  char* data() { return data_; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return {data_, length_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)

  // For writers that fill data() directly; n must be at most 255.
  void resize(std::size_t n) { length_ = static_cast<std::uint8_t>(n); }

  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

 private:
  std::uint8_t length_ = 0;
  char data_[kCapacity];
};

}  // namespace lexmill

#endif  // LEXMILL_SHORT_STRING_H_
