// Global state that engine initialisation (program/engine_init.h) makes and
// shutdown releases, read by every layer.
#ifndef KY_CORE_ENGINE_INIT_H
#define KY_CORE_ENGINE_INIT_H

#include <cstdint>

class KyPrinter;
class KyNativeTheme;

// Owned strings of global properties.
extern char *Kyvideoclipplayer;
extern char *Kyfiletype;
extern char *Kystackfiletype;
extern char *Kyserialcontrolstring;
// The native theme, or null when none is loaded; and lookAndFeel.
extern KyNativeTheme *Kytheme;
extern uint16_t Kylookandfeel;
// Whether the system's file, colour and print dialogs are used.
extern bool Kysystemfileselector;
extern bool Kysystemcolorselector;
extern bool Kysystemprintselector;
// The printer (the same object in both at start).
extern KyPrinter *Kyprinter;
extern KyPrinter *Kysystemprinter;
// Set by the quit command; shutdown answers it.
extern int32_t Kyexitcode;

#endif
