#include "streams/CFilePage.h"

#include <cstring>

#include "streams/CStream.h"
#include "common/LittleEndian.h"

bool CFilePage::ReadHeader(CStream* file) {
    if (file == nullptr || pagePos < 0) return false;
    if (file->Seek(pagePos, seekBeginning) != pagePos) return false;
    uint8_t raw[32];
    // One read of the long header; only where fewer than 32 bytes remain, the
    // short header alone (a "PAGE" header at the very end of the file).
    if (file->Read(raw, 32) < 0) {
        if (file->Seek(pagePos, seekBeginning) != pagePos) return false;
        if (file->Read(raw, 24) < 0) return false;
        if (std::memcmp(raw, "PAG1", 4) == 0) return false;
    }
    pageIndex = Le32(raw + 4);
    prevPage = Le64(raw + 8);
    nextPage = Le64(raw + 16);
    return true;
}
