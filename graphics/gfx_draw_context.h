// KyGfxDrawContext: the drawing context over the graphics library. Every
// operation becomes library calls on one KyGfxContext, which the drawing
// context holds a reference to; engine rectangles and points become floats
// with the pixel alignment each primitive needs (lines through pixel
// centres, fills on pixel corners).
//
// A new context starts with opacity 255 and the ink "blendSrcOver", solid
// fills, a hairline with butt caps and bevel joins, no dashes, and black as
// the background of opaque text. When the device transform has a fraction
// in any component, antialiasing is forced on and setantialiased is
// ignored. The context reports no errors: a failed library call leaves the
// library context invalid and later drawing does nothing.
//
// KySnapshotDrawContext draws the same way and tells objects that they are
// being snapshotted into an image.
#ifndef KY_GRAPHICS_GFX_DRAW_CONTEXT_H
#define KY_GRAPHICS_GFX_DRAW_CONTEXT_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "graphics/affine_transform.h"
#include "graphics/draw_context.h"
#include "graphics/gfx_blend_mode.h"
#include "graphics/native_theme.h"

// The blend mode an ink draws with.
KyGfxBlendMode KyInkToBlendMode(uint32_t p_ink);
// The library blend mode of an effect's blend value (bits 0-3).
KyGfxBlendMode KyEffectBlendToBlendMode(uint32_t p_blend);

struct KyGfxLayerEffects;
// The library's effect set for a control's effects record.
void KyBitmapEffectsToLayerEffects(const KyBitmapEffects &p_effects, KyGfxLayerEffects &r_effects);

class KyGfxDrawContext : public KyDrawContext {
 public:
  // Over an existing context, which is retained.
  explicit KyGfxDrawContext(KyGfxContext *p_context);
  // Over a new context with its own pixels, or over the caller's pixels
  // (premultiplied, kept by the caller). The context is invalid when the
  // library could not make it.
  KyGfxDrawContext(uint32_t p_width, uint32_t p_height, bool p_has_alpha);
  KyGfxDrawContext(uint32_t p_width, uint32_t p_height, uint32_t p_stride, void *p_pixels, bool p_has_alpha);
  ~KyGfxDrawContext() override;
  KyGfxDrawContext(const KyGfxDrawContext &) = delete;
  KyGfxDrawContext &operator=(const KyGfxDrawContext &) = delete;

  // The library context (borrowed), null when none could be made.
  KyGfxContext *getgfxcontext() const { return m_context; }

  uint32_t gettype() override { return kKyDrawContextTypeScreen; }
  uint16_t getdepth() override { return 32; }
  const KyColor &getblackcolor() override;
  const KyColor &getwhitecolor() override;
  const KyColor &getgraycolor() override;
  const KyColor &getbackgroundcolor() override;

  void setforecolor(const KyColor &p_color) override;
  void setbackcolor(const KyColor &p_color) override { m_back_color = p_color; }
  void setfillmode(uint32_t p_mode, KyGfxPattern *p_pattern, int16_t p_x, int16_t p_y) override;
  uint32_t getfillmode() override { return m_fill_style; }
  void setstrokestyle(uint16_t p_width, uint32_t p_style, uint32_t p_cap, uint32_t p_join) override;
  KyStrokeStyle getstrokestyle() override;
  void setmiterlimit(float p_limit) override;
  float getmiterlimit() override { return m_miter_limit; }
  void setdashes(uint16_t p_offset, const uint8_t *p_lengths, uint8_t p_count) override;
  void setantialiased(bool p_antialiased) override;
  void setgradient(const KyGradientFill *p_gradient) override;
  void setink(uint32_t p_ink) override;
  uint32_t getink() override { return m_ink; }
  void setopacity(uint8_t p_opacity) override;
  uint8_t getopacity() override { return m_opacity; }

  void setclip(const KyRectangle &p_rect) override;
  void cliprect(const KyRectangle &p_rect) override;
  KyRectangle getclip() override;
  void resetclip() override {}
  void setorigin(int16_t p_x, int16_t p_y) override;
  void clearorigin() override;
  void save() override;
  void restore() override;

