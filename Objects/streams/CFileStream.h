// A stream over an operating-system file, opened for reading.
#ifndef QX_CFILESTREAM_H
#define QX_CFILESTREAM_H

#include <string>

#include "streams/CStream.h"

class CFileStream : public CStream {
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
    int64_t Size() override;

private:
    // Every read is a positioned read at `pos`: a seek costs no system call
    // and no buffered copy stands between the file and the caller.
    int fd = -1;
    int64_t pos = 0;
    int64_t size = -1;  // the file does not change while it is read
};

#endif
