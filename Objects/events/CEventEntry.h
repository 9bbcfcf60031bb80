// One record of the event log, and the base of every event class.
#ifndef QX_CEVENTENTRY_H
#define QX_CEVENTENTRY_H

#include <cstdint>

#include "events/RecordPosition.h"
#include "qxdatareader_records.h"  // QXEventType

class CStream;

class CEventEntry {
public:
    CEventEntry();
    // A plain event of the given type (the repair of storing events makes
    // these for the starts and stops it adds).
    explicit CEventEntry(int32_t type);
    virtual ~CEventEntry();
    CEventEntry(const CEventEntry&) = delete;
    CEventEntry& operator=(const CEventEntry&) = delete;

    // Reads the body of one event, starting right after its type code, and
    // leaves the stream after the event's last byte. Throws
    // FileCorruptException when the body is damaged or cut short.
    virtual void ReadFromStream(CStream* stream);
    // The event's text, zero-terminated, at most size - 1 characters, the
    // rest of the buffer zero-filled. Nothing is written when size < 1.
    virtual void GetEventtext(char* buffer, int size);

    // Entry `level` of levelPositions; 0 when the event has none there.
    int32_t GetLevelPosition(int level) const;
    // Replaces levelPositions by `count` entries copied from `values` (or
    // zeros when `values` is null). The array always holds at least six
    // entries so that every IB level can be addressed.
    void SetLevelPositions(const int32_t* values, int count);

    int32_t version = 0;
    RecordPosition position;
    // One entry per IB level: the record index the level's IB stream had
    // reached when the event was written. Null for record versions below 3.
    // Owned; holds at least six entries when not null.
    int32_t* levelPositions = nullptr;
    int32_t eventType = 0;
    char* comment = nullptr;  // owned; null for record versions below 2
    bool asciiText = true;    // texts in the stream: true 8-bit, false UTF-16
    // Number of entries the stream gave for levelPositions.
    int32_t levelPositionCount = 0;

    // Stream helpers shared by the event classes and the event list; each
    // throws FileCorruptException when the stream cannot deliver.
    static int32_t ReadInt32(CStream* stream);

protected:
    static uint8_t ReadByte(CStream* stream);
    static void Skip(CStream* stream, int64_t count);
    static void CheckFore(CStream* stream, const char* tag);
    static void CheckBack(CStream* stream, const char* tag);
    // A text of the stream as a new 8-bit zero-terminated array (UTF-16
    // texts reduced to their low bytes). Owned by the caller.
    char* ReadText(CStream* stream) const;

    // Bounded copy and append with the library's text-buffer rules.
    static void CopyText(char* buffer, const char* text, int size);
    static void AppendText(char* buffer, const char* text, int size);
};

#endif
