#include "services/engine_services.h"

uint16_t Kyopensocketcount;

// No script can open a process, load the security library or a plug-in yet.
void KyProcessKillAll() {}
void KySslReset() {}
void KySslFinalize() {}
void KyExternalFinalizeAll() {}
