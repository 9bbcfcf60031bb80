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
    // The last data block the position has reached: block when the position
    // lies inside it (offset > 0), else block - 1. A storing stop inside a
    // block leaves that block stored whole.
    int64_t lastBlockReached() const { return offset > 0 ? int64_t(block) : int64_t(block) - 1; }
};

#endif
