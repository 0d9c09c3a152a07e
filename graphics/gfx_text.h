// Platform text: UTF-16 runs measured and drawn through fontconfig, Pango
// and Cairo in the fonts of gfx_font.h. Hinted text is drawn in the fill
// colour with Cairo's grayscale antialiasing; outline text (flag bit 0) is
// measured at a 256-pixel design size and drawn as filled glyph outlines
// with the fill paint. Measuring goes through a process-wide text-width
// cache, keyed on the exact bytes of (text, font handle, size and flags,
// the transform's x and y scale); it has its own lock, so text may be
// measured on several threads at once.
#ifndef KY_GRAPHICS_GFX_TEXT_H
#define KY_GRAPHICS_GFX_TEXT_H

#include <cstdint>

#include "graphics/affine_transform.h"

struct KyGfxContext;

enum : uint32_t { kKyGfxFontOutline = 1 };

struct KyGfxFont {
  uint32_t handle;  // a KyPlatformSystemFont handle
  uint16_t size;    // pixels
  uint16_t fixed_advance;  // for a monospaced face, else 0
  uint32_t flags;
};

void KyGfxTextCacheInitialize();
void KyGfxTextCacheFinalize();
// The calling thread's text state, made on first use on other threads.
void KyGfxTextThreadInitialize();
void KyGfxTextThreadFinalize();

// Width in user units; 0 for an empty or missing text. The context is not
// used (it may be null).
float KyGfxContextMeasurePlatformText(KyGfxContext *p_context, const void *p_text, uint32_t p_length,
                                      const KyGfxFont &p_font, const KyGfxAffineTransform &p_transform);
// The baseline origin at (x, y) in user space.
void KyGfxContextFillPlatformText(KyGfxContext *p_context, const void *p_text, uint32_t p_length, float p_x,
                                  float p_y, const KyGfxFont &p_font);

// A copy of the Pango description of a platform font at the size in
// pixels (0 keeps its own), for laying text out elsewhere (printing); free
// with pango_font_description_free. Null for an unknown handle.
typedef struct _PangoFontDescription PangoFontDescription;
PangoFontDescription *KyGfxFontDescriptionAtSize(uint32_t p_handle, double p_size);

// How many measures went to the text engine, for tests of the cache.
uint64_t KyGfxTextDirectMeasureCount();

#endif
