/*
 * Serves an operating-system file as a read-only byte stream whose position is a number kept in
 * the object. Seek changes that number without touching the file's own offset and lets it pass the
 * end; Read hands it to a positioned read, which moves it on by the bytes that arrived.
 */
#include "streams/CFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "QXDataReader.h"

CFileStream::CFileStream(std::string fileName) {
    fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    // The detail is the operating system's reason ("No such file or directory").
    if (fd < 0) throw CannotOpenFileException(std::strerror(errno));
    // A directory opens on this platform but cannot be read.
    struct stat st;
    const bool statFailed = ::fstat(fd, &st) != 0;
    // Taken before close, which may overwrite errno; a directory passes fstat without an error, so
    // EISDIR is supplied.
    const int reason = statFailed ? errno : EISDIR;
    if (statFailed || S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        throw CannotOpenFileException(std::strerror(reason));
    }
}

CFileStream::~CFileStream() {
    if (fd >= 0) ::close(fd);
}

int64_t CFileStream::Seek(int64_t offset, EnumSeekOrigin origin) {
    int64_t target;
    switch (origin) {
        case seekBeginning:
            target = offset;
            break;
        case seekCurrent:
            // Stops at the largest position, because signed overflow would be undefined.
            if (offset > 0 && pos > std::numeric_limits<int64_t>::max() - offset)
                target = std::numeric_limits<int64_t>::max();
            else
                target = pos + offset;
            break;
        case seekEnd:
            target = Size() + (offset > 0 ? 0 : offset);
            break;
        default:
            return pos;
    }
    pos = target < 0 ? 0 : target;
    return pos;
}

int32_t CFileStream::Write(const void*, int32_t) { return 0; }

int32_t CFileStream::Read(void* data, int32_t count) {
    if (count <= 0) return count;
    return ReadAtPos(static_cast<char*>(data), count) == count ? count : -1;
}

int64_t CFileStream::Size() {
    if (size >= 0) return size;
    struct stat st;
    // A failed fstat gives 0 but leaves size at -1, so a later call asks again.
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
    size = st.st_size;
    return size;
}
