// What the engine start (program/engine_start.h) reads from the command
// line and the program path, for every layer to read.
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

#endif
