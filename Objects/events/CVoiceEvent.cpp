#include "events/CVoiceEvent.h"

#include "streams/CStream.h"

CVoiceEvent::CVoiceEvent() { eventType = evVoice; }
CVoiceEvent::~CVoiceEvent() = default;

void CVoiceEvent::ReadFromStream(CStream* stream) {
    CEventEntry::ReadFromStream(stream);
    CheckFore(stream, "VoiceS");
    ReadInt32(stream);
    // The voice data are not kept; a negative length or one beyond the end
    // of the stream is corruption.
    const int32_t length = ReadInt32(stream);
    Skip(stream, length);
    CheckBack(stream, "VoiceS");
}
