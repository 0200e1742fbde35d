// Inputs that a reader of files meets sooner or later, as one table that
// both the lexmill command and the wordlist window are driven through.
// Each gives its words, or a message naming the file, and the program
// goes on with the next input.
#ifndef LEXMILL_TESTS_BAD_INPUTS_BAD_INPUTS_H_
#define LEXMILL_TESTS_BAD_INPUTS_BAD_INPUTS_H_

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lexmill_bad_inputs {

struct Input {
  std::string path;                // the name the program is given
  std::vector<std::string> words;  // under the window's configuration
  std::string error;               // the message, or empty when the input reads
  int cause = 0;  // the errno behind the message, whose text the command adds to it
  // Changes the file once reading has begun; empty for most inputs.
  std::function<void()> whileRead;
  bool unprivileged = false;  // must be read by a user that file permissions apply to
};

struct BadInput {
  const char* name;
  // A file dialog hands over names as text: bytes that are not UTF-8
  // cannot reach the window.
  bool nameIsText;
  bool slow;  // reads gigabytes: only in the slow test run
  std::function<Input(const std::filesystem::path& dir)> make;
};

const std::vector<BadInput>& BadInputs();

// A small file to read after each bad input, and its words.
Input GoodInput(const std::filesystem::path& dir);

// Runs `f` as the user nobody when this process is root, so that file
// permissions apply; false, without running it, when there is no such
// user or the switch fails.
bool AsUnprivileged(const std::function<void()>& f);

}  // namespace lexmill_bad_inputs

#endif  // LEXMILL_TESTS_BAD_INPUTS_BAD_INPUTS_H_
