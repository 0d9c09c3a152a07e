// KyGfxBlendMode: how drawn pixels combine with the destination, 0-53
// (table below in gfx_blend_mode.cpp). The library turns a mode into a
// transfer mode through a table built by KyGfxInitialize: either one of
// Cairo's operators, or the library's own ink transfer mode, which runs one
// of Kyblendcombiners per pixel. Modes without an entry (11, 24-27, any
// value outside 0-53) draw as source over.
//
// Cairo's clear, in, out, dest-in and dest-atop operators change pixels
// outside the drawn shape; the kit the modes were made for changes only the
// pixels a shape covers, so those five modes go through the ink transfer
// mode with their Porter-Duff combiners.
#ifndef KY_GRAPHICS_GFX_BLEND_MODE_H
#define KY_GRAPHICS_GFX_BLEND_MODE_H

#include <cstdint>

using KyGfxBlendMode = int32_t;

constexpr KyGfxBlendMode kKyGfxBlendModeClear = 0;
constexpr KyGfxBlendMode kKyGfxBlendModeSourceOver = 2;
constexpr KyGfxBlendMode kKyGfxBlendModeMultiply = 13;
constexpr KyGfxBlendMode kKyGfxBlendModeSoftLight = 20;
constexpr KyGfxBlendMode kKyGfxBlendModeHardLight = 21;
constexpr KyGfxBlendMode kKyGfxBlendModeCount = 54;

// The library's own transfer mode: a combiner applied per pixel, the result
// mixed with the destination by the coverage of partly covered pixels.
class KyGfxInkXfermode {
 public:
  explicit KyGfxInkXfermode(KyGfxBlendMode p_mode);
  uint32_t combinerindex() const { return m_combiner; }
  // False when the combiner is not built (the separable entries).
  bool isusable() const;
  uint32_t apply(uint32_t p_source, uint32_t p_destination) const;
  // One row: destination pixels combined with source pixels under an 8-bit
  // coverage row; zero coverage leaves a pixel alone.
  void applyspan(uint32_t *x_destination, const uint32_t *p_source, const uint8_t *p_coverage,
                 uint32_t p_count) const;

 private:
  uint32_t m_combiner;
};

// The combiner index of a blend mode, as the ink transfer mode maps it.
uint32_t KyGfxInkXfermodeCombinerForMode(KyGfxBlendMode p_mode);

struct KyGfxXfermode {
  bool is_ink;
  int32_t cairo_operator;      // when not an ink
  const KyGfxInkXfermode *ink;  // when an ink
};

void KyGfxBlendModeTableInitialize();
void KyGfxBlendModeTableFinalize();
// The mode's entry, or null: then the paint keeps source over.
const KyGfxXfermode *KyGfxBlendModeToXfermode(KyGfxBlendMode p_mode);

#endif
