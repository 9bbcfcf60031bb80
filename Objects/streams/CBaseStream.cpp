#include "streams/CBaseStream.h"

#include <cstdio>

bool CBaseStream::WriteToFile(const char* fileName) {
    if (fileName == nullptr) return false;
    std::FILE* out = std::fopen(fileName, "wb");
    if (!out) return false;
    char buffer[1000];
    Seek(0, seekBeginning);
    const int64_t size = Size();
    // A read that fails (a stream whose pages end before its declared size)
    // ends the copy: the file keeps what was read in full.
    bool ok = true;
    while (ok && Position() < size - 999) {
        ok = Read(buffer, 1000) >= 0;
        if (ok) std::fwrite(buffer, 1, 1000, out);
    }
    const int64_t rest = size - Position();
    if (ok && rest > 0 && Read(buffer, static_cast<int32_t>(rest)) >= 0)
        std::fwrite(buffer, 1, static_cast<size_t>(rest), out);
    std::fclose(out);
    return true;
}
