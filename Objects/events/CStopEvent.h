// Storing stopped (type 2); carries the trigger-info flag from record version 6.
#ifndef QX_CSTOPEVENT_H
#define QX_CSTOPEVENT_H

#include "events/CTrigInfoEvent.h"

class CStopEvent : public CTrigInfoEvent {
public:
    CStopEvent();
    ~CStopEvent() override;

    int HasInfoStreamVersion() override;
};

#endif
