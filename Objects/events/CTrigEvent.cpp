/*
 * Sets the trigger type at construction; the inherited reader parses the record.
 */
#include "events/CTrigEvent.h"

CTrigEvent::CTrigEvent() { eventType = evTrigger; }
CTrigEvent::~CTrigEvent() = default;
