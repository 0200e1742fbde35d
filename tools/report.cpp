/*
 * Splits each message into text, name and errno, and writes it piece by piece through Print. Both
 * Failure calls also set failed_, which nothing here clears. Usage and Note leave it alone, so the
 * status of a usage error must come from the caller.
 */
#include "report.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "lexmill/error.h"
#include "quote.h"

namespace lexmill::cli {

void Reporter::Failure(std::string_view message, int systemError) {
  failed_ = true;
  Print(message, {}, {}, systemError);
}

void Reporter::Failure(const std::exception& e, std::string_view name) {
  failed_ = true;
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
    Print({}, name, {}, ENOMEM);
    return;
  }
  const std::string_view message = e.what();
  const auto* engine = dynamic_cast<const Exception*>(&e);
  // 0 for an exception of another type, whose what() then stands without a reason after it.
  const int systemError = engine != nullptr ? engine->SystemError() : 0;
  // The engine's messages end with the name: "Cannot open file NAME".
  if (!name.empty() && message.ends_with(name))
    Print(message.substr(0, message.size() - name.size()), name, {}, systemError);
  else
    Print(message, {}, {}, systemError);
}

void Reporter::Note(std::string_view name, std::string_view after) {
  Print({}, name, after, 0);
}

void Reporter::Usage(std::string_view message) {
  Print(message, {}, {}, 0);
  std::fputs("Try 'lexmill --help' for more information.\n", err_);
}

void Reporter::Print(std::string_view before, std::string_view name, std::string_view after,
                     int systemError) {
  // The flush and the writes below may change errno; the reason comes from systemError, passed in
  // by value.
  output_.Flush();
  const auto put = [this](std::string_view piece) {
    if (!piece.empty()) std::fwrite(piece.data(), 1, piece.size(), err_);
  };
  put("lexmill: ");
  put(before);
  // An empty name comes back to put as one empty piece, which it skips.
  QuoteName(name, put);
  put(after);
  if (systemError != 0) {
    // Without a message before it, the reason stands alone.
    if (!before.empty() || !name.empty() || !after.empty()) put(": ");
    put(std::strerror(systemError));
  }
  put("\n");
  std::fflush(err_);
}

}  // namespace lexmill::cli
