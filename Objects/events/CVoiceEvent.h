// Voice event (type 22): voice data that the reader skips.
#ifndef QX_CVOICEEVENT_H
#define QX_CVOICEEVENT_H

#include "events/CEventEntry.h"

class CVoiceEvent : public CEventEntry {
public:
    CVoiceEvent();
    ~CVoiceEvent() override;

    void ReadFromStream(CStream* stream) override;
};

#endif
