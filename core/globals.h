// Engine-wide flags that many layers read and that no single subsystem owns.
//
// Main thread only.
#ifndef KY_CORE_GLOBALS_H
#define KY_CORE_GLOBALS_H

// Where the C library keeps the error number of the running thread. Recorded
// whenever a fiber starts (KyErrnoRecordLocation); the system services store
// operating-system error codes through it and KySystemGetErrno reads it back.
// Null until first recorded.
extern int *Kyerrnolocation;

// Set when a value could not grow; stream reads fail while it is set. Each
// event-loop iteration clears it.
extern bool Kynomemory;

void KyErrnoRecordLocation();
// Stores p_code as the engine's error number (recording the location first
// when no fiber has done so yet).
void KyErrnoStore(int p_code);

#endif
