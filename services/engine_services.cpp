#include "services/engine_services.h"

uint16_t Kyopensocketcount;

// No script can open a process or load a plug-in yet.
void KyProcessKillAll() {}
void KyExternalFinalizeAll() {}
