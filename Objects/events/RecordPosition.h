// A place on the measurement timeline as the event log records it: a data
// block number and an offset in base-rate positions from that block's start.
#ifndef QX_RECORDPOSITION_H
#define QX_RECORDPOSITION_H

#include <cstdint>

struct RecordPosition {
    int32_t block = 0;
    int32_t offset = 0;

    // block * blockSize + offset, in 64 bits.
    int64_t calculatePosition(int blockSize) const;
};

#endif
