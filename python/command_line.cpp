#include "command_line.h"

#include <optional>
#include <string_view>
#include <utility>

#include "gil.h"
#include "input.h"
#include "lexmill/error.h"
#include "lexmill/settings.h"
#include "options.h"
#include "parser_settings.h"
#include "sources.h"

namespace lexmill::python {
namespace {

std::vector<cli::OwnOption> OwnOptionsOf(const py::sequence& own) {
  std::vector<cli::OwnOption> options;
  for (const py::handle row : own) {
    const auto [shortName, longName, argument, help] =
        row.cast<std::tuple<std::string, std::string, std::string, std::string>>();
    options.push_back({shortName.empty() ? '\0' : shortName[0], longName, argument, help});
  }
  return options;
}

// The option that names a setting, for a usage error.
const char* OptionOf(const std::string& setting) {
  if (setting == "MIN_WORD_LENGTH") return "--min";
  if (setting == "MAX_WORD_LENGTH") return "--max";
  if (setting == "NormalCharacters") return "--normal";
  if (setting == "SignificantCharacters") return "--significant";
  return "--insignificant";
}

// The value of the option that names a setting, as a usage error shows it.
std::string ValueOf(const Settings& settings, const std::string& setting) {
  if (setting == "MIN_WORD_LENGTH") return std::to_string(settings.MIN_WORD_LENGTH);
  if (setting == "MAX_WORD_LENGTH") return std::to_string(settings.MAX_WORD_LENGTH);
  if (setting == "NormalCharacters") return settings.NormalCharacters;
  if (setting == "SignificantCharacters") return settings.SignificantCharacters;
  return settings.InsignificantChars;
}

py::bytes Bytes(std::string_view s) {
  return py::bytes(s.data(), s.size());
}

}  // namespace

py::tuple ParseCommandLine(const std::vector<std::string>& args, const py::sequence& own) {
  const std::vector<cli::OwnOption> ownOptions = OwnOptionsOf(own);
  const std::vector<std::string_view> views(args.begin(), args.end());
  const cli::WordOptions parsed = cli::ParseWordOptions(views, ownOptions);
  // The window's words stand for the lists' until they are read, which
  // keeps the settings' state as the options leave it.
  const Settings settings = cli::SettingsOf(parsed.options, Settings::WordListCommonWords());
  try {
    settings.Check();
  } catch (const EInvalidSetting& e) {
    throw cli::UsageError{"invalid value '" + ValueOf(settings, e.Setting()) + "' for " +
                          OptionOf(e.Setting()) + ": " + e.Problem()};
  }
  py::list values, files, lists;
  for (const cli::OwnValue& value : parsed.own)
    values.append(
        py::make_tuple(value.longName, value.value ? py::object(Bytes(*value.value)) : py::none()));
  for (const cli::Source& source : parsed.options.sources) files.append(Bytes(source.value));
  for (const std::string& list : parsed.options.commonWordLists) lists.append(Bytes(list));
  return py::make_tuple(values, files, lists, StateOf(settings));
}

std::string CommandLineHelp(const py::sequence& own, const std::string& title) {
  return cli::WordOptionsHelp(OwnOptionsOf(own), title);
}

py::tuple WithCommonWordLists(const py::tuple& state, const std::vector<std::string>& lists) {
  Settings settings = SettingsOfState(state);
  const bool active = settings.CmnWrdsActive;
  TStringList words;
  WithoutGil([&] {
    for (const std::string& list : lists) {
      // Standard input as the name that reaches it from here.
      const bool standardInput = list == "-";
      FileName name{standardInput ? std::string("/dev/stdin") : list};
      try {
        InterruptibleFile file(name);
        cli::AppendWordList(file, words);
      } catch (const FileError& e) {
        if (!standardInput) throw;
        throw FileError(e.step(), FileName{"(standard input)"}, e.SystemError());
      }
    }
  });
  settings.CommonWords = std::move(words);
  settings.CmnWrdsActive = active;
  return StateOf(settings);
}

}  // namespace lexmill::python
