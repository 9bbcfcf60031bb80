// What the source files of CDataLoadEngine share: bounded stream reads that
// never trust a size from the file, the caps that keep values of a damaged
// file inside int64, the record sizes of the stored data layout, the one
// decoder of stored values, and where an asynchronous channel's records lie.
// Private to the engine.
#ifndef QX_CDATALOADENGINEINTERNAL_H
#define QX_CDATALOADENGINEINTERNAL_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "DataLoadEngine/CDataLoadEngine.h"
#include "setup/CQXChannel.h"
#include "setup/IBRecordLayout.h"
#include "setup/ScaleType.h"
#include "streams/CBaseStream.h"
#include "streams/CStreamContainer.h"

namespace qxengine {

// ---- stored data layout -------------------------------------------------------------

// Async index record (setup/IBRecordLayout.h): int32 count at 0, int64
// running total at 8, int64 segment position at 16.
using qxlayout::kAsyncIndexRecordBytes;
constexpr int64_t kAsyncIndexCount = 0;
constexpr int64_t kAsyncIndexTotal = 8;
constexpr int64_t kAsyncIndexPosition = 16;
// Bytes of one time offset (float32) in an async segment.
constexpr int64_t kAsyncTimeOffsetBytes = 4;
// Segments of consecutive IB records are read together up to this many bytes.
constexpr int64_t kSegmentRunBytes = int64_t(1) << 20;
// Async index records are read this many bytes at first, then twice as many
// each time up to kIndexRunBytes.
constexpr int64_t kIndexFirstRunBytes = int64_t(1) << 13;
constexpr int64_t kIndexRunBytes = int64_t(1) << 20;

// Statistics block of one channel in an IB record: min, max, ave, rms, as
// float32 or float64. A complex IB channel reserves three such blocks and
// keeps min, max, ave in the first.
using qxlayout::kComplexIBStatSets;
using qxlayout::kStatBytesDouble;
using qxlayout::kStatBytesSingle;

inline bool ComplexIB(const CQXChannel* ch) { return ch->IsComplex() && ch->async && ch->complexIBBuffers; }

// Bytes of one statistics set (a complex IB channel's sets are this long too).
inline int StatSetBytes(bool isDouble) { return isDouble ? kStatBytesDouble : kStatBytesSingle; }

// Bytes of the statistics block that the reduced reads decode: four values,
// three for a complex IB channel.
inline int StatBytes(const CQXChannel* ch, bool isDouble) {
    return ComplexIB(ch) ? StatSetBytes(isDouble) / 4 * 3 : StatSetBytes(isDouble);
}

// Length of one record of a channel's own IB stream: its statistics, then
// for an asynchronous channel the async index record.
inline int64_t OwnIBRecordBytes(const CQXChannel* ch) {
    return int64_t(StatSetBytes(ch->IsDoublePrecision())) * (ComplexIB(ch) ? kComplexIBStatSets : 1) +
           (ch->async ? kAsyncIndexRecordBytes : 0);
}

// ---- caps on values of a damaged file -------------------------------------------------

// Seconds at base-rate position record * length (record number times record
// length, both >= 0). A damaged setup can make the record length large
// enough for the product to overflow int64: it is exact where it fits and
// formed in double where it does not.
inline double RecordSeconds(int64_t record, int64_t length, double rate) {
    int64_t position;
    if (!__builtin_mul_overflow(record, length, &position)) return double(position) / rate;
    return double(record) * double(length) / rate;
}

// Record lengths of a damaged setup stop growing here (far above any real
// one), so that products of them stay inside int64.
constexpr int64_t kRateCap = int64_t(1) << 40;
// Value counts of a damaged file stop here, far above what a stream can hold.
constexpr int64_t kCountCap = int64_t(1) << 48;

inline int64_t CappedProduct(int64_t a, int64_t b) { return b > kRateCap / a ? kRateCap : std::min(a * b, kRateCap); }

// ---- bounded stream access ------------------------------------------------------------

// Reads len bytes at off; false when the stream cannot seek there or gives
// fewer bytes. Every read is positioned, so that a failed read leaves
// nothing for the next one to continue from.
inline bool ReadExact(CStream* s, int64_t off, void* buf, int64_t len) { return s->ReadAt(off, buf, len); }

// Whether len bytes at off lie inside `size` bytes; the sum cannot overflow.
inline bool Inside(int64_t size, int64_t off, int64_t len) {
    return off >= 0 && len >= 0 && off <= size && len <= size - off;
}

// The end pos + count of a caller's request (pos >= 0); one reaching
// beyond int64 ends there, far past anything a channel holds, and a count
// below 1 asks for nothing.
inline int64_t RequestEnd(int64_t pos, int64_t count) {
    if (count <= 0) return pos;
    return pos > INT64_MAX - count ? INT64_MAX : pos + count;
}

// Reads len bytes at off when they lie inside a stream of `size` bytes.
inline bool ReadInside(CStream* s, int64_t size, int64_t off, void* buf, int64_t len) {
    if (!s || !Inside(size, off, len)) return false;
    return ReadExact(s, off, buf, len);
}

// base + index * stride when that lies inside a stream of `size` bytes, else
// -1 (which no read accepts); damaged offsets never overflow.
inline int64_t OffsetInside(int64_t size, int64_t base, int64_t index, int64_t stride) {
    if (base < 0 || base > size || index < 0 || stride < 0) return -1;
    if (stride > 0 && index > (size - base) / stride) return -1;
    return base + index * stride;
}

// Grows a scratch buffer to hold n elements (never shrinks it). Callers
// size n by what the stream holds, never by a count the file claims.
template <class T>
T* Room(std::vector<T>& v, int64_t n) {
    if (n > int64_t(v.size())) v.resize(size_t(n));
    return v.data();
}

// A stream of the container by name; null for an empty name.
inline CBaseStream* StreamOf(CStreamContainer* c, const char* code) {
    if (!c || !code || !code[0]) return nullptr;
    return c->StreamByCode(code);
}

// ---- decoding stored values ---------------------------------------------------------------

// Where decoded values go and in which form.
struct ValueOut {
    char* data = nullptr;    // values (not used in text mode)
    char* text = nullptr;    // one character per value in text mode
    bool textMode = false;
    ScaleType scale = Scaled;
    bool complex = false;       // the storage channel holds complex samples
    bool binary = false;        // the storage channel holds binary references
    bool portMessages = false;  // whole CAN messages: Scaled gives 0.0, Raw copies
    int* written = nullptr;     // binary payloads: bytes written so far
    int capacity = 0;           // binary payloads: room in data
};

// Decodes n stored values at buf + j * stride (j = 0 .. n - 1) as values of
// ch into `out`, advancing its pointers. Returns false when the form writes
// nothing (a scale that has no output for this channel, or no data pointer).
// Throws NoMemoryAllocException or FileCorruptException for a binary payload
// that does not fit or whose reference is damaged.
bool DecodeValues(CQXChannel* ch, const char* buf, int64_t stride, int64_t n, ValueOut& out);

// Whether the channel's scaled value is a plain conversion of its own
// sample (no bit, CAN or complex decoding).
inline bool PlainValue(const CQXChannel* ch) {
    return !ch->decodedFromParent && !(ch->group == CQXChannel::GroupCAN && ch->multiplexType == 2) &&
           !ch->IsComplex();
}

}  // namespace qxengine

// Where an asynchronous channel's index records and segments lie.
struct CDataLoadEngine::AsyncSource {
    CQXChannel* sc = nullptr;  // storage channel
    int level = 0;
    int64_t sampleBytes = 0;
    int64_t arraySize = 1;
    bool complex = false;
    bool binary = false;
    CStream* index = nullptr;
    int64_t indexSize = 0;
    int64_t recBase = 0;  // index record of IB record b at recBase + b * recStride
    int64_t recStride = 0;
    CStream* data = nullptr;
    int64_t dataSize = 0;
    int64_t dataBase = 0;  // segment positions are relative to it
    int64_t rate = 1;      // base-rate positions per IB record

    // Number of index records that lie inside the index stream.
    int64_t RecordCount() const {
        if (recStride <= 0 || recBase < 0 || indexSize - recBase < qxengine::kAsyncIndexRecordBytes) return 0;
        return (indexSize - recBase - qxengine::kAsyncIndexRecordBytes) / recStride + 1;
    }
};

#endif
