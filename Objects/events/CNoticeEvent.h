// Notice (type 21): a text of its own, reported instead of the comment.
#ifndef QX_CNOTICEEVENT_H
#define QX_CNOTICEEVENT_H

#include "events/CEventEntry.h"

class CNoticeEvent : public CEventEntry {
public:
    CNoticeEvent();
    ~CNoticeEvent() override;

    void ReadFromStream(CStream* stream) override;
    void GetEventtext(char* buffer, int size) override;

    char* text = nullptr;  // owned
};

#endif
