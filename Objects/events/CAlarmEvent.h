// Alarm event (type 25) with an alarm text of its own.
#ifndef QX_CALARMEVENT_H
#define QX_CALARMEVENT_H

#include "events/CEventEntry.h"

class CAlarmEvent : public CEventEntry {
public:
    CAlarmEvent();
    ~CAlarmEvent() override;

    void ReadFromStream(CStream* stream) override;

    char* text = nullptr;  // owned
};

#endif
