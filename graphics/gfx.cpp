#include "graphics/gfx.h"

void KyGfxInitialize() {}

void KyGfxFinalize() {}
