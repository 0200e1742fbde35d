/*
 * Maps a source to a fixed label or, for a named file, to its own value.
 */
#include "sources.h"

#include "quote.h"

namespace lexmill::cli {

std::string_view SourceName(const Source& source) {
  switch (source.kind) {
    case Source::kString:
      return "(string)";
    case Source::kText:
      return "(text)";
    case Source::kFile:
      break;
  }
  // A file's name is a view into source.value, valid only while that string lives unchanged.
  return IsStandardInput(source) ? kStdinName : std::string_view(source.value);
}

std::string ShownName(const Source& source) {
  return Quoted(SourceName(source));
}

bool IsStandardInput(const Source& source) {
  return source.kind == Source::kFile && source.value == "-";
}

}  // namespace lexmill::cli
