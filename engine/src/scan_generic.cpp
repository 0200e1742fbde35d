// The scan for any processor the build targets.
#define LEXMILL_SCAN_KIND generic
#include "scan.h"

namespace lexmill::detail {
const ScanKind kGenericScan = generic::kScan;
}  // namespace lexmill::detail
