// Little-endian byte building for the test kit's file writers.
#ifndef QX_KIT_BYTES_H
#define QX_KIT_BYTES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qxkit {

using Bytes = std::vector<uint8_t>;

// Appends values in little-endian order.
class ByteWriter {
public:
    Bytes& bytes() { return b_; }
    const Bytes& bytes() const { return b_; }
    size_t size() const { return b_.size(); }

    ByteWriter& u8(uint8_t v) { b_.push_back(v); return *this; }
    ByteWriter& i8(int8_t v) { return u8(uint8_t(v)); }
    ByteWriter& u16(uint16_t v) { return le(v, 2); }
    ByteWriter& i16(int16_t v) { return le(uint16_t(v), 2); }
    ByteWriter& u32(uint32_t v) { return le(v, 4); }
    ByteWriter& i32(int32_t v) { return le(uint32_t(v), 4); }
    ByteWriter& u64(uint64_t v) { return le(v, 8); }
    ByteWriter& i64(int64_t v) { return le(uint64_t(v), 8); }
    ByteWriter& f32(float v) { uint32_t u; std::memcpy(&u, &v, 4); return u32(u); }
    ByteWriter& f64(double v) { uint64_t u; std::memcpy(&u, &v, 8); return u64(u); }
    // Raw characters, no terminator.
    ByteWriter& text(const std::string& s) { b_.insert(b_.end(), s.begin(), s.end()); return *this; }
    // Exactly n bytes: the text cut or padded with zero bytes.
    ByteWriter& fixed(const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) b_.push_back(i < s.size() ? uint8_t(s[i]) : 0);
        return *this;
    }
    ByteWriter& raw(const Bytes& v) { b_.insert(b_.end(), v.begin(), v.end()); return *this; }
    ByteWriter& zeros(size_t n) { b_.insert(b_.end(), n, 0); return *this; }

    // Overwrites 4 or 8 bytes at a position already written.
    void patchI32(size_t at, int32_t v) { put(at, uint32_t(v), 4); }
    void patchI64(size_t at, int64_t v) { put(at, uint64_t(v), 8); }

private:
    ByteWriter& le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b_.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    void put(size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b_[at + i] = uint8_t(v >> (8 * i));
    }
    Bytes b_;
};

}  // namespace qxkit

#endif
