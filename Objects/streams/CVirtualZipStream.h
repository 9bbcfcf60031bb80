// A member of a zip container, read from its extracted temporary file.
#ifndef QX_CVIRTUALZIPSTREAM_H
#define QX_CVIRTUALZIPSTREAM_H

#include <cstdio>

#include "streams/CBaseStream.h"

class CVirtualZipStream : public CBaseStream {
public:
    // Takes ownership of `handle` (open for reading, positioned at 0) and of
    // the file at `tempPath`, which is removed when the stream is destroyed.
    CVirtualZipStream(std::FILE* handle, const char* tempPath);
    ~CVirtualZipStream() override;

    CVirtualZipStream(const CVirtualZipStream&) = delete;
    CVirtualZipStream& operator=(const CVirtualZipStream&) = delete;

    // Origins 0, 1, 2 from start, current, end; 64-bit offsets and positions.
    // Throws FileCorruptException "Invalid seek origin" or "Seek failed".
    int64_t Seek(int64_t offset, EnumSeekOrigin origin) override;
    int32_t Write(const void* data, int32_t count) override;
    // count bytes read: count; fewer (end of member, read error): -1, the
    // bytes read stay in data.
    int32_t Read(void* data, int32_t count) override;

    std::FILE* handle = nullptr;
    char tempPath[512] = {0};
};

#endif
