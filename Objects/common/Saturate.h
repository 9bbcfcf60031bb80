// The one saturating conversion to int32: sizes, counts and products are
// worked out in 64 bits so that values read from a file cannot overflow, and
// the result is held at the int32 limits instead of wrapping.
#ifndef QX_SATURATE_H
#define QX_SATURATE_H

#include <cstdint>
#include <limits>

inline int32_t SaturateInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

#endif
