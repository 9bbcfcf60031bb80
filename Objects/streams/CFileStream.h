// A stream over an operating-system file, opened for reading in binary mode.
#ifndef QX_CFILESTREAM_H
#define QX_CFILESTREAM_H

#include <fstream>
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
    // move. A seek also clears a failure left by an earlier short read.
    // Returns the position after the move.
    int64_t Seek(int64_t offset, EnumSeekOrigin origin) override;
    int32_t Write(const void* data, int32_t count) override;
    // count bytes read: count; fewer (end of file, read error): -1.
    int32_t Read(void* data, int32_t count) override;
    int64_t Size() override;

private:
    std::ifstream file;
    int64_t pos = 0;    // read position, kept here so that Position() needs no system call
    int64_t size = -1;  // the file does not change while it is read
};

#endif
