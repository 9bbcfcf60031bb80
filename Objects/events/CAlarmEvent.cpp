/*
 * Reads an alarm record: the common event body first, then an AlarmS section of which only the
 * text is kept.
 */
#include "events/CAlarmEvent.h"

#include "streams/CStream.h"

CAlarmEvent::CAlarmEvent() { eventType = evAlarm; }
CAlarmEvent::~CAlarmEvent() { delete[] text; }

void CAlarmEvent::ReadFromStream(CStream* stream) {
    CEventEntry::ReadFromStream(stream);
    CheckFore(stream, "AlarmS");
    ReadInt32(stream);
    ReadByte(stream);
    delete[] text;
    // Cleared before ReadText, which can throw; the destructor would otherwise free the old array
    // twice.
    text = nullptr;
    text = ReadText(stream);
    CheckBack(stream, "AlarmS");
}
