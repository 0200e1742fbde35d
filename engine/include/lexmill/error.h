// Errors raised by the engine.
//
// Error policy: the engine reports every failure by throwing, and never
// catches or reports anything itself.
//   - EFOpenError  "Cannot open file NAME"  a file source cannot be opened
//   - EReadError   "Cannot read file NAME"  reading an open source failed
//   - std::bad_alloc                        memory ran out
//   - std::invalid_argument                 ReadWords given under 256 bytes of room
// Both named errors derive from lexmill::Exception, whose what() is the
// message exactly as shown to a person (no trailing full stop).
#ifndef LEXMILL_ERROR_H_
#define LEXMILL_ERROR_H_

#include <stdexcept>
#include <string>

namespace lexmill {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EFOpenError : public Exception {
 public:
  explicit EFOpenError(const std::string& fileName) : Exception("Cannot open file " + fileName) {}
};

class EReadError : public Exception {
 public:
  explicit EReadError(const std::string& fileName) : Exception("Cannot read file " + fileName) {}
};

}  // namespace lexmill

#endif  // LEXMILL_ERROR_H_
