/*
 * Replaces the program's global operator new and delete, so that tests can watch and break its C++
 * allocations. Requests above kAllocationLimit are refused with HugeAllocation and the largest
 * size is kept for LargestRefusedAllocation; the rest go to the C allocator. FailAllocation arms a
 * countdown shared by all the forms, held in an atomic because any thread may allocate.
 */
#include "AllocationLimit.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace qxrobust {
namespace {
std::atomic<std::size_t> largestRefused{0};
std::atomic<long> failAt{0};  // 0: none; n: the n-th allocation from now on fails

void* Allocate(std::size_t n) {
    // Armed with 3, the counter goes 3, 2, 1, and the call that takes it from 1 to 0 throws; zero
    // or less means disarmed.
    if (failAt.load(std::memory_order_relaxed) > 0 && failAt.fetch_sub(1) == 1) throw std::bad_alloc();
    if (n > kAllocationLimit) {
        std::size_t seen = largestRefused.load();
        // A failed exchange reloads seen, so the loop ends once n is stored or another thread has
        // recorded a size at least as large.
        while (n > seen && !largestRefused.compare_exchange_weak(seen, n)) {
        }
        throw HugeAllocation(n);
    }
    // malloc(0) may return null, which operator new must not do.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t n, std::align_val_t a) {
    // Allocate throws for every such size, so no unaligned memory comes back, and the countdown is
    // taken only once.
    if (n > kAllocationLimit) return Allocate(n);
    if (failAt.load(std::memory_order_relaxed) > 0 && failAt.fetch_sub(1) == 1) throw std::bad_alloc();
    const std::size_t align = std::max(std::size_t(a), sizeof(void*));
    // Rounds up to a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    const std::size_t rounded = (std::max<std::size_t>(n, 1) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded)) return p;
    throw std::bad_alloc();
}
}  // namespace

std::size_t LargestRefusedAllocation() { return largestRefused.load(); }

void FailAllocation(long n) { failAt.store(n); }

}  // namespace qxrobust

// Every replaceable form, so that each allocation and its release meet the
// same allocator.
void* operator new(std::size_t n) { return qxrobust::Allocate(n); }
void* operator new[](std::size_t n) { return qxrobust::Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return qxrobust::Allocate(n);
    } catch (...) {
        // An oversized request also ends as null here, but its size has been recorded.
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return qxrobust::AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return qxrobust::AllocateAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return qxrobust::AllocateAligned(n, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
    return operator new(n, a, t);
}
// Memory from malloc and aligned_alloc is released by free alike, so every form ignores size and
// alignment.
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
