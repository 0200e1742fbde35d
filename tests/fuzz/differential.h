// The differential checks that the fuzzer drives and ctest replays over a
// committed corpus: one input decodes to a case (fuzz_case.h has the
// layout), and every source of its text must give the words that a plain
// model finds in the same bytes taken whole, with the model's spans, and
// so must the byte ranges of a partition of the text drawn from the input.
//
// Each check is a library of its own that defines CheckInput, and each
// fuzz target and replay links one: differential.cpp against the byte
// mode's model in tests/engine/support.h, utf8_differential.cpp against
// the UTF-8 mode's in tests/engine/utf8_model.h.
#ifndef LEXMILL_TESTS_FUZZ_DIFFERENTIAL_H_
#define LEXMILL_TESTS_FUZZ_DIFFERENTIAL_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lexmill_fuzz {

// A description of the first disagreement, or nothing when every source
// agrees with the model.
std::optional<std::string> CheckInput(std::span<const std::uint8_t> input);

}  // namespace lexmill_fuzz

#endif  // LEXMILL_TESTS_FUZZ_DIFFERENTIAL_H_
