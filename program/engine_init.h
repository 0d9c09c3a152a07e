// Engine initialisation and shutdown: the engine's global state is made in a
// fixed order once the command line has been read, and released at the end
// of the run in roughly the opposite order.
//
// The order matters where one thing holds another: objects go before the
// lists that hold them, the printer before the screen, names after
// everything that holds names, the worker thread after every part that could
// hand it work. Steps whose subsystem does not exist yet are kept in place
// as named steps that have nothing to do, so the order stays visible.
#ifndef KY_PROGRAM_ENGINE_INIT_H
#define KY_PROGRAM_ENGINE_INIT_H

#include <cstdint>

// False when the screen does not open or the mode's start-up fails (the
// reason is then in the result). Nothing made is released on failure.
bool KyEngineInitialize(int p_count, char **p_arguments, char **p_environment);
// Answers the exit code. Tolerates every global being null.
int32_t KyEngineFinalize();

// Initialisation's environment step: every "NAME=value" entry whose name
// begins with an upper-case letter becomes the global "$NAME" holding the
// value; KyNOFILES with a value not beginning with "0" disallows every
// security category.
void KyEngineMakeEnvironmentGlobals(char **p_environment);

#endif
