#pragma once

#include <cstddef>

namespace talu::testing {

// Counts the heap allocations (operator new in every form) that the calling
// thread makes while the counter lives. The test kit replaces the global
// operator new for this; under AddressSanitizer and ThreadSanitizer the
// sanitizer's own allocator stays in place and nothing is counted
// (isAvailable() is false), so a test that relies on the count skips there.
class AllocationCounter {
public:
    AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    static bool isAvailable();
    // Allocations on this thread since construction.
    std::size_t count() const;

private:
    std::size_t m_start;
};

}  // namespace talu::testing
