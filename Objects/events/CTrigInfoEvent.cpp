/*
 * Reads the common event body, then consumes the trigger block when version and flag byte announce
 * one, leaving the stream just past it.
 */
#include "events/CTrigInfoEvent.h"

#include "streams/CStream.h"

CTrigInfoEvent::CTrigInfoEvent() = default;
CTrigInfoEvent::~CTrigInfoEvent() = default;

int CTrigInfoEvent::HasInfoStreamVersion() { return 5; }

void CTrigInfoEvent::ReadFromStream(CStream* stream) {
    CEventEntry::ReadFromStream(stream);
    if (version < HasInfoStreamVersion()) return;
    if (ReadByte(stream) == 0) return;
    // Trigger information: read past, not kept.
    ReadInt32(stream);
    ReadByte(stream);
    uint8_t count = 0;
    // A uint8_t count cannot exceed 255, so 255 entries suffice.
    uint32_t path[255];
    stream->ReadIndexFromStream64(&count, path);
    Skip(stream, 4 + 4 + 8 + 8 + 4 + 8 + 4);
}
