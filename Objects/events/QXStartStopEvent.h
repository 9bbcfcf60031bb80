// One storing period: a storing start and the storing stop that ends it, with
// the per-IB-level record numbers the data engine needs to find its data.
#ifndef QX_QXSTARTSTOPEVENT_H
#define QX_QXSTARTSTOPEVENT_H

#include <cstdint>

#include "events/RecordPosition.h"

struct QXStartStopEvent {
    int64_t startPos = 0;          // base-rate position of the storing start
    int64_t stopPos = 0;           // base-rate position of the storing stop
    RecordPosition startRec;       // block and offset of the storing start
    RecordPosition stopRec;        // block and offset of the storing stop
    // Per IB level: where the period begins in the stored streams, in data
    // blocks (a multiple of the level's record length).
    int64_t storedBlock[6] = {};
    // Per IB level: timeline number of the record that holds the start.
    int64_t firstBlock[6] = {};
    // Per IB level: one past the timeline number of the record that holds
    // position stopPos - 1.
    int64_t endBlock[6] = {};
};

#endif
