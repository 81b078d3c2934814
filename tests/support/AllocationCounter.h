// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

namespace talu::test {

// Counts the heap allocations that the calling thread makes while the
// counter lives. talu_test_support replaces the global operator new (every form)
// for this; under AddressSanitizer and ThreadSanitizer, whose allocators must
// stay, a malloc hook of the sanitizer counts instead (there every malloc
// counts too). isAvailable() is false only if the hook could not be installed.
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

}  // namespace talu::test
