/*
 * Registers and hands out the core's system services through their seam slot.
 */
#include "core/system_services.h"

#include "core/seam.h"

KySystemServices *KySystemServicesGet() { return KySeamSlot<KySystemServices>::instance; }

void KySystemServicesInstall(KySystemServices *p_services) { KySeamRegister<KySystemServices>(p_services); }
