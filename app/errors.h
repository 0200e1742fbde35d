// Errors raised by the window layer itself, as opposed to the engine's.
#ifndef WORDLIST_ERRORS_H_
#define WORDLIST_ERRORS_H_

#include <stdexcept>

namespace wordlist {

// A control ran out of room: the list box cannot take another entry. The
// message is shown as it stands (the report adds the full stop).
class EOutOfResources : public std::runtime_error {
 public:
  EOutOfResources() : std::runtime_error("Unable to insert a line") {}
};

}  // namespace wordlist

#endif  // WORDLIST_ERRORS_H_
