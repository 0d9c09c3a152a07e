// KyGfxLegacyGradientShader: the runtime's own gradients ("linear",
// "radial", "conical", "diamond", "spiral", "xy", "sqrtxy") with their
// repeat, mirror and wrap rules, computed pixel by pixel in fixed point
// where 65535 stands for 1: u is 65535 at the gradient's primary point and v
// at its secondary point, both 0 at its origin. Filter 0 samples each pixel
// at its centre; filters 1-3 average 2 x 2 samples at the quarter points.
//
// A shader is made for each paint; its set-up maps the gradient once by the
// device matrix and keeps the combined transform itself (the gradient record
// is left as it was, so one record serves any number of paints).
#ifndef KY_GRAPHICS_GFX_GRADIENT_SHADER_H
#define KY_GRAPHICS_GFX_GRADIENT_SHADER_H

#include <cstdint>
#include <memory>

#include "graphics/affine_transform.h"
#include "graphics/gfx_rectangle.h"

struct KyGfxGradient;
typedef struct _cairo_surface cairo_surface_t;

struct KyGfxGradientStop {
  int32_t offset;  // 0-65535
  uint32_t color;  // packed, non-premultiplied
  uint32_t color_again;
  uint32_t scale;  // to the next stop
};

class KyGfxLegacyGradientShader {
 public:
  // Holds one reference on the gradient; the bounds are the clip in user
  // space.
  KyGfxLegacyGradientShader(KyGfxGradient *p_gradient, const KyGfxRectangle &p_bounds);
  ~KyGfxLegacyGradientShader();
  KyGfxLegacyGradientShader(const KyGfxLegacyGradientShader &) = delete;
  KyGfxLegacyGradientShader &operator=(const KyGfxLegacyGradientShader &) = delete;

  // False for a filter outside 0-3 or when memory runs out: the paint then
  // draws nothing.
  bool setup(const KyGfxAffineTransform &p_matrix);
  // Count premultiplied pixels of device row y from column x.
  void shadespan(int32_t p_x, int32_t p_y, uint32_t *r_pixels, uint32_t p_count);

  // The raw parameter of a kind at (u, v), and the colour of a final t; for
  // tests of the arithmetic.
  static int32_t parameter(uint32_t p_kind, int32_t p_u, int32_t p_v, bool p_wrap);
  static int32_t repeat(int32_t p_t, int32_t p_repeats, bool p_mirror, bool p_wrap);

 private:
  struct Span;
  uint32_t colorat(int32_t p_t, uint32_t &x_segment) const;
  void paintnormal(int32_t p_x, uint32_t *r_pixels, uint32_t p_count);
  void paintgood(int32_t p_x, uint32_t *r_pixels, uint32_t p_count);
  int32_t finalt(int32_t p_u, int32_t p_v) const;

  KyGfxGradient *m_gradient;
  KyGfxRectangle m_bounds;
  int32_t m_row = 0;
  std::unique_ptr<Span> m_span;
};

enum KyGfxGradientRender {
  kKyGfxGradientRenderDone,
  kKyGfxGradientRenderRefused,   // the set-up refused: draw nothing
  kKyGfxGradientRenderNoMemory,
};

// The gradient's premultiplied pixels over a device rectangle, at a
// strength (the paint colour's alpha), as a new ARGB surface.
KyGfxGradientRender KyGfxGradientRenderArea(KyGfxGradient *p_gradient, const KyGfxRectangle &p_bounds,
                                            const KyGfxAffineTransform &p_matrix, const KyGfxEdgeRect &p_area,
                                            uint32_t p_strength, cairo_surface_t *&r_surface);

#endif
