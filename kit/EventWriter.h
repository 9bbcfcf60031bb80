// Writes event streams ("EVENTS__") from the event log's byte layout: the
// stream header of either version, every event type with its common body
// (record versions 1 to 7), type-specific tails, trigger-info blocks, voice
// data, comments, level positions, 8-bit or UTF-16 texts, and extra bytes a
// newer writer may place before a forward mark or a back mark.
//
//   qxkit::EventStream s;
//   s.events = {qxkit::StoringStart(0, 0), qxkit::StoringStop(10, 0)};
//   qxkit::Bytes bytes = s.bytes();
#ifndef QX_KIT_EVENTWRITER_H
#define QX_KIT_EVENTWRITER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/Bytes.h"

namespace qxkit {

inline constexpr const char* kEventStreamName = "EVENTS__";

// Event type codes.
enum EventTypeCode : int32_t {
    kEvStart = 1,
    kEvStop = 2,
    kEvTrigger = 3,
    kEvVideoStart = 11,
    kEvVideoStop = 12,
    kEvKeyboard = 20,
    kEvNotice = 21,
    kEvVoice = 22,
    kEvModule = 24,
    kEvAlarm = 25,
    kEvCursorInfo = 26,
    kEvAlarmLevel = 27
};

// The trigger-info block. The index path is written in its short form
// (count byte, int16 entries; at most 7) unless `longIndex` is set (a byte
// above 7, a count byte, int32 entries).
struct TrigInfo {
    int32_t value1 = 0;
    uint8_t byte1 = 0;
    std::vector<int32_t> indexPath;
    bool longIndex = false;
    int32_t value2 = 0;
    int32_t value3 = 0;
    double value4 = 0.0;
    double value5 = 0.0;
    int32_t value6 = 0;
    double value7 = 0.0;
    int32_t value8 = 0;
};

struct EventRecord {
    int32_t type = kEvKeyboard;
    int32_t version = 7;                  // record version, 1 to 7 (any value is written)
    int32_t block = 0;
    int32_t offset = 0;
    int32_t unused = 0;                   // the int32 after the offset
    std::string comment;                  // written when version >= 2
    std::vector<int32_t> levelPositions;  // written when version >= 3
    int32_t unused4 = 0;                  // the int32 written when version >= 4
    // Types 1, 3, 11 from version 5 and type 2 from version 6 carry a flag
    // byte: 0 when trigInfo is empty, else 1 followed by the block.
    std::optional<TrigInfo> trigInfo;
    std::string text;                     // alarm, module and notice text
    Bytes voiceData;                      // voice event payload
    Bytes beforeFore;                     // bytes before the common forward mark
    Bytes beforeBack;                     // bytes before the common back mark
    Bytes tailBeforeFore;                 // bytes before a tail's forward mark
    Bytes tailBeforeBack;                 // bytes before a tail's back mark
};

struct EventStream {
    int32_t version = 2;     // stream version; 1 writes an event count
    bool utf16 = false;      // texts as UTF-16 (files of version 7100 on)
    bool endCode = true;     // version >= 2: FF FF FF FF after the last event
    int32_t count = -1;      // version 1: the count written; -1 writes events.size()
    std::vector<EventRecord> events;

