// One page header of a multi-stream file, held in memory.
#ifndef QX_CFILEPAGE_H
#define QX_CFILEPAGE_H

#include <cstdint>

class CStream;

class CFilePage {
public:
    virtual ~CFilePage() = default;

    // Seeks `file` to pagePos and reads the header there: "PAG1" headers take
    // 32 bytes, any other tag is read as a 24-byte "PAGE" header. Returns
    // false, leaving the fields unchanged, when the header cannot be read
    // completely (a position outside the file).
    bool ReadHeader(CStream* file);
    void Assign(const CFilePage& other) {
        pagePos = other.pagePos;
        nextPage = other.nextPage;
        prevPage = other.prevPage;
        pageIndex = other.pageIndex;
    }

    int64_t pagePos = 0;
    int64_t nextPage = 0;   // -1 none, -2 listed in the page table
    int64_t prevPage = 0;   // -1 for the first page
    int32_t pageIndex = 0;
};

#endif
