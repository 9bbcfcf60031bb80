/*
 * Sets the storing-start type at construction; reading is inherited from CTrigInfoEvent.
 */
#include "events/CStartEvent.h"

CStartEvent::CStartEvent() { eventType = evStart; }
CStartEvent::~CStartEvent() = default;
