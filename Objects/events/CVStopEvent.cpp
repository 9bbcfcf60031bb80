/*
 * Sets the video-stop type; deriving from CEventEntry directly means no trigger flag is read.
 */
#include "events/CVStopEvent.h"

CVStopEvent::CVStopEvent() { eventType = evVideoStop; }
CVStopEvent::~CVStopEvent() = default;
