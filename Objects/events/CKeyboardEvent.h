// Keyboard event (type 20).
#ifndef QX_CKEYBOARDEVENT_H
#define QX_CKEYBOARDEVENT_H

#include "events/CEventEntry.h"

// Adds no fields; its text is the base phrase plus any comment.
class CKeyboardEvent : public CEventEntry {
public:
    CKeyboardEvent();
    ~CKeyboardEvent() override;
};

#endif
