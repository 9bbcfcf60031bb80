// A cap on single allocations through operator new in the executables that
// link AllocationLimit.cpp: a request above the cap throws HugeAllocation
// instead of taking the machine's memory. A damaged file must never make the
// library allocate what its header claims. On request, one chosen allocation
// fails instead.
#ifndef QX_TESTS_ROBUSTNESS_ALLOCATIONLIMIT_H
#define QX_TESTS_ROBUSTNESS_ALLOCATIONLIMIT_H

#include <cstddef>
#include <new>

namespace qxrobust {

constexpr std::size_t kAllocationLimit = std::size_t(256) << 20;

class HugeAllocation : public std::bad_alloc {
public:
    explicit HugeAllocation(std::size_t n) : bytes(n) {}
    const char* what() const noexcept override { return "allocation above the robustness limit"; }
    std::size_t bytes;
};

// The largest request refused since the program started (0: none).
std::size_t LargestRefusedAllocation();

// Makes the n-th allocation from now on throw std::bad_alloc, as a machine
// out of memory would; 0 lets every allocation through again.
void FailAllocation(long n);

}  // namespace qxrobust

#endif
