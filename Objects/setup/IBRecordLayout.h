// Sizes of the parts of an IB record that a channel's record size counts and
// that the engine reads: the statistics set and the asynchronous index record.
// One place for both, so that the size the channel reports and the offsets
// the engine reads cannot drift apart.
#ifndef QX_IBRECORDLAYOUT_H
#define QX_IBRECORDLAYOUT_H

#include <cstdint>

namespace qxlayout {

// One channel's statistics set: min, max, ave, rms as float32 or float64.
constexpr int kStatBytesSingle = 16;
constexpr int kStatBytesDouble = 32;
// A complex asynchronous channel with its own IB buffers keeps three sets.
constexpr int kComplexIBStatSets = 3;
// Asynchronous index record: int32 count at 0, int64 running total at 8,
// int64 segment position at 16.
constexpr int64_t kAsyncIndexRecordBytes = 24;

}  // namespace qxlayout

#endif
