// Errors raised by the engine.
//
// Error policy: the engine reports every failure by throwing, and never
// catches or reports anything itself.
//   - EFOpenError  "Cannot open file NAME"  a file source cannot be opened
//   - EReadError   "Cannot read file NAME"  reading an open source failed
//   - std::bad_alloc                        memory ran out
//   - std::invalid_argument                 a call given what it cannot take
//                                           (see the call)
//   - EInvalidSetting                       Settings::Check found a value a
//                                           parser would read other than it
//                                           says (a std::invalid_argument)
// Both named errors derive from lexmill::Exception, whose what() is the
// message exactly as shown to a person (no trailing full stop), and whose
// SystemError() is the errno behind it, 0 when the system gave none.
//
// A bulk call (ReadWords, SkipWords, ReadSpans, ReadPackedWords) that
// meets a failing read after it has taken some words returns those, and
// the error is raised by the next call on that source.
#ifndef LEXMILL_ERROR_H_
#define LEXMILL_ERROR_H_

#include <stdexcept>
#include <string>

namespace lexmill {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message, int systemError = 0)
      : std::runtime_error(message), systemError_(systemError) {}

  // The errno value that caused the failure (ENOENT, EACCES, EIO...), or 0.
  int SystemError() const noexcept { return systemError_; }

 private:
  int systemError_;
};

class EFOpenError : public Exception {
 public:
  explicit EFOpenError(const std::string& fileName, int systemError = 0)
      : Exception("Cannot open file " + fileName, systemError) {}
};

class EReadError : public Exception {
 public:
  explicit EReadError(const std::string& fileName, int systemError = 0)
      : Exception("Cannot read file " + fileName, systemError) {}
};

// "SETTING: PROBLEM", with the property's name (MAX_WORD_LENGTH,
// NormalCharacters...) and the problem apart, for a front end that names
// its settings in its own way.
class EInvalidSetting : public std::invalid_argument {
 public:
  EInvalidSetting(const std::string& setting, const std::string& problem)
      : std::invalid_argument(setting + ": " + problem), setting_(setting), problem_(problem) {}

  const std::string& Setting() const noexcept { return setting_; }
  const std::string& Problem() const noexcept { return problem_; }

 private:
  std::string setting_;
  std::string problem_;
};

}  // namespace lexmill

#endif  // LEXMILL_ERROR_H_
