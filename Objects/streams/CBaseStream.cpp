#include "streams/CBaseStream.h"

#include <cstdio>

bool CBaseStream::WriteToFile(const char* fileName) {
    std::FILE* out = std::fopen(fileName, "wb");
    if (!out) return false;
    char buffer[1000];
    Seek(0, seekBeginning);
    const int64_t size = Size();
    while (Position() < size - 999) {
        Read(buffer, 1000);
        std::fwrite(buffer, 1, 1000, out);
    }
    int64_t rest = size - Position();
    if (rest > 0) {
        Read(buffer, static_cast<int32_t>(rest));
        std::fwrite(buffer, 1, static_cast<size_t>(rest), out);
    }
    std::fclose(out);
    return true;
}
