#include "graphics/gfx.h"

#include "graphics/gfx_blend_mode.h"
#include "graphics/gfx_text.h"

// The main thread's text state is made on first use, like any other
// thread's: a run that never measures text never starts fontconfig.
void KyGfxInitialize() {
  KyGfxTextCacheInitialize();
  KyGfxBlendModeTableInitialize();
}

void KyGfxFinalize() {
  KyGfxTextThreadFinalize();
  KyGfxTextCacheFinalize();
  KyGfxBlendModeTableFinalize();
}
