/*
 * Turns Python arguments into Settings and back, for a parser's construction, its pickled state
 * and its hash. SettingsOf builds the object from keyword arguments. StateOf flattens it to a
 * nine-item tuple, and SettingsOfState rebuilds it by sending the first five items through
 * SettingsOf again and unpacking the common words itself. CmnWrdsActive governs the word list
 * throughout: while it is false, the readers here treat the list as empty, whatever it holds.
 */
#include "parser_settings.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace lexmill::python {
namespace {

std::string_view BytesOf(const py::bytes& bytes) {
  return {PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()))};
}

// `least` and `most` only word the message; the test is whether the value fits 16 bits. For
// max_length, 40000 throws here, while 0 is returned as it is and left to Settings::Check.
std::int16_t LengthOf(const py::int_& value, const char* keyword, int least, int most) {
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // -1 is both a valid value and the error return, so the pending exception decides. An int too
  // large for long long sets `overflow` and no exception, and is refused below.
  if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || n < INT16_MIN || n > INT16_MAX)
    throw py::value_error(std::string(keyword) + ": " +
                          py::str(static_cast<py::handle>(value)).cast<std::string>() +
                          " is not within " + std::to_string(least) + ".." + std::to_string(most));
  return static_cast<std::int16_t>(n);
}

// Adds `word` (str or bytes-like) to `list`.
void AddWord(TStringList& list, py::handle word) {
  if (PyUnicode_Check(word.ptr())) {
    const auto encoded = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(word.ptr(), "utf-8", "surrogateescape"));
    // A lone surrogate outside U+DC80..U+DCFF, such as U+D800, has no byte to go back to, so the
    // encoding fails and Python's own error is passed on.
    if (!encoded) throw py::error_already_set();
    list.Add({PyBytes_AS_STRING(encoded.ptr()),
              static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr()))});
    return;
  }
  Py_buffer buffer;
  if (PyObject_GetBuffer(word.ptr(), &buffer, PyBUF_SIMPLE) != 0) {
    // Python's error from the buffer request is cleared so that the TypeError, which names the
    // argument, takes its place.
    PyErr_Clear();
    throw py::type_error(std::string("each of common_words must be str or bytes, not ") +
                         Py_TYPE(word.ptr())->tp_name);
  }
  // Py_buffer has no destructor, so the buffer is released by hand on both ways out; otherwise the
  // exporting object would stay locked.
  try {
    list.Add({static_cast<const char*>(buffer.buf), static_cast<std::size_t>(buffer.len)});
  } catch (...) {
    PyBuffer_Release(&buffer);
    throw;
  }
  PyBuffer_Release(&buffer);
}

// Appends the low byte first whatever the machine's byte order: 300 becomes 2C 01 00 00.
// SettingsOfState reads it back the same way.
void PutU32(std::string& out, std::uint32_t n) {
  const char bytes[4] = {static_cast<char>(n), static_cast<char>(n >> 8),
                         static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
  out.append(bytes, 4);
}

}  // namespace

Settings SettingsOf(const py::bytes& normal, const py::bytes& significant,
                    const py::bytes& insignificant, const py::int_& minLength,
                    const py::int_& maxLength, py::handle commonWords, TEncoding encoding,
                    bool stripDiacritics) {
  Settings settings;
  settings.Encoding = encoding;
  settings.StripDiacritics = stripDiacritics;
  settings.NormalCharacters = BytesOf(normal);
  if (settings.NormalCharacters.empty()) settings.NormalCharacters = DefaultNormal(encoding);
  settings.SignificantCharacters = BytesOf(significant);
  settings.InsignificantChars = BytesOf(insignificant);
  settings.MIN_WORD_LENGTH = LengthOf(minLength, "min_length", 0, Settings::kMinWordLengthLimit);
  settings.MAX_WORD_LENGTH = LengthOf(maxLength, "max_length", 1, Settings::kMaxWordLengthLimit);
  // None leaves the list and its flag as Settings sets them up, whereas an empty iterable replaces
  // the list and turns the flag off.
  if (!commonWords.is_none()) {
    TStringList words;
    const auto items = py::reinterpret_steal<py::object>(PyObject_GetIter(commonWords.ptr()));
    if (!items) throw py::error_already_set();
    while (const auto word = py::reinterpret_steal<py::object>(PyIter_Next(items.ptr())))
      AddWord(words, word);
    // PyIter_Next returns null both at the end and when the iterator raised; only the pending
    // exception tells them apart.
    if (PyErr_Occurred()) throw py::error_already_set();
    // The count has to be read before the move on the next line empties `words`.
    settings.CmnWrdsActive = words.Count() != 0;
    settings.CommonWords = std::move(words);
  }
  return settings;
}

std::string_view DefaultNormal(TEncoding encoding) {
  return encoding == TEncoding::kUtf8 ? "\\p{L}\\p{M}\\p{N}" : "0-9A-Za-z";
}

