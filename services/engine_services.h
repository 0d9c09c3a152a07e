// What the engine's start, its event loop and its shutdown ask of the system
// services: the system layer (services/system.h), the count of open sockets,
// and the releases of shutdown (processes, the security library, plug-in
// libraries).
//
// Until the processes, sockets and plug-in services exist nothing of theirs
// can be open or loaded, so their shutdown steps have nothing to release;
// the security library's reset and release are in services/ciphers.h.
#ifndef KY_SERVICES_ENGINE_SERVICES_H
#define KY_SERVICES_ENGINE_SERVICES_H

#include <cstdint>

#include "services/ciphers.h"
#include "services/system.h"

// Sockets open right now; the event loop keeps running while any is.
extern uint16_t Kyopensocketcount;

// Shutdown releases.
void KyProcessKillAll();

#endif