  bool begin(bool p_isolated) override;
  bool beginwitheffects(const KyBitmapEffects *p_effects, const KyRectangle &p_rect) override;
  void end() override;
  bool exchangeopaque(bool) override { return true; }

  void fillrect(const KyRectangle &p_rect, bool p_inside = false) override;
  void fillrects(const KyRectangle *p_rects, uint16_t p_count) override;
  void fillpolygon(const KyPoint *p_points, uint16_t p_count) override;
  void drawrect(const KyRectangle &p_rect, bool p_inside) override;
  void drawroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) override;
  void fillroundrect(const KyRectangle &p_rect, uint16_t p_radius, bool p_inside) override;
  void drawarc(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) override;
  void drawsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) override;
  void fillsector(const KyRectangle &p_rect, uint16_t p_start, uint16_t p_angle, bool p_inside) override;
  void drawline(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2) override;
  void drawlines(const KyPoint *p_points, uint16_t p_count, bool p_closed) override;
  void drawsegments(const KySegment *p_segments, uint16_t p_count) override;
  void drawtext(int16_t p_x, int16_t p_y, const char *p_text, uint32_t p_length, KyFont *p_font, bool p_opaque,
                bool p_unicode) override;
  void strokepath(const KyVectorPath &p_path) override;
  void fillpath(const KyVectorPath &p_path, bool p_even_odd) override;
  void drawimage(const KyImageDescriptor &p_image, int16_t p_sx, int16_t p_sy, uint16_t p_sw, uint16_t p_sh,
                 int16_t p_dx, int16_t p_dy) override;

  bool lockgfxcontext(KyGfxContext *&r_context) override;
  void unlockgfxcontext(KyGfxContext *p_context) override;

  void drawpicture(const uint8_t *, uint32_t, bool, const KyRectangle &) override {}
  void addnamedpoint(const char *, const KyPoint &) override {}
  bool drawtheme(uint32_t p_kind, const KyThemeItem &p_item) override {
    return KyNativeThemeRenderPart(m_context, p_kind, p_item);
  }
  void beginreplay() override {}
  uint32_t getreplaystate() override { return 0; }
  void setreplaystate(uint32_t) override {}

 private:
  void setup(KyGfxContext *p_context);
  // Half the line width (0.5 for a hairline) when p_inset, else 0; strokes
  // of a hairline always move in by half a pixel.
  float fillinset(bool p_inside) const;
  float strokeinset(bool p_inside) const;
  void addroundrect(const KyRectangle &p_rect, float p_inset, uint16_t p_radius);
  // False when the library path could not be made: nothing is added then.
  bool addvectorpath(const KyVectorPath &p_path);
  void addarc(const KyRectangle &p_rect, float p_inset, uint16_t p_start, uint16_t p_angle, bool p_sector);
  void drawninepart(const KyImageDescriptor &p_image, float p_ox, float p_oy, float p_xs, float p_ys);
  void drawplain(const KyImageDescriptor &p_image, int16_t p_sx, int16_t p_sy, uint16_t p_sw, uint16_t p_sh,
                 int16_t p_dx, int16_t p_dy, float p_xs, float p_ys);

  KyGfxContext *m_context = nullptr;
  KyColor m_back_color{};
  uint8_t m_ink = 29;  // "blendSrcOver"
  uint8_t m_opacity = 255;
  int32_t m_pattern_x = 0;
  int32_t m_pattern_y = 0;
  KyGfxPattern *m_pattern = nullptr;
  int16_t m_fill_style = 0;
  uint16_t m_line_width = 0;
  uint16_t m_line_style = 0;
  uint16_t m_cap_style = 1;
  uint16_t m_join_style = 2;
  double m_miter_limit = 0;
  float m_dash_phase = 0;
  std::unique_ptr<float[]> m_dash_lengths;
  uint32_t m_dash_count = 0;
  bool m_forced_antialias = false;
};

class KySnapshotDrawContext : public KyGfxDrawContext {
 public:
  using KyGfxDrawContext::KyGfxDrawContext;
  uint32_t gettype() override { return kKyDrawContextTypeSnapshot; }
};

#endif
