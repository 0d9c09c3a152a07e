// The event sink the program installs: window input reaches the stacks,
// cards and controls of the object model. A window that is no stack's is
// ignored (nothing of the engine shows in it).
#ifndef KY_PLATFORM_WINDOWS_OBJECT_WINDOW_EVENTS_H
#define KY_PLATFORM_WINDOWS_OBJECT_WINDOW_EVENTS_H

#include "platform/windows/window_events.h"

// The one instance, for the program's wiring.
KyWindowEventSink *KyObjectWindowEvents();

#endif
