#include "graphics/gfx.h"

#include "graphics/gfx_blend_mode.h"
#include "graphics/gfx_text.h"

void KyGfxInitialize() {
  KyGfxTextThreadInitialize();
  KyGfxTextCacheInitialize();
  KyGfxBlendModeTableInitialize();
}

void KyGfxFinalize() {
  KyGfxTextThreadFinalize();
  KyGfxTextCacheFinalize();
  KyGfxBlendModeTableFinalize();
}
