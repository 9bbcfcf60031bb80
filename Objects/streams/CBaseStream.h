// A stream inside a container: a named stream of a multi-stream file or a
// member of a zip container.
#ifndef QX_CBASESTREAM_H
#define QX_CBASESTREAM_H

#include <vector>

#include "streams/CStream.h"

class CPageEntry;

class CBaseStream : public CStream {
public:
    // Copies the whole stream into a new file; a file that cannot be created
    // receives nothing. Returns false in that case.
    bool WriteToFile(const char* fileName);

    char* code = nullptr;                 // 8 characters and a terminator; owned by the derived class
    std::vector<CPageEntry*> pageTable;   // entries owned by the derived class
    bool hasPageTable = false;
};

#endif
