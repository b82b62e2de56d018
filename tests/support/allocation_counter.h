#pragma once

// Replaces the global allocation functions so that a test can count the allocations made while an
// AllocationCounter lives. Include this header in exactly one source file of a test program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace datumshift::test {

inline std::atomic<long> allocationCount{0};
inline std::atomic<long> allocatedBytes{0};  // bytes asked for while counting
inline std::atomic<bool> countingAllocations{false};

// Counts from construction until Stop (or destruction).
class AllocationCounter {
public:
    AllocationCounter() {
        allocationCount = 0;
        allocatedBytes = 0;
        countingAllocations = true;
    }
    ~AllocationCounter() { countingAllocations = false; }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Stops counting and returns the count.
    long Stop() {
        countingAllocations = false;
        return allocationCount.load();
    }
};

inline void CountAllocation(std::size_t size = 0) {
    if (countingAllocations.load(std::memory_order_relaxed)) {
        allocationCount.fetch_add(1, std::memory_order_relaxed);
        allocatedBytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
    }
}

}  // namespace datumshift::test

// The replacements pair malloc with free; GCC cannot see that through the inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    datumshift::test::CountAllocation(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    datumshift::test::CountAllocation(size);
    return std::malloc(size == 0 ? 1 : size);
}
// Over-aligned objects (alignas above 16) come through these.
void* operator new(std::size_t size, std::align_val_t align) {
    datumshift::test::CountAllocation(size);
    const auto a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
