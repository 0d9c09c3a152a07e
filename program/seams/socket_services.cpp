/*
 * Forwards the socket layer's questions to script globals, the socket commands and the build mode.
 * Nothing is cached here, so a changed setting shows at the next call.
 */
#include "program/seams/socket_services.h"

#include "builtins/socket_commands.h"
#include "installer/mode_hooks.h"
#include "script/global_properties.h"

double KyProgramSocketServices::timeoutinterval() { return Kysockettimeoutinterval; }

// Passes on the pointer from the global's get(); no copy is made here.
const char *KyProgramSocketServices::networkinterface() { return Kydefaultnetworkinterface.get(); }

bool KyProgramSocketServices::allowbroadcasts() { return Kyallowdatagrambroadcasts; }

bool KyProgramSocketServices::newparameters(const KyStringSlice *p_texts, uint32_t p_count,
                                            KyParameter *&r_parameters) {
  return KySocketNewParameters(p_texts, p_count, r_parameters);
}

const char *KyProgramSocketServices::certificates() { return Kysslcertificates.get(); }

bool KyProgramSocketServices::canaccesshost(const char *p_host) { return KyModeCanAccessHost(p_host); }
