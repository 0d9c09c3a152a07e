// The graphics library's start and end: the per-thread text state, the
// text-width cache and the blend-mode table live from KyGfxInitialize to
// KyGfxFinalize, both called once by the engine, before any drawing and
// after the last.
#ifndef KY_GRAPHICS_GFX_H
#define KY_GRAPHICS_GFX_H

void KyGfxInitialize();
void KyGfxFinalize();

#endif
