#include "services/engine_services.h"

uint16_t Kyopensocketcount;

// Processes end in services/processes.cpp; plug-ins in objects/externals.cpp.
