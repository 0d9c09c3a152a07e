// What the engine's start, its event loop and its shutdown ask of the system
// layer: its start-up, the environment, the poll timer, and the releases of
// shutdown (processes, the security library, plug-in libraries).
//
// Until the files, processes, sockets, security library and plug-in
// services exist nothing of theirs can be open or loaded, so their
// shutdown steps have nothing to release.
#ifndef KY_SERVICES_ENGINE_SERVICES_H
#define KY_SERVICES_ENGINE_SERVICES_H

#include <cstdint>

// Runs once at the engine start: the user's locale for character types,
// collation and dates (numbers keep "." as the decimal point).
void KySystemInitialize();

// The periodic poll timer of message sending. 0 stops it; without a user
// interface there is none to start.
void KySystemSetPollTimer(double p_seconds);

// The process environment. Answer whether the change was made (names that
// are empty or hold "=" cannot be).
bool KySystemSetEnv(const char *p_name, const char *p_value);
bool KySystemUnsetEnv(const char *p_name);

// Sockets open right now; the event loop keeps running while any is.
extern uint16_t Kyopensocketcount;

// Shutdown releases.
void KyProcessKillAll();
void KySslReset();
void KySslFinalize();
void KyExternalFinalizeAll();

#endif
