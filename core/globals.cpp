/*
 * Holds error state shared across the engine.
 */
#include "core/globals.h"

#include <cerrno>

int *Kyerrnolocation = nullptr;
bool Kynomemory = false;

// errno is per thread, so this records the calling thread's.
void KyErrnoRecordLocation() { Kyerrnolocation = &errno; }

void KyErrnoStore(int p_code) {
  if (Kyerrnolocation == nullptr) KyErrnoRecordLocation();
  *Kyerrnolocation = p_code;
}
