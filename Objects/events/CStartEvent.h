// Storing started (type 1).
#ifndef QX_CSTARTEVENT_H
#define QX_CSTARTEVENT_H

#include "events/CTrigInfoEvent.h"

// Keeps the inherited threshold, so the trigger flag is read from version 5.
class CStartEvent : public CTrigInfoEvent {
public:
    CStartEvent();
    ~CStartEvent() override;
};

#endif
