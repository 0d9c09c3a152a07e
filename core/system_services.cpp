#include "core/system_services.h"

#include "core/install_hook.h"

namespace {
KySystemServices *s_services = nullptr;
}

KySystemServices *KySystemServicesGet() { return s_services; }

void KySystemServicesInstall(KySystemServices *p_services) { KyInstallHook(s_services, p_services); }
