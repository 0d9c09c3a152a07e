#include "graphics/gfx.h"

#include "graphics/gfx_blend_mode.h"

void KyGfxInitialize() { KyGfxBlendModeTableInitialize(); }

void KyGfxFinalize() { KyGfxBlendModeTableFinalize(); }
