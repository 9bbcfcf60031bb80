// Abstract byte stream with 64-bit positions, plus the small structure
// readers that event records use.
#ifndef QX_CSTREAM_H
#define QX_CSTREAM_H

#include <cstdint>

enum EnumSeekOrigin : int32_t {
    seekBeginning = 0,
    seekCurrent = 1,
    seekEnd = 2
};

class CStream {
public:
    virtual ~CStream() = default;

    virtual int64_t Seek(int64_t offset, EnumSeekOrigin origin) = 0;
    virtual int32_t Write(const void* data, int32_t count) = 0;
    // Copies up to count bytes; -1 when not all of them could be read.
    virtual int32_t Read(void* data, int32_t count) = 0;
    // Length in bytes; the position is unchanged afterwards.
    virtual int64_t Size();
    // Reads len bytes at offset off: what a seek from the beginning to off
    // followed by reads of len bytes does, and the stream stands where those
    // leave it. True when the seek reached off and every byte was read.
    // Reads larger than an int32 are split. Streams that can locate the bytes
    // more cheaply than a seek override it.
    virtual bool ReadAt(int64_t off, void* data, int64_t len);
    // ReadAt for reads that often lie close to the ones before (sample after
    // sample around a cursor): a stream may serve them from the bytes it read
    // last, as the stream held them when they were read, without reading the
    // file again. Otherwise the same as ReadAt.
    virtual bool ReadNear(int64_t off, void* data, int64_t len) { return ReadAt(off, data, len); }

    int64_t Position();

    // Short index list: a count byte (at most 7: that many int16 values
    // widened with sign; above 7: a second byte gives the count of uint32
    // values). `values` must have room for 255 entries.
    void ReadIndexFromStream64(uint8_t* count, uint32_t* values);
    // int32 length n, then n bytes (2n when wide); returns a new[] array of
    // the bytes plus a terminating zero, owned by the caller. Throws
    // FileCorruptException, with `text` unchanged, when the stream cannot
    // hold or deliver the characters.
    void ReadAllocStringFromStream64(char*& text, bool wide);
    // Skip to the next forward (0x86) / backward (0x87) check mark and
    // compare its 6-character tag.
    bool GenCheckFore64(const char* tag);
    bool GenCheckBack64(const char* tag);

private:
    bool GenCheck64(uint8_t marker, const char* tag);
};

#endif
