// A stream of `size` bytes that repeats one record over and over: stands for
// a stored stream of many identical records (IB records, data blocks)
// without holding them in memory.
//
//   qxkit::RepeatingStream s(recordBytes, int64_t(1) << 24);  // 2^24 records
#ifndef QX_KIT_REPEATINGSTREAM_H
#define QX_KIT_REPEATINGSTREAM_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "streams/CBaseStream.h"

namespace qxkit {

class RepeatingStream : public CBaseStream {
public:
    RepeatingStream(std::vector<uint8_t> record, int64_t records)
        : record_(std::move(record)), size_(record_.empty() ? 0 : int64_t(record_.size()) * records) {}

    int64_t Seek(int64_t offset, EnumSeekOrigin origin) override {
        if (origin < seekBeginning || origin > seekEnd) return pos_;
        const int64_t base = origin == seekBeginning ? 0 : origin == seekCurrent ? pos_ : size_;
        pos_ = std::clamp<int64_t>(base + offset, 0, size_);
        return pos_;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int32_t Read(void* out, int32_t count) override {
        if (count <= 0) return count;
        const int64_t n = std::min<int64_t>(count, size_ - pos_);
        uint8_t* p = static_cast<uint8_t*>(out);
        const int64_t r = int64_t(record_.size());
        for (int64_t i = 0; i < n; ++i) p[i] = record_[size_t((pos_ + i) % r)];
        pos_ += n;
        return n == count ? count : -1;
    }
    int64_t Size() override { return size_; }

private:
    std::vector<uint8_t> record_;
    int64_t size_;
    int64_t pos_ = 0;
};

}  // namespace qxkit

#endif
