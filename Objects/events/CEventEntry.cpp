/*
 * Reads the common part of an event record and builds its report text. ReadFromStream works
 * between the EventS fore and back checks and takes more fields as the version rises; classes such
 * as CAlarmEvent call it first, then read their own section. Failed checks and short reads end in
 * FileCorruptException. GetEventtext calls CopyText first, which clears the buffer that AppendText
 * then scans for its end.
 */
#include "events/CEventEntry.h"

#include <algorithm>
#include <cstring>

#include "QXDataReader.h"
#include "streams/CStream.h"

namespace {

const char* BaseText(int32_t type) {
    switch (type) {
        case evStart: return "storing started";
        case evStop: return "storing stopped";
        case evTrigger: return "data trigger event";
        case evVideoStart: return "Video storing STARTED";
        case evVideoStop: return "Video storing STOPPED";
        case evKeyboard: return "Keyboard event";
        case evVoice: return "Voice event";
        default: return "";
    }
}

// Keeps the low byte of each UTF-16LE unit, up to the first unit whose low
// byte is 0. The array is zero-terminated after its 2n bytes.
void ReduceWideText(char* s) {
    size_t out = 0;
    // Works in place because the write index never passes the read index: bytes 41 00 42 00 00 00
    // become 41 42 00.
    for (size_t in = 0; s[in] != 0; in += 2) s[out++] = s[in];
    s[out] = 0;
}

// Shared by the allocation in SetLevelPositions and the bound in GetLevelPosition; if they
// differed, a level could index past the array.
constexpr int kMinLevelEntries = 6;

}  // namespace

CEventEntry::CEventEntry() = default;

CEventEntry::CEventEntry(int32_t type) : eventType(type) {}

CEventEntry::~CEventEntry() {
    delete[] levelPositions;
    delete[] comment;
}

int32_t CEventEntry::ReadInt32(CStream* stream) {
    uint8_t raw[4];
    if (stream->Read(raw, 4) != 4) throw FileCorruptException();
    // Little-endian whatever the host's byte order: 01 02 00 00 gives 513. The memcpy keeps the
    // bit pattern, so FF FF FF FF gives -1.
    uint32_t v = uint32_t(raw[0]) | (uint32_t(raw[1]) << 8) | (uint32_t(raw[2]) << 16) | (uint32_t(raw[3]) << 24);
    int32_t out;
    std::memcpy(&out, &v, 4);
    return out;
}

uint8_t CEventEntry::ReadByte(CStream* stream) {
    uint8_t b = 0;
    if (stream->Read(&b, 1) != 1) throw FileCorruptException();
    return b;
}

void CEventEntry::Skip(CStream* stream, int64_t count) {
    if (count < 0) throw FileCorruptException();
    if (count == 0) return;
    const int64_t size = stream->Size();
    const int64_t pos = stream->Position();
    // Subtracting instead of adding pos and count keeps a huge count from overflowing.
    if (pos > size || count > size - pos) throw FileCorruptException();
    stream->Seek(count, seekCurrent);
}

void CEventEntry::CheckFore(CStream* stream, const char* tag) {
    if (!stream->GenCheckFore64(tag)) throw FileCorruptException("EOF detected");
}

void CEventEntry::CheckBack(CStream* stream, const char* tag) {
    if (!stream->GenCheckBack64(tag)) throw FileCorruptException("EOF detected");
}

char* CEventEntry::ReadText(CStream* stream) const {
    // The length itself must be there; ReadAllocStringFromStream64 checks the
    // characters against the rest of the stream before it allocates.
    const int64_t size = stream->Size();
    const int64_t pos = stream->Position();
    if (pos > size || size - pos < 4) throw FileCorruptException();
    char* text = nullptr;
    stream->ReadAllocStringFromStream64(text, !asciiText);
    // The stream read and this reduction both depend on asciiText, so it must be set before the
    // event is read.
    if (!asciiText) ReduceWideText(text);
    return text;
}

void CEventEntry::CopyText(char* buffer, const char* text, int size) {
    if (!buffer || size < 1) return;
    std::memset(buffer, 0, size_t(size));
    if (!text) return;
    const size_t n = std::min(std::strlen(text), size_t(size - 1));
    std::memcpy(buffer, text, n);
}

void CEventEntry::AppendText(char* buffer, const char* text, int size) {
    if (!buffer || size < 1 || !text) return;
    size_t used = 0;
    while (used < size_t(size - 1) && buffer[used] != 0) ++used;
    // Room is left for the terminator: with size 8 and "abcde" in the buffer, used is 5 and at
    // most 2 characters are added.
    const size_t n = std::min(std::strlen(text), size_t(size - 1) - used);
    std::memcpy(buffer + used, text, n);
    buffer[used + n] = 0;
}

void CEventEntry::ReadFromStream(CStream* stream) {
    if (!stream) throw FileCorruptException();
    CheckFore(stream, "EventS");
    version = ReadInt32(stream);
    position.block = ReadInt32(stream);
    position.offset = ReadInt32(stream);
    ReadInt32(stream);
    if (version >= 2) {
        delete[] comment;
        // Null while ReadText may throw, so the destructor never sees a freed pointer.
        comment = nullptr;
        comment = ReadText(stream);
    }
    if (version >= 3) {
        const int32_t count = ReadInt32(stream);
        const int32_t entries = count > 0 ? count : 0;
        // A count that the rest of the stream cannot hold is corruption.
        const int64_t size = stream->Size();
        const int64_t pos = stream->Position();
        // Checked before allocating, and multiplied in 64 bits so that a large count cannot wrap.
        if (pos > size || int64_t(entries) * 4 > size - pos) throw FileCorruptException();
        // Allocates zeroed entries; with a count of 2, the loop fills two and the other four stay
        // 0.
        SetLevelPositions(nullptr, entries);
        for (int32_t i = 0; i < entries; ++i) levelPositions[i] = ReadInt32(stream);
    }
    if (version >= 4) ReadInt32(stream);
    CheckBack(stream, "EventS");
}

void CEventEntry::GetEventtext(char* buffer, int size) {
    if (!buffer || size < 1) return;
    CopyText(buffer, BaseText(eventType), size);
    if (comment && comment[0] != 0) {
        AppendText(buffer, "; ", size);
        AppendText(buffer, comment, size);
    }
}

int32_t CEventEntry::GetLevelPosition(int level) const {
    // Levels past the stored count but within the minimum are valid and read as 0.
    if (!levelPositions || level < 0 || level >= std::max(levelPositionCount, kMinLevelEntries)) return 0;
    return levelPositions[level];
}

void CEventEntry::SetLevelPositions(const int32_t* values, int count) {
    if (count < 0) count = 0;
    const int allocated = std::max(count, kMinLevelEntries);
    int32_t* fresh = new int32_t[size_t(allocated)]();
    if (values) std::copy(values, values + count, fresh);
    // Freed only after the copy, so values may point into the current array, and a failed
    // allocation leaves the old one in place.
    delete[] levelPositions;
    levelPositions = fresh;
    levelPositionCount = count;
}
