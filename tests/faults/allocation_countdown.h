// This test binary replaces the global operator new and new[], and
// calloc, with ones that can be told to fail: while armed, the k-th
// allocation throws std::bad_alloc (calloc returns null). Only code run
// through Armed() is counted, so that the test's own bookkeeping never
// takes a fault meant for the engine; while armed, the allocations of
// every thread count.
#ifndef LEXMILL_TESTS_FAULTS_ALLOCATION_COUNTDOWN_H_
#define LEXMILL_TESTS_FAULTS_ALLOCATION_COUNTDOWN_H_

#include <cstddef>

namespace lexmill_faults {

// The next FailAllocation(k) makes the k-th armed allocation from now on
// fail (counted from 1); 0 fails none.
void FailAllocation(std::size_t k);
// Armed allocations since the last FailAllocation.
std::size_t ArmedAllocations();

void Arm(bool armed);

// Runs `f` armed; disarms however it ends.
template <typename F>
void Armed(F&& f) {
  struct Disarm {
    ~Disarm() { Arm(false); }
  } disarm;
  Arm(true);
  f();
}

}  // namespace lexmill_faults

#endif  // LEXMILL_TESTS_FAULTS_ALLOCATION_COUNTDOWN_H_
