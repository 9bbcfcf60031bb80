#include "events/CNoticeEvent.h"

#include "streams/CStream.h"

CNoticeEvent::CNoticeEvent() { eventType = evNotice; }
CNoticeEvent::~CNoticeEvent() { delete[] text; }

void CNoticeEvent::ReadFromStream(CStream* stream) {
    CEventEntry::ReadFromStream(stream);
    CheckFore(stream, "NoticS");
    ReadInt32(stream);
    delete[] text;
    text = nullptr;
    text = ReadText(stream);
    CheckBack(stream, "NoticS");
}

// The notice's own text after a prefix, or a fixed text when it has none;
// no comment.
void CNoticeEvent::GetEventtext(char* buffer, int size) {
    if (!buffer || size < 1) return;
    if (text && text[0] != 0) {
        CopyText(buffer, "Notice - ", size);
        AppendText(buffer, text, size);
    } else {
        CopyText(buffer, "Text event", size);
    }
}