    Bytes bytes() const;
};

// ---- pieces --------------------------------------------------------------------------

inline void WriteMark(ByteWriter& w, bool forward, const char* tag) {
    w.u8(forward ? 0x86 : 0x87).fixed(tag, 6);
}

// int32 character count, then the characters: one byte each, or one UTF-16LE
// unit each (the character as low byte, 0 as high byte).
inline void WriteEventText(ByteWriter& w, const std::string& s, bool utf16) {
    w.i32(int32_t(s.size()));
    for (char c : s) {
        w.u8(uint8_t(c));
        if (utf16) w.u8(0);
    }
}

// A UTF-16 text given as its units.
inline void WriteEventText16(ByteWriter& w, const std::u16string& s) {
    w.i32(int32_t(s.size()));
    for (char16_t c : s) w.u16(uint16_t(c));
}

inline bool CarriesTrigFlag(int32_t type, int32_t version) {
    switch (type) {
        case kEvStart:
        case kEvTrigger:
        case kEvVideoStart: return version >= 5;
        case kEvStop: return version >= 6;
        default: return false;
    }
}

inline void WriteTrigInfo(ByteWriter& w, const TrigInfo& t) {
    w.i32(t.value1).u8(t.byte1);
    if (t.longIndex) {
        w.u8(8).u8(uint8_t(t.indexPath.size()));
        for (int32_t v : t.indexPath) w.i32(v);
    } else {
        w.u8(uint8_t(t.indexPath.size()));
        for (int32_t v : t.indexPath) w.i16(int16_t(v));
    }
    w.i32(t.value2).i32(t.value3).f64(t.value4).f64(t.value5).i32(t.value6).f64(t.value7).i32(t.value8);
}

// The body of one event (everything after its type code).
inline void WriteEventBody(ByteWriter& w, const EventRecord& e, bool utf16) {
    w.raw(e.beforeFore);
    WriteMark(w, true, "EventS");
    w.i32(e.version).i32(e.block).i32(e.offset).i32(e.unused);
    if (e.version >= 2) WriteEventText(w, e.comment, utf16);
    if (e.version >= 3) {
        w.i32(int32_t(e.levelPositions.size()));
        for (int32_t v : e.levelPositions) w.i32(v);
    }
    if (e.version >= 4) w.i32(e.unused4);
    w.raw(e.beforeBack);
    WriteMark(w, false, "EventS");

    auto tail = [&](const char* tag, auto&& fields) {
        w.raw(e.tailBeforeFore);
        WriteMark(w, true, tag);
        fields();
        w.raw(e.tailBeforeBack);
        WriteMark(w, false, tag);
    };
    switch (e.type) {
        case kEvAlarm:
        case kEvAlarmLevel:
            tail("AlarmS", [&] { w.i32(0).u8(0); WriteEventText(w, e.text, utf16); });
            break;
        case kEvModule:
            tail("ModulS", [&] { w.i32(0); WriteEventText(w, e.text, utf16); });
            break;
        case kEvNotice:
            tail("NoticS", [&] { w.i32(0); WriteEventText(w, e.text, utf16); });
            break;
        case kEvVoice:
            tail("VoiceS", [&] { w.i32(0).i32(int32_t(e.voiceData.size())).raw(e.voiceData); });
            break;
        default:
            if (CarriesTrigFlag(e.type, e.version)) {
                if (e.trigInfo) {
                    w.u8(1);
                    WriteTrigInfo(w, *e.trigInfo);
                } else {
                    w.u8(0);
                }
            }
            break;
    }
}

// Type code and body.
inline void WriteEventRecord(ByteWriter& w, const EventRecord& e, bool utf16) {
    w.i32(e.type);
    WriteEventBody(w, e, utf16);
}

inline Bytes EventStream::bytes() const {
    ByteWriter w;
    w.i32(version);
    if (version == 1) w.i32(count >= 0 ? count : int32_t(events.size()));
    for (const EventRecord& e : events) WriteEventRecord(w, e, utf16);
    if (version >= 2 && endCode) w.i32(-1);
    return w.bytes();
}

// ---- common events ----------------------------------------------------------------------

inline EventRecord MakeEvent(int32_t type, int32_t block, int32_t offset, int32_t version = 7) {
    EventRecord e;
    e.type = type;
    e.block = block;
    e.offset = offset;
    e.version = version;
    return e;
}

inline EventRecord StoringStart(int32_t block, int32_t offset, std::vector<int32_t> levelPositions = {}) {
    EventRecord e = MakeEvent(kEvStart, block, offset);
    e.levelPositions = std::move(levelPositions);
    return e;
}

inline EventRecord StoringStop(int32_t block, int32_t offset, std::vector<int32_t> levelPositions = {}) {
    EventRecord e = MakeEvent(kEvStop, block, offset);
    e.levelPositions = std::move(levelPositions);
    return e;
}

}  // namespace qxkit

#endif
