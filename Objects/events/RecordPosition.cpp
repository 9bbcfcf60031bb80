/*
 * Widens the operands before multiplying, so large block numbers cannot overflow.
 */
#include "events/RecordPosition.h"

int64_t RecordPosition::calculatePosition(int blockSize) const {
    return int64_t(block) * int64_t(blockSize) + int64_t(offset);
}
