#include "events/CKeyboardEvent.h"

// Sets the type code only; the inherited reader handles the body.
CKeyboardEvent::CKeyboardEvent() { eventType = evKeyboard; }
CKeyboardEvent::~CKeyboardEvent() = default;
