#include "report.h"

#include <cstring>
#include <new>
#include <string>

#include "lexmill/error.h"

namespace lexmill::cli {

void Reporter::Failure(std::string_view message, int systemError) {
  failed_ = true;
  Print(message, systemError);
}

void Reporter::Failure(const std::exception& e, std::string_view source) {
  if (const auto* engine = dynamic_cast<const Exception*>(&e))
    Failure(engine->what(), engine->SystemError());
  else if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
    Failure("Out of memory reading " + std::string(source));
  else
    Failure(e.what());
}

void Reporter::Usage(std::string_view message) {
  Print(message, 0);
  std::fputs("Try 'lexmill --help' for more information.\n", err_);
}

void Reporter::Print(std::string_view message, int systemError) {
  output_.Flush();
  std::string line = "lexmill: ";
  line += message;
  if (systemError != 0) {
    line += ": ";
    line += std::strerror(systemError);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
}

}  // namespace lexmill::cli
