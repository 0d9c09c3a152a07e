/*
 * Defines engine-wide globals with their start values: zero, null or false except look-and-feel,
 * which is 2.
 */
#include "core/engine_init.h"

char *Kyvideoclipplayer;
char *Kyfiletype;
char *Kystackfiletype;
char *Kyserialcontrolstring;
KyNativeTheme *Kytheme;
uint16_t Kylookandfeel = 2;
bool Kysystemfileselector;
bool Kysystemcolorselector;
bool Kysystemprintselector;
KyPrinter *Kyprinter;
KyPrinter *Kysystemprinter;
int32_t Kyexitcode;
