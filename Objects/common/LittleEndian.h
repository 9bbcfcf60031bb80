// Little-endian values read from byte buffers with memcpy, so that unaligned
// positions and strict aliasing cannot bite.
#ifndef QX_LITTLEENDIAN_H
#define QX_LITTLEENDIAN_H

#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "stored values are little-endian; this build reads them with memcpy on a little-endian host"
#endif

inline int32_t Le32(const void* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline int64_t Le64(const void* p) {
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline double LeF32(const void* p) {
    float v;
    std::memcpy(&v, p, 4);
    return double(v);
}

inline double LeF64(const void* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

#endif
