/*
 * Sets the type code only; the inherited reader handles the body.
 */
#include "events/CCursorInfoEvent.h"

CCursorInfoEvent::CCursorInfoEvent() { eventType = evCursorInfo; }
CCursorInfoEvent::~CCursorInfoEvent() = default;
