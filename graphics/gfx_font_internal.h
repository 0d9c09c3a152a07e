// The font registry shared by fonts and platform text: handles to Pango
// font descriptions, under a lock, since text is measured on several
// threads.
#ifndef KY_GRAPHICS_GFX_FONT_INTERNAL_H
#define KY_GRAPHICS_GFX_FONT_INTERNAL_H

#include <pango/pango.h>

#include <cstdint>

// A new handle for the description (the registry takes it); 0 when memory
// runs out.
uint32_t KyGfxFontRegister(PangoFontDescription *p_description);
void KyGfxFontUnregister(uint32_t p_handle);
// A copy of the handle's description (free with
// pango_font_description_free), or null.
PangoFontDescription *KyGfxFontCopyDescription(uint32_t p_handle);
void KyGfxFontRegistryInitialize();
void KyGfxFontRegistryFinalize();

#endif
