// An in-memory stream for unit tests of the parts that read streams.
#ifndef QX_KIT_MEMORYSTREAM_H
#define QX_KIT_MEMORYSTREAM_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "streams/CBaseStream.h"

namespace qxkit {

// Serves a private byte vector through the stream interface, with Seek and Read sharing one
// position that stays between 0 and the size.
class MemoryStream : public CBaseStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes = {}) : data_(std::move(bytes)) {}
    explicit MemoryStream(const std::string& text) : data_(text.begin(), text.end()) {}

    int64_t Seek(int64_t offset, EnumSeekOrigin origin) override {
        int64_t base = origin == seekBeginning ? 0 : origin == seekCurrent ? pos_ : int64_t(data_.size());
        if (origin < seekBeginning || origin > seekEnd) return pos_;
        int64_t target = base + offset;
        // Clamping keeps the available count in Read from going negative: with 10 bytes, seeking
        // -20 from the end lands on 0.
        pos_ = std::clamp<int64_t>(target, 0, int64_t(data_.size()));
        return pos_;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int32_t Read(void* out, int32_t count) override {
        if (count <= 0) return count;
        int64_t avail = int64_t(data_.size()) - pos_;
        int64_t n = std::min<int64_t>(count, avail);
        if (n > 0) std::memcpy(out, data_.data() + pos_, size_t(n));
        pos_ += n;
        // A short read still copies the remaining bytes and moves to the end, but returns -1:
        // asking for 8 with 3 left delivers 3 and gives -1.
        return n == count ? count : -1;
    }

    const std::vector<uint8_t>& bytes() const { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

}  // namespace qxkit

#endif
