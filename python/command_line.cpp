/*
 * Turns command-line arguments into a tuple of Python values, and in a separate step puts words
 * read from files into the settings. ParseCommandLine returns the names of the lists, and
 * WithCommonWordLists takes the names and the state back to read them. Between the two, settings
 * travel as the tuple that StateOf makes and SettingsOfState reads.
 */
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
    // The option holds a single character: "p" gives 'p', and an empty name gives the zero
    // character for none.
    options.push_back({shortName.empty() ? '\0' : shortName[0], longName, argument, help});
  }
  return options;
}

py::bytes Bytes(std::string_view s) {
  return py::bytes(s.data(), s.size());
}

}  // namespace

py::tuple ParseCommandLine(const std::vector<std::string>& args, const py::sequence& own) {
  const std::vector<cli::OwnOption> ownOptions = OwnOptionsOf(own);
  const std::vector<std::string_view> views(args.begin(), args.end());
  const cli::WordOptions parsed = cli::ParseWordOptions(views, ownOptions);
  // The window's words stand for the lists' until they are read.
  const Settings& settings = parsed.options.settings;
  // Texts go back as bytes, so that no decoding can fail on them or change them.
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
  // The lists are read with the GIL released, so the loop itself must not touch Python objects.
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
        // Names standard input in the error in place of the /dev/stdin opened here, with the same
        // step and system error.
        throw FileError(e.step(), FileName{"(standard input)"}, e.SystemError());
      }
    }
  });
  settings.CommonWords = std::move(words);
  // The flag stays the state's own: new words do not switch common words on or off.
  settings.CmnWrdsActive = active;
  return StateOf(settings);
}

}  // namespace lexmill::python
