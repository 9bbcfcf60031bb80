// Division of 32-bit values by a divisor that stays the same for many of
// them (a page size, a block size): one multiplication instead of a
// division instruction, whose latency a read of one sample would wait for.
// With c = ceil(2^64 / d), n / d is the high half of c * n for every 32-bit
// n and d > 1.
#ifndef QX_COMMON_DIVIDER_H
#define QX_COMMON_DIVIDER_H

#include <cstdint>

namespace qxcommon {

class Divider32 {
public:
    Divider32() = default;
    explicit Divider32(uint32_t divisor) { Set(divisor); }

    // divisor 0 divides nothing: Div and Mod are then not to be called.
    void Set(uint32_t divisor) {
        d = divisor;
        c = divisor > 1 ? UINT64_MAX / divisor + 1 : 0;
    }
    uint32_t Divisor() const { return d; }
    uint32_t Div(uint32_t n) const {
        return d == 1 ? n : uint32_t((static_cast<unsigned __int128>(c) * n) >> 64);
    }
    uint32_t Mod(uint32_t n) const { return n - Div(n) * d; }

private:
    uint32_t d = 0;
    uint64_t c = 0;
};

}  // namespace qxcommon

#endif
