// The scan for x86-64-v3 processors (AVX2, BMI1, BMI2), where the vector
// classifier runs: the bit instructions save a good share of the work.
// The build compiles this file alone with -march=x86-64-v3.
#define LEXMILL_SCAN_KIND wide
// The scanner runs this build with the vector classifier alone.
#define LEXMILL_SCAN_CLASSIFIES_AVX2 1
#include "scan.h"

namespace lexmill::detail {
const ScanKind kWideScan = wide::kScan;
}  // namespace lexmill::detail