py::tuple CommonWordsOf(const Settings& settings) {
  const TStringList& words = settings.CommonWords;
  const int count = settings.CmnWrdsActive ? words.Count() : 0;
  py::tuple tuple(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    tuple[static_cast<std::size_t>(i)] = py::bytes(words[i].data(), words[i].size());
  return tuple;
}

// The common words as their lengths (four bytes each, little-endian) and
// then their bytes; the encoding as its name, as Parser takes it.
py::tuple StateOf(const Settings& settings) {
  const TStringList& words = settings.CommonWords;
  const int count = settings.CmnWrdsActive ? words.Count() : 0;
  std::string packed;
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += words[i].size();
  packed.reserve(4 * static_cast<std::size_t>(count) + bytes);
  // All lengths come before any bytes: "the" and "of" pack as 03 00 00 00 02 00 00 00 and then
  // "theof", 13 bytes in all.
  for (int i = 0; i < count; ++i) PutU32(packed, static_cast<std::uint32_t>(words[i].size()));
  for (int i = 0; i < count; ++i) packed.append(words[i]);
  const auto bytesOf = [](std::string_view s) { return py::bytes(s.data(), s.size()); };
  // SettingsOfState picks these items by position, so their order and number must change in both
  // functions together.
  return py::make_tuple(bytesOf(settings.NormalCharacters), bytesOf(settings.SignificantCharacters),
                        bytesOf(settings.InsignificantChars), settings.MIN_WORD_LENGTH,
                        settings.MAX_WORD_LENGTH, count, bytesOf(packed),
                        settings.Encoding == TEncoding::kUtf8 ? "utf-8" : "bytes",
                        settings.StripDiacritics);
}

Settings SettingsOfState(const py::tuple& state) {
  // A state of 7 items is the byte mode's, from before the UTF-8 mode.
  if (state.size() != 7 && state.size() != 9) throw py::value_error("not the state of a Parser");
  TEncoding encoding = TEncoding::kBytes;
  bool stripDiacritics = false;
  if (state.size() == 9) {
    const auto name = state[7].cast<std::string>();
    if (name != "bytes" && name != "utf-8") throw py::value_error("not the state of a Parser");
    encoding = name == "utf-8" ? TEncoding::kUtf8 : TEncoding::kBytes;
    stripDiacritics = state[8].cast<bool>();
  }
  // The None is a placeholder: the flag and list it leaves are both overwritten below from items 5
  // and 6, even when the count is 0.
  Settings settings = SettingsOf(state[0], state[1], state[2], state[3], state[4], py::none(),
                                 encoding, stripDiacritics);
  const auto count = state[5].cast<std::size_t>();
  const auto packed = state[6].cast<py::bytes>();
  const std::string_view bytes = BytesOf(packed);
  if (bytes.size() < 4 * count) throw py::value_error("not the state of a Parser");
  TStringList words;
  // The words' bytes start right after the table of lengths; with two words that is offset 8.
  std::size_t at = 4 * count;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t size = 0;
    for (int b = 3; b >= 0; --b)
      size = size << 8 | static_cast<std::uint8_t>(bytes[4 * i + static_cast<std::size_t>(b)]);
    // Compares with what is left after `at`, which never passes the end, so the subtraction cannot
    // wrap.
    if (bytes.size() - at < size) throw py::value_error("not the state of a Parser");
    words.Add(bytes.substr(at, size));
    at += size;
  }
  settings.CmnWrdsActive = count != 0;
  settings.CommonWords = std::move(words);
  return settings;
}

std::size_t HashOf(const Settings& settings) {
  std::size_t hash = std::hash<std::string>()(settings.NormalCharacters);
  // The multiplication after each xor makes the order of the calls count, so the same list
  // generally hashes differently as significant than as insignificant characters. The factor is
  // odd, so multiplying by it merges no two values.
  const auto mix = [&hash](std::size_t h) { hash = (hash ^ h) * 0x9E3779B97F4A7C15u; };
  mix(std::hash<std::string>()(settings.SignificantCharacters));
  mix(std::hash<std::string>()(settings.InsignificantChars));
  // The two lengths share one number: 2 and 30 give 131072 ^ 30 = 131102. The cast to 16 bits
  // keeps a negative maximum from spreading its sign over the minimum's bits.
  mix(static_cast<std::size_t>(settings.MIN_WORD_LENGTH) << 16 ^
      static_cast<std::uint16_t>(settings.MAX_WORD_LENGTH));
  mix(static_cast<std::size_t>(settings.Encoding) << 1 | (settings.StripDiacritics ? 1 : 0));
  // An inactive list is left out, so its leftover words cannot affect the hash.
  if (settings.CmnWrdsActive)
    for (int i = 0; i < settings.CommonWords.Count(); ++i)
      mix(std::hash<std::string_view>()(settings.CommonWords[i]));
  return hash;
}

}  // namespace lexmill::python
