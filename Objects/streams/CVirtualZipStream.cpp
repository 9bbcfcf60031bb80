/*
 * Serves reads and seeks through one stdio handle, whose file position is the only read state, and
 * deletes the backing file on destruction.
 */
#include "streams/CVirtualZipStream.h"

#include <sys/types.h>

#include <cstring>

#include "QXDataReader.h"

// Seek casts its offset to off_t, so a 32-bit type would cut offsets past 2 GiB.
static_assert(sizeof(off_t) == 8, "member streams need 64-bit file offsets");

CVirtualZipStream::CVirtualZipStream(std::FILE* handle, const char* path) : handle(handle) {
    if (path != nullptr) {
        std::strncpy(tempPath, path, sizeof(tempPath) - 1);
        tempPath[sizeof(tempPath) - 1] = 0;
    }
}

CVirtualZipStream::~CVirtualZipStream() {
    if (handle != nullptr) {
        std::fclose(handle);
        handle = nullptr;
    }
    if (tempPath[0] != 0) std::remove(tempPath);
}

int64_t CVirtualZipStream::Seek(int64_t offset, EnumSeekOrigin origin) {
    int whence;
    switch (origin) {
        case seekBeginning: whence = SEEK_SET; break;
        case seekCurrent: whence = SEEK_CUR; break;
        case seekEnd: whence = SEEK_END; break;
        default: throw FileCorruptException("Invalid seek origin");
    }
    if (handle == nullptr || fseeko(handle, static_cast<off_t>(offset), whence) != 0)
        throw FileCorruptException("Seek failed");
    // fseeko reports only success or failure, so the resulting position is fetched separately.
    const off_t pos = ftello(handle);
    if (pos < 0) throw FileCorruptException("Seek failed");
    return static_cast<int64_t>(pos);
}

int32_t CVirtualZipStream::Write(const void*, int32_t) { return 0; }

int32_t CVirtualZipStream::Read(void* data, int32_t count) {
    // A zero or negative count comes back unchanged, even without a handle.
    if (count <= 0) return count;
    if (handle == nullptr) return -1;
    const size_t got = std::fread(data, 1, static_cast<size_t>(count), handle);
    // With 10 bytes left, a count of 16 gives -1 and the position has still moved to the end.
    return got == static_cast<size_t>(count) ? count : -1;
}
