#include "sources.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "input.h"
#include "progress.h"

namespace lexmill::cli {
namespace {

// Whether the source's size is known, which the percentage needs: a pipe's
// is not.
bool HasKnownSize(const Source& source, std::FILE* in) {
  if (source.kind != Source::kFile) return false;
  if (source.value == "-") {
    struct stat st {};
    return ::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode);
  }
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(source.value), ec);
}

}  // namespace

std::string SourceName(const Source& source) {
  switch (source.kind) {
    case Source::kString:
      return "(string)";
    case Source::kText:
      return "(text)";
    case Source::kFile:
      break;
  }
  return source.value == "-" ? std::string(kStdinName) : source.value;
}

SourceReader::SourceReader(TLexmill& parser, const Options& options, std::FILE* in, std::FILE* err,
                           Output& output, Reporter& reporter, bool showBar)
    : parser_(parser),
      options_(options),
      in_(in),
      err_(err),
      output_(output),
      reporter_(reporter),
      showBar_(showBar) {}

void SourceReader::ReadAll(
    const std::function<bool(TLexmill& parser, const Source& source)>& take) {
  std::optional<ProgressBar> bar;
  if (showBar_) bar.emplace(err_);
  for (const Source& source : options_.sources) {
    if (output_.Failed()) break;
    const bool barred = bar && HasKnownSize(source, in_);
    try {
      Load(source);
      if (barred) bar->Start(SourceName(source));
      while (!output_.Failed() && take(parser_, source))
        if (barred) bar->Update(parser_.PercentDone());
      if (barred) {
        if (!output_.Failed()) bar->Update(parser_.PercentDone());
        bar->Clear();
      }
    } catch (const std::exception& e) {
      if (bar) bar->Clear();
      reporter_.Failure(e, SourceName(source));
    }
  }
}

bool LoadText(TLexmill& parser, const Source& source) {
  switch (source.kind) {
    case Source::kString:
      parser.LoadString(source.value);
      return true;
    case Source::kText:
      parser.LoadPChar(source.value.c_str());
      return true;
    case Source::kFile:
      break;
  }
  return false;
}

void SourceReader::Load(const Source& source) {
  if (LoadText(parser_, source)) return;
  // With --line-buffered every file is read as its bytes arrive, and the
  // words before each read are written first.
  Output* flushFirst = options_.lineBuffered ? &output_ : nullptr;
  if (source.value == "-")
    parser_.LoadStream(std::make_unique<InputStream>(in_, std::string(kStdinName), flushFirst));
  else if (flushFirst != nullptr)
    parser_.LoadStream(InputStream::Open(source.value, flushFirst));
  else
    parser_.SetFileToParse(source.value);
}

}  // namespace lexmill::cli
