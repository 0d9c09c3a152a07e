/*
 * Defines the globals that start-up options are stored in; Kymmap and Kyxft start true, the other
 * switches false.
 */
#include "core/engine_start.h"

const char *Kyenginepath;
KyStringSlice Kytruestring;
KyStringSlice Kyfalsestring;
const char *Kydisplayname;
bool Kynofiles;
uint32_t Kysecuritymask;
bool Kymmap = true;
bool Kyscreennopixmaps;
bool Kyxft = true;
bool Kysharedoff;
bool Kysharedon;
bool Kynoui;
uint32_t Kyvisualid;
uint16_t Kyscriptargumentcount;
const char **Kystartupstacks;
int16_t Kystartupstackcount;
