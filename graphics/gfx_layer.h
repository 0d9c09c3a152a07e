// Transparency layers: drawing between a begin and its end goes into a
// fresh cleared buffer that is composited into the layer below, at the end,
// with the opacity and blend mode of the state current when it began. A
// layer with effects also renders drop and inner shadows, outer and inner
// glows and a colour overlay from its alpha as it ends. Each begin pairs
// with one end; a begin that needed no layer pairs with an end that only
// counts down.
#ifndef KY_GRAPHICS_GFX_LAYER_H
#define KY_GRAPHICS_GFX_LAYER_H

#include <cstdint>

#include "core/memory.h"

#include "graphics/gfx_blend_mode.h"
#include "graphics/gfx_rectangle.h"

struct KyGfxContext;

enum KyGfxLayerEffectFlags : uint32_t {
  kKyGfxLayerEffectColorOverlay = 0x01,
  kKyGfxLayerEffectInnerGlow = 0x02,
  kKyGfxLayerEffectInnerShadow = 0x04,
  kKyGfxLayerEffectOuterGlow = 0x08,
  kKyGfxLayerEffectDropShadow = 0x10,
};

// Colours are packed ARGB; an effect's alpha is its strength and its colour
// is painted opaque through its mask. Sizes and offsets in user units,
// spreads 0-1.
struct KyGfxLayerEffects {
  uint32_t flags;
  struct {
    uint32_t color;
    KyGfxBlendMode blend_mode;
  } color_overlay;
  struct {
    uint32_t color;
    KyGfxBlendMode blend_mode;
    float size;
    float spread;
    bool source_is_edge;
  } inner_glow;
  struct {
    uint32_t color;
    KyGfxBlendMode blend_mode;
    float size;
    float spread;
    float x_offset;
    float y_offset;
  } inner_shadow;
  struct {
    uint32_t color;
    KyGfxBlendMode blend_mode;
    float size;
    float spread;
  } outer_glow;
  struct {
    uint32_t color;
    KyGfxBlendMode blend_mode;
    float size;
    float spread;
    float x_offset;
    float y_offset;
    bool knockout;
  } drop_shadow;
};

void KyGfxContextBeginLayer(KyGfxContext *p_context, bool p_isolated);
void KyGfxContextBeginLayerWithEffects(KyGfxContext *p_context, const KyGfxRectangle &p_shape,
                                       const KyGfxLayerEffects &p_effects);
void KyGfxContextEndLayer(KyGfxContext *p_context);

// An 8-bit coverage mask with device bounds; rows as long as it is wide.
struct KyGfxAlphaMask {
  KyGfxEdgeRect bounds;
  uint8_t *pixels;  // borrowed; null for a mask without pixels
};
// A mask that owns its pixels.
struct KyGfxOwnedAlphaMask {
  KyGfxEdgeRect bounds = {0, 0, 0, 0};
  KyOwnedBlock<uint8_t[]> pixels;
  KyGfxAlphaMask view() const { return {bounds, pixels.get()}; }
};
// The mask blur of layer effects: dilation by the spread, then three box
// passes each way. False when a buffer cannot be had.
bool KyGfxBlurMask(const KyGfxAlphaMask &p_source, float p_rx, float p_ry, float p_px, float p_py,
                   KyGfxOwnedAlphaMask &r_result);
// The three box radii that a whole-pixel blur radius splits into.
void KyGfxBlurSplitRadius(uint32_t p_radius, uint32_t r_radii[3]);

#endif
