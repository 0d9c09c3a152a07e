// KyDrawTextFonts: how the drawing context measures and draws text in the
// text layer's fonts (KyFont lives above the graphics layer), a seam the
// program registers (KySeam<KyDrawTextFonts>).
//
// Contract: members are called on the thread that draws; measure answers
// the exact advance width of the run under the transform in user units;
// draw puts the run's baseline origin at (x, y) in the context's fill
// colour; ascent and descent are the font's, 0 for a null font. Unicode
// text is UTF-16 and its length is in bytes.
#ifndef KY_GRAPHICS_DRAW_TEXT_FONTS_H
#define KY_GRAPHICS_DRAW_TEXT_FONTS_H

#include <cstdint>

#include "graphics/affine_transform.h"

struct KyFont;
struct KyGfxContext;

class KyDrawTextFonts {
 public:
  virtual ~KyDrawTextFonts() = default;
  virtual float measure(KyFont *p_font, const char *p_text, uint32_t p_length, bool p_unicode,
                        const KyGfxAffineTransform &p_transform) = 0;
  virtual void draw(KyGfxContext *p_context, float p_x, float p_y, const char *p_text, uint32_t p_length,
                    KyFont *p_font, bool p_unicode) = 0;
  virtual int32_t ascent(KyFont *p_font) = 0;
  virtual int32_t descent(KyFont *p_font) = 0;
};

#endif
