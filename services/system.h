// The system layer: what the engine asks of the operating system.
#ifndef KY_SERVICES_SYSTEM_H
#define KY_SERVICES_SYSTEM_H

#include <cstdint>

// The id of this process (part of the random generator's start-up seed).
uint32_t KySystemGetProcessId();

// The engine clock (added for the screen's wait and pending messages):
// seconds since the epoch, advancing steadily. It follows a monotonic clock
// from a wall-clock start, so a change of the system time during the run
// does not make due times jump.
long double KySystemGetTime();

#endif
