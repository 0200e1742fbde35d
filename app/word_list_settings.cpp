#include "word_list_settings.h"

#include <QSettings>

#include <lexmill/error.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "cancellation.h"
#include "source_stream.h"

namespace wordlist {
namespace {

// Character lists and words are bytes; QSettings keeps them as they are.
std::string BytesOf(const QVariant& value, const std::string& otherwise) {
  return value.isValid() ? value.toByteArray().toStdString() : otherwise;
}

QByteArray Bytes(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

lexmill::TStringList ReadCommonWords(const QByteArray& fileName) {
  const TCancellation never;
  TSourceFileStream stream(fileName.toStdString(), never);
  // The list is read on the GUI thread, with no cancel: a FIFO nobody
  // writes to would hold the window for good, and /dev/zero fill its
  // memory. Only a regular file, whose reads end, is read.
  if (stream.Size() < 0)
    throw lexmill::Exception("Cannot read file " + fileName.toStdString() + ": not a regular file");
  std::string text;
  char block[1 << 14];
  for (std::size_t n; (n = stream.Read(block, sizeof block)) != 0;) text.append(block, n);
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  lexmill::TStringList words;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    words.Add(line);
  }
  return words;
}

TWordListSettings TWordListSettings::Load(QSettings& store) {
  TWordListSettings settings;
  lexmill::Settings& p = settings.parser;
  store.beginGroup(QStringLiteral("Parser"));
  lexmill::Settings kept = p;
  kept.NormalCharacters = BytesOf(store.value("NormalCharacters"), p.NormalCharacters);
  kept.SignificantCharacters =
      BytesOf(store.value("SignificantCharacters"), p.SignificantCharacters);
  kept.InsignificantChars = BytesOf(store.value("InsignificantChars"), p.InsignificantChars);
  // A length that is no number, or none a setting holds, is refused as
  // Check refuses one out of its range: read as it stands, 70000 would be
  // 4464 and "three" 0, both lengths Check takes.
  bool misread = false;
  const auto length = [&store, &misread](const char* key, std::int16_t fallback) {
    const QVariant value = store.value(key);
    if (!value.isValid()) return fallback;
    bool number = false;
    const int n = value.toInt(&number);
    if (!number || n < std::numeric_limits<std::int16_t>::min() ||
        n > std::numeric_limits<std::int16_t>::max()) {
      misread = true;
      return fallback;
    }
    return static_cast<std::int16_t>(n);
  };
  kept.MIN_WORD_LENGTH = length("MIN_WORD_LENGTH", p.MIN_WORD_LENGTH);
  kept.MAX_WORD_LENGTH = length("MAX_WORD_LENGTH", p.MAX_WORD_LENGTH);
  kept.CmnWrdsActive = store.value("CmnWrdsActive", p.CmnWrdsActive).toBool();
  kept.Encoding = store.value("Encoding").toString() == QLatin1String("UTF-8")
                      ? lexmill::TEncoding::kUtf8
                      : lexmill::TEncoding::kBytes;
  kept.StripDiacritics = store.value("StripDiacritics", p.StripDiacritics).toBool();
  const QVariant file = store.value("CommonWordsFile");
  const QVariant words = store.value("CommonWords");
  store.endGroup();
  if (file.isValid() && words.isValid()) {
    lexmill::TStringList list;
    for (const QByteArray& word : words.toByteArray().split('\n')) list.Add(word.toStdString());
    // The join of no words is one empty line; a list is never that.
    if (list.Count() == 1 && list[0].empty()) list.Clear();
    kept.CommonWords = std::move(list);
    settings.commonWordsFile = file.toByteArray();
  }
  try {
    if (misread) throw std::invalid_argument("a length that is no short number");
    kept.Check();
    p = std::move(kept);
  } catch (const std::invalid_argument&) {
    settings.commonWordsFile.clear();  // a store written by hand: the defaults
  }
  return settings;
}

void TWordListSettings::Save(QSettings& store) const {
  store.beginGroup(QStringLiteral("Parser"));
  store.setValue("NormalCharacters", Bytes(parser.NormalCharacters));
  store.setValue("SignificantCharacters", Bytes(parser.SignificantCharacters));
  store.setValue("InsignificantChars", Bytes(parser.InsignificantChars));
  store.setValue("MIN_WORD_LENGTH", parser.MIN_WORD_LENGTH);
  store.setValue("MAX_WORD_LENGTH", parser.MAX_WORD_LENGTH);
  store.setValue("CmnWrdsActive", parser.CmnWrdsActive);
  store.setValue("Encoding", parser.Encoding == lexmill::TEncoding::kUtf8
                                 ? QStringLiteral("UTF-8")
                                 : QStringLiteral("bytes"));
  store.setValue("StripDiacritics", parser.StripDiacritics);
  if (commonWordsFile.isEmpty()) {
    store.remove("CommonWordsFile");
    store.remove("CommonWords");
  } else {
    QByteArray words;
    for (int i = 0; i < parser.CommonWords.Count(); ++i) {
      if (i > 0) words += '\n';
      const std::string_view word = parser.CommonWords[i];
      words.append(word.data(), static_cast<qsizetype>(word.size()));
    }
    store.setValue("CommonWordsFile", commonWordsFile);
    store.setValue("CommonWords", words);
  }
  store.endGroup();
}

}  // namespace wordlist
