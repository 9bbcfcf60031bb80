// One page of a stream as listed in the container's page table "___PAGES".
#ifndef QX_CPAGEENTRY_H
#define QX_CPAGEENTRY_H

#include <cstdint>

class CPageEntry {
public:
    CPageEntry() = default;
    CPageEntry(int32_t streamIndex, int64_t pagePos) : streamIndex(streamIndex), pagePos(pagePos) {}

    int32_t streamIndex = 0;  // position of the stream among the index records
    int64_t pagePos = 0;      // file offset of the page
};

#endif
