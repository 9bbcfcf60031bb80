// Video storing started (type 11).
#ifndef QX_CVSTARTEVENT_H
#define QX_CVSTARTEVENT_H

#include "events/CTrigInfoEvent.h"

// Uses the base threshold, so the trigger flag is read from version 5.
class CVStartEvent : public CTrigInfoEvent {
public:
    CVStartEvent();
    ~CVStartEvent() override;
};

#endif
