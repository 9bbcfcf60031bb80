// Base of the events that may carry a trigger-info block after their common
// body (storing start and stop, data trigger, video start).
#ifndef QX_CTRIGINFOEVENT_H
#define QX_CTRIGINFOEVENT_H

#include "events/CEventEntry.h"

class CTrigInfoEvent : public CEventEntry {
public:
    CTrigInfoEvent();
    ~CTrigInfoEvent() override;

    void ReadFromStream(CStream* stream) override;
    // The lowest record version that carries the trigger-info flag.
    virtual int HasInfoStreamVersion();
};

#endif
