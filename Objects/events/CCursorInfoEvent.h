// Cursor information (type 26).
#ifndef QX_CCURSORINFOEVENT_H
#define QX_CCURSORINFOEVENT_H

#include "events/CEventEntry.h"

// Adds no fields, so its body in the stream is the base record.
class CCursorInfoEvent : public CEventEntry {
public:
    CCursorInfoEvent();
    ~CCursorInfoEvent() override;
};

#endif
