// Video storing stopped (type 12); never carries a trigger-info block.
#ifndef QX_CVSTOPEVENT_H
#define QX_CVSTOPEVENT_H

#include "events/CEventEntry.h"

class CVStopEvent : public CEventEntry {
public:
    CVStopEvent();
    ~CVStopEvent() override;
};

#endif
