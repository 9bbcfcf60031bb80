// Module event (type 24): a text of its own, reported instead of the comment.
#ifndef QX_CMODULEEVENT_H
#define QX_CMODULEEVENT_H

#include "events/CEventEntry.h"

class CModuleEvent : public CEventEntry {
public:
    CModuleEvent();
    ~CModuleEvent() override;

    void ReadFromStream(CStream* stream) override;
    void GetEventtext(char* buffer, int size) override;

    char* text = nullptr;  // owned
};

#endif
