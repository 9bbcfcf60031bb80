// Alarm level event (type 27): laid out as an alarm event.
#ifndef QX_CALARMLEVELEVENT_H
#define QX_CALARMLEVELEVENT_H

#include "events/CAlarmEvent.h"

class CAlarmLevelEvent : public CAlarmEvent {
public:
    CAlarmLevelEvent();
    ~CAlarmLevelEvent() override;
};

#endif
