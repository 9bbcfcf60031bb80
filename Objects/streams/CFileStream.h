// A stream over an operating-system file, opened for reading.
#ifndef QX_CFILESTREAM_H
#define QX_CFILESTREAM_H

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "streams/CStream.h"

class CFileStream final : public CStream {
public:
    // Throws CannotOpenFileException when the file cannot be opened for reading.
    explicit CFileStream(std::string fileName);
    ~CFileStream() override;

    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    // seekBeginning: a negative offset is taken as 0; seekCurrent: the offset
    // as given; seekEnd: a positive offset is taken as 0; other origins do not
    // move. A position never becomes negative. Returns the position after the
    // move.
    int64_t Seek(int64_t offset, EnumSeekOrigin origin) override;
    int32_t Write(const void* data, int32_t count) override;
    // count bytes read: count; fewer (end of file, read error): -1. The
    // position advances by the bytes read, and the stream stays usable.
    int32_t Read(void* data, int32_t count) override;
    // Seek and Read in one: the positioned read itself, defined here so that
    // the virtual stream's reads call the system straight away.
    bool ReadAt(int64_t off, void* data, int64_t len) override {
        // A seek to a non-negative offset only sets the position.
        if (off < 0 || len <= 0 || len > std::numeric_limits<int32_t>::max()) return CStream::ReadAt(off, data, len);
        pos = off;
        return ReadAtPos(static_cast<char*>(data), len) == len;
    }
    int64_t Size() override;

    // Read system calls made so far (every pread, whatever it returned), and
    // the bytes they delivered.
    int64_t SystemReads() const { return systemReads; }
    int64_t SystemReadBytes() const { return systemReadBytes; }

private:
    // Reads up to len bytes at `pos`, advancing it by what arrived (end of
    // file or a read error ends early); returns the bytes read.
    int64_t ReadAtPos(char* out, int64_t len) {
        int64_t got = 0;
        while (got < len) {
            const ssize_t n = ::pread(fd, out + got, size_t(len - got), off_t(pos));
            ++systemReads;
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            systemReadBytes += n;
            got += n;
            pos += n;
        }
        return got;
    }
    // Every read is a positioned read at `pos`: a seek costs no system call
    // and no buffered copy stands between the file and the caller.
    int fd = -1;
    int64_t pos = 0;
    int64_t size = -1;  // the file does not change while it is read
    int64_t systemReads = 0;
    int64_t systemReadBytes = 0;
};

#endif
