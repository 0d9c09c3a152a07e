#include "text/fonts.h"

// Font records and the table arrive with fields and styled text; until then
// both lists are empty from start to end.
void KyFontInitialize() {}
void KyFontTableInitialize() {}
void KyFontTableFinalize() {}
void KyFontFinalize() {}
