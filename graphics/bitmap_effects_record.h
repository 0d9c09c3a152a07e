// KyBitmapEffects: the record of a control's layer effects (drop shadow,
// inner shadow, outer glow, inner glow, colour overlay) as plain data, so
// the drawing context can turn it into the graphics library's effect set.
// The object model owns, reads, writes and saves it (objects/bitmap_effects.h).
#ifndef KY_GRAPHICS_BITMAP_EFFECTS_RECORD_H
#define KY_GRAPHICS_BITMAP_EFFECTS_RECORD_H

#include <cstdint>

// Effect kinds (the property code minus the drop shadow's); the record's
// presence bit of kind k is 1 << k.
enum KyBitmapEffectType : uint32_t {
  kKyBitmapEffectTypeDropShadow = 0,
  kKyBitmapEffectTypeInnerShadow = 1,
  kKyBitmapEffectTypeOuterGlow = 2,
  kKyBitmapEffectTypeInnerGlow = 3,
  kKyBitmapEffectTypeColorOverlay = 4,
  kKyBitmapEffectTypeCount = 5,
};

enum : uint32_t {
  kKyBitmapEffectPresentDropShadow = 0x01,
  kKyBitmapEffectPresentInnerShadow = 0x02,
  kKyBitmapEffectPresentOuterGlow = 0x04,
  kKyBitmapEffectPresentInnerGlow = 0x08,
  kKyBitmapEffectPresentColorOverlay = 0x10,
  kKyBitmapEffectPresentAll = 0x1F,
};

// One effect slot, meaningful only while its presence bit is set.
//   colour      bits 0-23 0xRRGGBB, bits 24-31 the opacity
//   parameters  bits 0-3 blend, 4-6 filter, 7-14 size, 15-22 spread; shadows
//               23-31 the angle (0-359); glows 23-30 the range, 31 the source
//   distance    bits 0-14 (0-32767)
//   flags       bit 0 knockout
struct KyBitmapEffect {
  uint32_t colour;
  uint32_t parameters;
  uint32_t distance;
  uint32_t flags;
};

struct KyBitmapEffects {
  uint32_t present;
  KyBitmapEffect effects[kKyBitmapEffectTypeCount];
};

#endif
