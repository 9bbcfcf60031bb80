// Data trigger (type 3).
#ifndef QX_CTRIGEVENT_H
#define QX_CTRIGEVENT_H

#include "events/CTrigInfoEvent.h"

// Adds no parsing; the base reads the body and optional trigger block.
class CTrigEvent : public CTrigInfoEvent {
public:
    CTrigEvent();
    ~CTrigEvent() override;
};

#endif
