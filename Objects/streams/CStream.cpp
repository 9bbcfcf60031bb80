#include "streams/CStream.h"

#include <cstring>
#include <memory>

#include "QXDataReader.h"

int64_t CStream::Size() {
    int64_t pos = Seek(0, seekCurrent);
    int64_t size = Seek(0, seekEnd);
    Seek(pos, seekBeginning);
    return size;
}

bool CStream::ReadAt(int64_t off, void* data, int64_t len) {
    // A zero length succeeds without seeking, so the position stays put; a negative one fails.
    if (len <= 0) return len == 0;
    if (Seek(off, seekBeginning) != off) return false;
    char* p = static_cast<char*>(data);
    while (len > 0) {
        // Pieces are capped at 1 GiB because Read takes an int32 count: 2.5 GiB becomes reads of
        // 1, 1 and 0.5 GiB.
        const int32_t n = int32_t(len < (int64_t(1) << 30) ? len : (int64_t(1) << 30));
        if (Read(p, n) != n) return false;
        p += n;
        len -= n;
    }
    return true;
}

int64_t CStream::Position() { return Seek(0, seekCurrent); }

void CStream::ReadIndexFromStream64(uint8_t* count, uint32_t* values) {
    uint8_t b = 0;
    Read(&b, 1);
    if (b <= 7) {
        *count = b;
        for (uint8_t i = 0; i < b; ++i) {
            uint8_t raw[2] = {0, 0};
            Read(raw, 2);
            int16_t v = static_cast<int16_t>(static_cast<uint16_t>(raw[0] | (raw[1] << 8)));
            // Going through int32 keeps the sign: bytes FE FF give -2, stored as 0xFFFFFFFE.
            values[i] = static_cast<uint32_t>(static_cast<int32_t>(v));
        }
        return;
    }
    // Here the first byte only selects the wide form; its value is dropped.
    uint8_t n = 0;
    Read(&n, 1);
    *count = n;
    for (uint8_t i = 0; i < n; ++i) {
        uint8_t raw[4] = {0, 0, 0, 0};
        Read(raw, 4);
        values[i] = static_cast<uint32_t>(raw[0]) | (static_cast<uint32_t>(raw[1]) << 8) |
                    (static_cast<uint32_t>(raw[2]) << 16) | (static_cast<uint32_t>(raw[3]) << 24);
    }
}

void CStream::ReadAllocStringFromStream64(char*& text, bool wide) {
    uint8_t raw[4] = {0, 0, 0, 0};
    Read(raw, 4);
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(raw[0]) | (static_cast<uint32_t>(raw[1]) << 8) |
                                     (static_cast<uint32_t>(raw[2]) << 16) |
                                     (static_cast<uint32_t>(raw[3]) << 24));
    if (n <= 0) {
        text = new char[1];
        text[0] = 0;
        return;
    }
    int64_t bytes = wide ? int64_t(n) * 2 : int64_t(n);
    // A length that the rest of the stream cannot hold is corruption, not a
    // reason to allocate.
    int64_t remaining = Size() - Position();
    if (bytes > remaining) throw FileCorruptException();
    // The buffer is owned here until its characters are read: a read that
    // throws (a page link of the stream that does not follow) or comes up
    // short frees it.
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(bytes) + 1]);
    std::memset(buffer.get(), 0, static_cast<size_t>(bytes) + 1);
    if (Read(buffer.get(), static_cast<int32_t>(bytes)) != static_cast<int32_t>(bytes)) throw FileCorruptException();
    text = buffer.release();
}

bool CStream::GenCheck64(uint8_t marker, const char* tag) {
    const int64_t size = Size();
    int64_t pos = Position();
    for (;;) {
        uint8_t b = 0;
        do {
            // A read that fails before the end (damaged stream) ends the
            // search like the end itself, so it cannot loop.
            if (Read(&b, 1) < 0) throw FileCorruptException("EOF detected");
            ++pos;
        } while (b != marker && pos < size);
        // Also reached when the marker is the last byte, leaving no room for a tag.
        if (pos >= size) throw FileCorruptException("EOF detected");
        char found[7] = {0};
        if (Read(found, 6) < 0) return false;
        pos += 6;
        if (std::strcmp(found, tag) == 0) return true;
        // After a mismatch the search resumes behind the six tag bytes, so a marker among them is
        // not considered.
        if (pos >= size) return false;
    }
}

bool CStream::GenCheckFore64(const char* tag) { return GenCheck64(0x86, tag); }
bool CStream::GenCheckBack64(const char* tag) { return GenCheck64(0x87, tag); }
