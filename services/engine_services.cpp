#include "services/engine_services.h"

uint16_t Kyopensocketcount;

// No script can load a plug-in yet; processes end in
// services/processes.cpp.
void KyExternalFinalizeAll() {}
