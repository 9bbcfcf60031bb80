#include "AllocationLimit.h"

#include <atomic>
#include <cstdlib>

namespace qxrobust {
namespace {
std::atomic<std::size_t> largestRefused{0};

void* Allocate(std::size_t n) {
    if (n > kAllocationLimit) {
        std::size_t seen = largestRefused.load();
        while (n > seen && !largestRefused.compare_exchange_weak(seen, n)) {
        }
        throw HugeAllocation(n);
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

std::size_t LargestRefusedAllocation() { return largestRefused.load(); }

}  // namespace qxrobust

void* operator new(std::size_t n) { return qxrobust::Allocate(n); }
void* operator new[](std::size_t n) { return qxrobust::Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
