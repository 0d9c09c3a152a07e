// The engine start: brings up what everything needs before any object exists,
// reads the command-line options, makes the script arguments ($0, $1 ... and
// $#), then runs engine initialisation. It runs once, on the start-up fiber.
//
// Options are recognised only when an argument equals the option text
// exactly, in the same case; an option with a value consumes the next
// argument. Every other non-empty argument becomes a script argument.
#ifndef KY_CORE_ENGINE_START_H
#define KY_CORE_ENGINE_START_H

#include <cstdint>

#include "core/string_slice.h"

// The program path with forward slashes (argument 0; not owned).
extern const char *Kyenginepath;
extern KyStringSlice Kytruestring;
extern KyStringSlice Kyfalsestring;
// Option settings. The display name, the visual id and the -x, -s and +s
// switches are recorded and read by nothing: the options exist so that they
// are consumed and do not become script arguments.
extern const char *Kydisplayname;
extern bool Kynofiles;
// The security categories disallowed, one bit each; bits are only ever
// added while the program runs.
extern uint32_t Kysecuritymask;
extern bool Kymmap;
extern bool Kyscreennopixmaps;
extern bool Kyxft;
extern bool Kysharedoff;
extern bool Kysharedon;
extern bool Kynoui;
extern uint32_t Kyvisualid;
// The $N globals made so far, $0 included.
extern uint16_t Kyscriptargumentcount;
// Every script argument in order, entry 0 the program path (the array is
// owned, the strings are not).
extern const char **Kystartupstacks;
extern int16_t Kystartupstackcount;

// Every security category disallowed.
constexpr uint32_t kKySecurityMaskAll = 1023;

// False when the program must stop.
bool KyEngineStart(int p_count, char **p_arguments, char **p_environment);
// Steps of the start, for the unit that tests them: the program path, the
// options and the script arguments, then $#. False (with the message on
// standard error) for a bad option value.
bool KyEngineStartReadArguments(int p_count, char **p_arguments);
// Makes the next $N global holding the text and appends the text (not a
// copy) to Kystartupstacks.
void KyScriptArgumentAdd(const char *p_text);

#endif
