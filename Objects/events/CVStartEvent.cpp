/*
 * Sets the video-start type at construction; the inherited reader handles the trigger block.
 */
#include "events/CVStartEvent.h"

CVStartEvent::CVStartEvent() { eventType = evVideoStart; }
CVStartEvent::~CVStartEvent() = default;
