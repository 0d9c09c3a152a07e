#include "services/engine_services.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/host/charclass.h"

uint16_t Kyopensocketcount;

void KySystemInitialize() {
  // Numbers are read and written with "." whatever the user's locale, so
  // the numeric category stays "C".
  setlocale(LC_ALL, "");
  setlocale(LC_NUMERIC, "C");
  // The no-break space is no blank to scripts.
  KyCharClassSetSpace(0xA0, false);
}

void KySystemSetPollTimer(double) {}

static bool IsEnvironmentName(const char *p_name) {
  return p_name != nullptr && *p_name != '\0' && strchr(p_name, '=') == nullptr;
}

bool KySystemSetEnv(const char *p_name, const char *p_value) {
  if (!IsEnvironmentName(p_name)) return false;
  return setenv(p_name, p_value != nullptr ? p_value : "", 1) == 0;
}

bool KySystemUnsetEnv(const char *p_name) {
  if (!IsEnvironmentName(p_name)) return false;
  return unsetenv(p_name) == 0;
}

// No script can open a process, load the security library or a plug-in yet.
void KyProcessKillAll() {}
void KySslReset() {}
void KySslFinalize() {}
void KyExternalFinalizeAll() {}
