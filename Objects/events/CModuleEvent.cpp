#include "events/CModuleEvent.h"

#include "streams/CStream.h"

CModuleEvent::CModuleEvent() { eventType = evModule; }
CModuleEvent::~CModuleEvent() { delete[] text; }

void CModuleEvent::ReadFromStream(CStream* stream) {
    CEventEntry::ReadFromStream(stream);
    CheckFore(stream, "ModulS");
    ReadInt32(stream);
    delete[] text;
    text = nullptr;
    text = ReadText(stream);
    CheckBack(stream, "ModulS");
}

// The module's own text, or a fixed text when it has none; no comment.
void CModuleEvent::GetEventtext(char* buffer, int size) {
    if (!buffer || size < 1) return;
    CopyText(buffer, text && text[0] != 0 ? text : "Module action", size);
}
