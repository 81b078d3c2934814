// SPDX-License-Identifier: Apache-2.0
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Counts heap allocations per thread: each counting path raises one thread-local tally, and an
// AllocationCounter reports how far it has moved since the counter was built. Under the address or
// thread sanitizer a malloc hook raises it; otherwise the replaced global operator new does. Frees
// are never subtracted, so the result is allocations made, not blocks still alive.
#define TALU_SANITIZED_ALLOCATOR 1
#else
#define TALU_SANITIZED_ALLOCATOR 0
#endif

namespace {

// One tally per thread needs no lock, but a counter has to be read on the thread that built it;
// elsewhere m_start would be subtracted from another thread's tally.
thread_local std::size_t t_allocations = 0;

}  // namespace

#if TALU_SANITIZED_ALLOCATOR

// The sanitizer's allocator stays in place (it checks every new against its
// delete); its malloc hook does the counting.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

// Runs inside the allocator, so it must not allocate. It also sees direct malloc calls, which the
// operator new build doesn't count.
void countMalloc(const volatile void*, std::size_t)
{
    ++t_allocations;
}

void ignoreFree(const volatile void*) {}

// Installed during static initialisation, so allocations made before that are not counted; a
// result of 0 means the hook was refused.
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(countMalloc, ignoreFree) != 0;

}  // namespace

#endif

namespace talu::test {

AllocationCounter::AllocationCounter() : m_start(t_allocations) {}

// When this is false nothing raises the tally, and a count() of 0 says nothing about the code
// under test.
bool AllocationCounter::isAvailable()
{
#if TALU_SANITIZED_ALLOCATOR
    return g_hooked;
#else
    return true;
#endif
}

std::size_t AllocationCounter::count() const
{
    return t_allocations - m_start;
}

}  // namespace talu::test

#if !TALU_SANITIZED_ALLOCATOR

// Every form of the global operator new and delete, on malloc and free, so
// that whatever allocates (our code, the standard library, Qt) is counted
// and each delete matches its new.
namespace {

void* allocate(std::size_t size)
{
    ++t_allocations;
    // malloc(0) may return null, which would look like a failure, so a size of 0 asks for one
    // byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    ++t_allocations;
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as C11 asks of aligned_alloc: 40 bytes at 32
    // become 71 / 32 * 32 = 64. A size of 0 stays 0 and is replaced by one full alignment below.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded ? rounded : align)) return p;
    throw std::bad_alloc();
}

}  // namespace

// clang-format off
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so the failure becomes the
    // null pointer that nothrow callers test for.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Forwards to the single-object form, so the allocation is counted once.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t& tag) noexcept
{
    return operator new(size, a, tag);
}

// Every delete form ends in free, which takes memory from malloc and aligned_alloc alike, so size
// and alignment can be ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
// clang-format on

#endif
