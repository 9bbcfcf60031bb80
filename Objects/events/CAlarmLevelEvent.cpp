/*
 * Replaces the type code set by the CAlarmEvent constructor; reading is inherited unchanged.
 */
#include "events/CAlarmLevelEvent.h"

CAlarmLevelEvent::CAlarmLevelEvent() { eventType = evAlarmLevel; }
CAlarmLevelEvent::~CAlarmLevelEvent() = default;
