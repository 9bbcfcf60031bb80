/*
 * Sets the storing-stop type and raises the trigger-flag threshold from 5 to 6.
 */
#include "events/CStopEvent.h"

CStopEvent::CStopEvent() { eventType = evStop; }
CStopEvent::~CStopEvent() = default;

int CStopEvent::HasInfoStreamVersion() { return 6; }
