// The graphics library's start and end. Contexts, paths and images come with
// the library itself; until then there is no state to make or free.
#ifndef KY_GRAPHICS_GFX_H
#define KY_GRAPHICS_GFX_H

void KyGfxInitialize();
void KyGfxFinalize();

#endif
