// The drawing pipeline. A shape (a filled or stroked path, glyphs, an
// image's rectangle or mask) is drawn through a paint in one of two ways:
// straight through Cairo with the paint as source and the blend mode's
// operator, or, when Cairo cannot give the result (the ink transfer modes,
// the stipple, a shader at partial strength), by first taking the shape's
// coverage as an 8-bit mask inside the clip and then compositing with that
// mask: Cairo's masked operator, or the ink transfer mode's combiner run by
// our own code on the layer's pixels.
#include <cmath>

#include "core/memory.h"
#include "graphics/gfx_context_internal.h"
#include "graphics/gfx_gradient_shader.h"
#include "graphics/gfx_path_internal.h"

namespace {

// The pixels drawing reaches now: the layer's, or an open group's.
struct Target {
  int32_t origin_x;  // the device position of the first pixel
  int32_t origin_y;
  // The pointer is borrowed from the cairo surface, so it must not outlive the drawing call that
  // asked for it.
  uint32_t *pixels;
  int32_t stride;  // in pixels
  int32_t width;
  int32_t height;
  // Set for an RGB24 surface, whose top byte cairo leaves without meaning; CombineInk must supply
  // an alpha of its own there.
  bool opaque;
};

// Asks for the group target rather than the context's own surface, so that inside a pushed group
// the group's pixels are found. Returns false for surfaces that are not images or have another
// format than ARGB32 or RGB24; r_target may be partly filled by then.
bool TargetOf(cairo_t *p_cr, Target &r_target) {
  cairo_surface_t *t_surface = cairo_get_group_target(p_cr);
  if (cairo_surface_get_type(t_surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  double t_dx, t_dy;
  cairo_surface_get_device_offset(t_surface, &t_dx, &t_dy);
  // A group surface carries a negative device offset when it starts away from the device origin.
  // With an offset of -40 its first pixel lies at device x 40.
  r_target.origin_x = static_cast<int32_t>(-t_dx);
  r_target.origin_y = static_cast<int32_t>(-t_dy);
  cairo_format_t t_format = cairo_image_surface_get_format(t_surface);
  if (t_format != CAIRO_FORMAT_ARGB32 && t_format != CAIRO_FORMAT_RGB24) return false;
  // Cairo may still hold drawing back; the flush brings the pixels up to date before they are read
  // and written directly.
  cairo_surface_flush(t_surface);
  r_target.pixels = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(t_surface));
  r_target.stride = cairo_image_surface_get_stride(t_surface) / 4;
  r_target.width = cairo_image_surface_get_width(t_surface);
  r_target.height = cairo_image_surface_get_height(t_surface);
  r_target.opaque = t_format == CAIRO_FORMAT_RGB24;
  return true;
}

// The packed colour is not premultiplied, which is the form cairo expects here, so the channels
// are divided by 255 without regard to alpha.
void SetColorSource(cairo_t *p_cr, uint32_t p_color) {
  cairo_set_source_rgba(p_cr, ((p_color >> 16) & 0xFF) / 255.0, ((p_color >> 8) & 0xFF) / 255.0,
                        (p_color & 0xFF) / 255.0, (p_color >> 24) / 255.0);
}

// Pattern filtering applies only when the pattern is scaled, skewed or
// turned on its way to the device.
cairo_filter_t PatternFilter(const cairo_matrix_t &p_user_to_device, const KyGfxPattern *p_pattern) {
  KyGfxAffineTransform t_total =
      KyGfxAffineTransformConcat(KyGfxTransformFromCairo(p_user_to_device), p_pattern->transform);
  // What counts is the combined matrix: a pattern scaled by 0.5 under a context scaled by 2 comes
  // out at 1 and is sampled with the nearest filter. The comparison is exact, so the slightest
  // other scale uses the pattern's own filter.
  bool t_translates = t_total.a == 1 && t_total.b == 0 && t_total.c == 0 && t_total.d == 1;
  return t_translates ? CAIRO_FILTER_NEAREST : KyGfxFilterToCairo(p_pattern->filter);
}

// Sets the paint's source on a cairo context whose user space is the
// drawing's; the gradient's pixels lie at device position (left, top).
bool SetSource(cairo_t *p_cr, const cairo_matrix_t &p_user_to_device, const KyGfxPaint &p_paint,
               cairo_surface_t *p_gradient, const KyGfxEdgeRect &p_area) {
  cairo_pattern_t *t_pattern = nullptr;
  // A rendered gradient goes first, then a pattern, then a ready cairo source, then the plain
  // colour. Strength is not applied here except for the plain colour's alpha, so callers must
  // handle it for patterns and sources.
  if (p_gradient != nullptr) {
    t_pattern = cairo_pattern_create_for_surface(p_gradient);
    cairo_matrix_t t_m = p_user_to_device;
    // A cairo pattern matrix leads from user space to the pattern's pixels. This one goes to
    // device space and then takes off the area's corner: with left 100 and top 40, device point
    // (120, 50) reads gradient pixel (20, 10).
    t_m.x0 -= p_area.left;
    t_m.y0 -= p_area.top;
    cairo_pattern_set_matrix(t_pattern, &t_m);
    cairo_pattern_set_filter(t_pattern, CAIRO_FILTER_NEAREST);
  } else if (p_paint.pattern != nullptr) {
    t_pattern = cairo_pattern_create_for_surface(p_paint.pattern->image->surface);
    // The pattern's transform leads from pattern to user space, the opposite of what cairo wants,
    // so it is inverted. A transform that has no inverse, such as a scale of 0, gives no source
    // and returns false.
    cairo_matrix_t t_m = KyGfxTransformToCairo(p_paint.pattern->transform);
    if (cairo_matrix_invert(&t_m) != CAIRO_STATUS_SUCCESS) {
      cairo_pattern_destroy(t_pattern);
      return false;
    }
    cairo_pattern_set_matrix(t_pattern, &t_m);
    cairo_pattern_set_extend(t_pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(t_pattern, PatternFilter(p_user_to_device, p_paint.pattern));
  } else if (p_paint.source != nullptr) {
    cairo_set_source(p_cr, p_paint.source);
    return true;
  } else {
    SetColorSource(p_cr, p_paint.color);
    return true;
  }
  // A pattern in an error state would put the whole context into error if it were set, so its
  // status is checked first.
  bool t_ok = cairo_pattern_status(t_pattern) == CAIRO_STATUS_SUCCESS;
  if (t_ok) cairo_set_source(p_cr, t_pattern);
  // The context holds its own reference once the source is set; this gives up the one from
  // creation.
  cairo_pattern_destroy(t_pattern);
  return t_ok;
}

// The strength a shader source is drawn at (the colour's alpha for
// gradients and patterns, the paint's for images); colours carry their own.
uint32_t ShaderStrength(const KyGfxPaint &p_paint) {
  // The result is 0 to 255, and 255 means that no further scaling is due. Plain colours get 255
  // because SetColorSource and SourcePixels already use their alpha; scaling again would apply it
  // twice.
  if (p_paint.source != nullptr) return p_paint.source_alpha;
  if (p_paint.pattern != nullptr || p_paint.gradient != nullptr) return p_paint.color >> 24;
  return 255;
}

// Keeps a one-pixel checkerboard of the mask, aligned to device pixels.
void Stipple(uint8_t *p_mask, int32_t p_stride, int32_t p_width, int32_t p_height, int32_t p_x, int32_t p_y) {
  for (int32_t y = 0; y < p_height; y++) {
    uint8_t *t_row = p_mask + size_t(y) * p_stride;
    // Clears the pixels whose device x + y is odd. For a mask at (3, 0), row 0 starts clearing at
    // x = 0, which is device x 3, and keeps device x 4. Because the parity comes from device
    // positions, neighbouring shapes share one unbroken checkerboard.
    for (int32_t x = ((p_x + p_y + y) & 1) ? 0 : 1; x < p_width; x += 2) t_row[x] = 0;
  }
}

// Multiplies coverage by an alpha of 0 to 255 in place; coverage 200 at alpha 128 becomes about
// 100. The caller must mark the surface dirty afterwards.
void ScaleMask(uint8_t *p_mask, int32_t p_stride, int32_t p_width, int32_t p_height, uint32_t p_alpha) {
  for (int32_t y = 0; y < p_height; y++) {
    uint8_t *t_row = p_mask + size_t(y) * p_stride;
    for (int32_t x = 0; x < p_width; x++) t_row[x] = static_cast<uint8_t>(KyGfxDiv255(t_row[x] * p_alpha));
  }
}

// The paint's premultiplied pixels over a device rectangle, for the ink
// transfer mode.
cairo_surface_t *SourcePixels(const cairo_matrix_t &p_user_to_device, const KyGfxPaint &p_paint,
                              cairo_surface_t *p_gradient, const KyGfxEdgeRect &p_area, const KyGfxEdgeRect &p_rect) {
  // Builds an ARGB32 surface of exactly p_rect's size, whose pixel (0, 0) is the device position
  // (left, top). The caller owns the result; null means that the surface or the source could not
  // be made.
  int32_t t_width = p_rect.right - p_rect.left, t_height = p_rect.bottom - p_rect.top;
  cairo_surface_t *t_surface = KyGfxSurfaceCreate(CAIRO_FORMAT_ARGB32, t_width, t_height);
  if (t_surface == nullptr) return nullptr;
  uint32_t *t_pixels = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(t_surface));
  int32_t t_stride = cairo_image_surface_get_stride(t_surface) / 4;
  bool t_shader = p_gradient != nullptr || p_paint.pattern != nullptr || p_paint.source != nullptr;
  // A plain colour needs no cairo context: one premultiplied value, with the colour's alpha in it,
  // fills the buffer.
  if (!t_shader) {
    uint32_t t_color = KyGfxPremultiplyPixel(p_paint.color);
    for (int32_t y = 0; y < t_height; y++)
      for (int32_t x = 0; x < t_width; x++) t_pixels[size_t(y) * t_stride + x] = t_color;
    cairo_surface_mark_dirty(t_surface);
    return t_surface;
  }
  KyMemoryClear(t_pixels, size_t(t_stride) * 4 * size_t(t_height));
  cairo_surface_mark_dirty(t_surface);
  cairo_t *t_cr = cairo_create(t_surface);
  // The translation comes before the user matrix so that it counts in device pixels. SetSource
  // still gets the untranslated matrix, because its gradient pattern is placed by true device
  // position.
  cairo_translate(t_cr, -p_rect.left, -p_rect.top);
  cairo_transform(t_cr, &p_user_to_device);
  bool t_ok = SetSource(t_cr, p_user_to_device, p_paint, p_gradient, p_area);
  if (t_ok) {
    // The pixels must hold the paint itself, alpha included, so the source replaces the buffer's
    // contents rather than blending with them.
    cairo_set_operator(t_cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(t_cr);
    t_ok = cairo_status(t_cr) == CAIRO_STATUS_SUCCESS;
  }
  cairo_destroy(t_cr);
  if (!t_ok) {
    cairo_surface_destroy(t_surface);
    return nullptr;
  }
  cairo_surface_flush(t_surface);
  // The gradient's pixels already carry the strength.
  uint32_t t_strength = p_gradient != nullptr ? 255 : ShaderStrength(p_paint);
  // A pattern or image source is still at full strength here, so its alpha is worked into the
  // pixels. The mask is left alone in this route, which keeps coverage and strength from being
  // applied twice.
  if (t_strength < 255) {
    for (int32_t y = 0; y < t_height; y++)
      for (int32_t x = 0; x < t_width; x++) {
        uint32_t &t_pixel = t_pixels[size_t(y) * t_stride + x];
        t_pixel = KyGfxPixelScale(t_pixel, t_strength);
      }
    cairo_surface_mark_dirty(t_surface);
  }
  return t_surface;
}

// Runs the ink transfer mode over the mask's pixels of the target.
bool CombineInk(cairo_t *p_cr, const KyGfxInkXfermode &p_ink, cairo_surface_t *p_mask, int32_t p_mask_x,
                int32_t p_mask_y, cairo_surface_t *p_source) {
  // The source must be ARGB32, as large as the mask and at the same device position, since both
  // are read with the same x and y. Returns false when the target's pixels cannot be reached.
  Target t_target;
  if (!TargetOf(p_cr, t_target)) return false;
  const uint8_t *t_mask = cairo_image_surface_get_data(p_mask);
  int32_t t_mask_stride = cairo_image_surface_get_stride(p_mask);
  int32_t t_width = cairo_image_surface_get_width(p_mask), t_height = cairo_image_surface_get_height(p_mask);
  const uint32_t *t_source = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(p_source));
  int32_t t_source_stride = cairo_image_surface_get_stride(p_source) / 4;
  // Holds one run of pixels for opaque targets; its size matches the step of 256 in the loop
  // below.
  uint32_t t_row[256];
  // From here on the mask's position counts from the target's first pixel: a mask at device x 50
  // on a target starting at 40 lies at 10.
  p_mask_x -= t_target.origin_x;
  p_mask_y -= t_target.origin_y;
  for (int32_t y = 0; y < t_height; y++) {
    int32_t t_dy = p_mask_y + y;
    if (t_dy < 0 || t_dy >= t_target.height) continue;
    // Cuts the row to the target, in mask coordinates. A mask at -5 starts at x 5; one 100 wide at
    // 200 on a target 250 wide ends at x 50. When the mask lies wholly to one side, the end is not
    // past the start and the loop does not run.
    int32_t t_x0 = p_mask_x < 0 ? -p_mask_x : 0;
    int32_t t_x1 = p_mask_x + t_width > t_target.width ? t_target.width - p_mask_x : t_width;
    for (int32_t x = t_x0; x < t_x1; x += 256) {
      uint32_t t_count = static_cast<uint32_t>(t_x1 - x < 256 ? t_x1 - x : 256);
      uint32_t *t_dest = t_target.pixels + size_t(t_dy) * t_target.stride + (p_mask_x + x);
      const uint8_t *t_coverage = t_mask + size_t(y) * t_mask_stride + x;
      const uint32_t *t_src = t_source + size_t(y) * t_source_stride + x;
      if (t_target.opaque) {
        // The combiner works on pixels with alpha, so it gets a copy with alpha set to 255, and
        // the result is stored as opaque again whatever alpha it computed.
        for (uint32_t i = 0; i < t_count; i++) t_row[i] = t_dest[i] | 0xFF000000u;
        p_ink.applyspan(t_row, t_src, t_coverage, t_count);
        for (uint32_t i = 0; i < t_count; i++) t_dest[i] = t_row[i] | 0xFF000000u;
      } else {
        p_ink.applyspan(t_dest, t_src, t_coverage, t_count);
      }
    }
  }
  // The pixels were changed behind cairo's back, so it has to be told before it uses the surface
  // again.
  cairo_surface_mark_dirty(cairo_get_group_target(p_cr));
  return true;
}

// Draws the shape in opaque black into an alpha-only group, edits that mask for stipple and
// strength, and then composites the paint through it. p_area is in device pixels and must be where
// p_gradient's pixels start. The context's state is restored, but its current path is lost.
bool DrawMasked(cairo_t *p_cr, const KyGfxPaint &p_paint, const KyGfxShape &p_shape, const KyGfxInkXfermode *p_ink,
                cairo_operator_t p_operator, cairo_surface_t *p_gradient, const KyGfxEdgeRect &p_area) {
  cairo_matrix_t t_user;
  cairo_get_matrix(p_cr, &t_user);
  cairo_save(p_cr);
  // p_area is in device pixels, so the clip rectangle is laid down without the user matrix.
  // Clearing the path first keeps leftover segments out of the clip, which also keeps the group
  // down to the area's size.
  cairo_identity_matrix(p_cr);
  cairo_new_path(p_cr);
  cairo_rectangle(p_cr, p_area.left, p_area.top, p_area.right - p_area.left, p_area.bottom - p_area.top);
  cairo_clip(p_cr);
  cairo_set_matrix(p_cr, &t_user);
  // The clip stays in force inside the group, so the mask holds the shape's coverage cut by the
  // clip. The ink route depends on this, as it writes pixels without going through cairo. Popping
  // the group also undoes the source and operator set for it.
  cairo_push_group_with_content(p_cr, CAIRO_CONTENT_ALPHA);
  cairo_set_source_rgba(p_cr, 0, 0, 0, 1);
  cairo_set_operator(p_cr, CAIRO_OPERATOR_OVER);
  p_shape.draw(p_cr);
  cairo_pattern_t *t_mask_pattern = cairo_pop_group(p_cr);
  cairo_surface_t *t_mask = nullptr;
  // The mask's bytes are edited directly below, which requires an image surface with one byte per
  // pixel; anything else is a failure.
  bool t_ok = cairo_pattern_get_surface(t_mask_pattern, &t_mask) == CAIRO_STATUS_SUCCESS &&
              cairo_surface_get_type(t_mask) == CAIRO_SURFACE_TYPE_IMAGE &&
              cairo_image_surface_get_format(t_mask) == CAIRO_FORMAT_A8;
  if (t_ok) {
    cairo_surface_flush(t_mask);
    double t_dx, t_dy;
    cairo_surface_get_device_offset(t_mask, &t_dx, &t_dy);
    int32_t t_x = static_cast<int32_t>(-t_dx), t_y = static_cast<int32_t>(-t_dy);
    uint8_t *t_bytes = cairo_image_surface_get_data(t_mask);
    int32_t t_stride = cairo_image_surface_get_stride(t_mask);
    int32_t t_width = cairo_image_surface_get_width(t_mask), t_height = cairo_image_surface_get_height(t_mask);
    // The mask's device position is passed along because the group may start anywhere on the
    // device.
    if (p_paint.stipple) Stipple(t_bytes, t_stride, t_width, t_height, t_x, t_y);
    if (p_ink == nullptr) {
      uint32_t t_strength = p_gradient != nullptr ? 255 : ShaderStrength(p_paint);
      // Cairo's mask call takes no separate alpha, so the strength is folded into the coverage. A
      // gradient's pixels already have it.
      if (t_strength < 255) ScaleMask(t_bytes, t_stride, t_width, t_height, t_strength);
      cairo_surface_mark_dirty(t_mask);
      t_ok = SetSource(p_cr, t_user, p_paint, p_gradient, p_area);
      if (t_ok) {
        cairo_set_operator(p_cr, p_operator);
        // The popped pattern lines up with the device under the matrix that was current at the
        // pop, which is still t_user here; changing the matrix in between would shift the mask.
        cairo_mask(p_cr, t_mask_pattern);
      }
    } else if (t_width > 0 && t_height > 0) {
      // The source is rendered over the mask's own rectangle, since CombineInk walks both
      // together. An ink draw with an empty mask skips this and counts as done.
      cairo_surface_t *t_source =
          SourcePixels(t_user, p_paint, p_gradient, p_area, {t_x, t_y, t_x + t_width, t_y + t_height});
      t_ok = t_source != nullptr && CombineInk(p_cr, *p_ink, t_mask, t_x, t_y, t_source);
      cairo_surface_destroy(t_source);
    }
  }
  // t_mask belongs to this pattern, so it must not be used past this point.
  cairo_pattern_destroy(t_mask_pattern);
  cairo_restore(p_cr);
  return t_ok && cairo_status(p_cr) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

namespace {

// A gradient takes precedence over a pattern. The colour is kept even then, because its alpha is
// the strength of either. The gradient and pattern pointers are plain copies from the state, so
// the paint is meant for use while that state still holds them.
KyGfxPaint PaintFrom(const KyGfxState &p_state, uint32_t p_color, KyGfxGradient *p_gradient, KyGfxPattern *p_pattern,
                     uint32_t p_style) {
  KyGfxPaint t_paint;
  t_paint.color = p_color;
  t_paint.gradient = p_gradient;
  t_paint.pattern = p_gradient == nullptr ? p_pattern : nullptr;
  // The stipple never combines with a shader.
  t_paint.stipple = t_paint.gradient == nullptr && t_paint.pattern == nullptr && p_style == kKyGfxPaintStyleStippled;
  t_paint.antialias = p_state.antialias;
  t_paint.blend_mode = p_state.blend_mode;
  return t_paint;
}

}  // namespace

KyGfxPaint KyGfxPaintForFill(const KyGfxState &p_state) {
  return PaintFrom(p_state, p_state.fill_color, p_state.fill_gradient, p_state.fill_pattern, p_state.fill_paint_style);
}

KyGfxPaint KyGfxPaintForStroke(const KyGfxState &p_state) {
  return PaintFrom(p_state, p_state.stroke_color, p_state.stroke_gradient, p_state.stroke_pattern,
                   p_state.stroke_paint_style);
}

// Chooses between the direct and the masked route. True also covers the cases where nothing needs
// drawing; false means an unusable ink mode, lack of memory or a cairo failure. The direct route
// leaves its source and operator set on the context, so other drawing must set its own.
bool KyGfxDrawShape(KyGfxContext *p_context, const KyGfxPaint &p_paint, const KyGfxShape &p_shape) {
  cairo_t *t_cr = KyGfxContextTop(p_context);
  const KyGfxXfermode *t_xfer = KyGfxBlendModeToXfermode(p_paint.blend_mode);
  // At most one of the two matters: an ink mode gives a combiner, another mode gives a cairo
  // operator, and a blend mode without an entry falls back to plain OVER.
  const KyGfxInkXfermode *t_ink = t_xfer != nullptr && t_xfer->is_ink ? t_xfer->ink : nullptr;
  cairo_operator_t t_operator =
      t_xfer != nullptr && !t_xfer->is_ink ? static_cast<cairo_operator_t>(t_xfer->cairo_operator) : CAIRO_OPERATOR_OVER;
  if (t_ink != nullptr && !t_ink->isusable()) return false;
  cairo_set_antialias(t_cr, p_paint.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);

  // A pattern with colour 0x80FFFFFF has strength 128 and goes through a mask, while the plain
  // colour 0x80FF0000 reports 255 and is drawn directly. Gradients are exempt because the strength
  // is rendered into their pixels.
  bool t_masked = t_ink != nullptr || p_paint.stipple ||
                  (p_paint.gradient == nullptr && ShaderStrength(p_paint) < 255);
  // Only gradients and masks need to know where the shape lies.
  KyGfxEdgeRect t_area = {0, 0, 0, 0};
  if (t_masked || p_paint.gradient != nullptr) {
    // Limits the mask and the gradient to pixels that the shape can touch and the clip lets
    // through. If none are left, the draw succeeds without doing anything.
    t_area = KyGfxEdgeRectIntersect(p_shape.devicebounds(t_cr), KyGfxCanvasDeviceClip(t_cr));
    cairo_new_path(t_cr);
    if (KyGfxEdgeRectIsEmpty(t_area)) return true;
  }

  cairo_surface_t *t_gradient = nullptr;
  if (p_paint.gradient != nullptr) {
    KyGfxRectangle t_bounds = KyGfxContextGetClipBounds(p_context);
    cairo_matrix_t t_user;
    cairo_get_matrix(t_cr, &t_user);
    // The gradient is rendered for t_area alone, so t_area must stay unchanged until SetSource
    // places those pixels. The colour's alpha goes in here as the strength.
    KyGfxGradientRender t_render =
        KyGfxGradientRenderArea(p_paint.gradient, t_bounds, KyGfxTransformFromCairo(t_user), t_area,
                                p_paint.color >> 24, t_gradient);
    if (t_render == kKyGfxGradientRenderNoMemory) return false;
    // A set-up that fails leaves the shape undrawn, as a shader that
    // refuses its set-up does.
    if (t_render == kKyGfxGradientRenderRefused) return true;
  }

  bool t_ok;
  if (t_masked) {
    t_ok = DrawMasked(t_cr, p_paint, p_shape, t_ink, t_operator, t_gradient, t_area);
  } else {
    cairo_matrix_t t_user;
    cairo_get_matrix(t_cr, &t_user);
    t_ok = SetSource(t_cr, t_user, p_paint, t_gradient, t_area);
    if (t_ok) {
      cairo_set_operator(t_cr, t_operator);
      // The shape has to draw with the source and operator already set: the same call serves here
      // with the real paint and in DrawMasked with opaque black.
      p_shape.draw(t_cr);
    }
    t_ok = t_ok && cairo_status(t_cr) == CAIRO_STATUS_SUCCESS;
  }
  // With no gradient this is null, which cairo ignores. A gradient used as the source lives on
  // through the context's reference.
  cairo_surface_destroy(t_gradient);
  cairo_new_path(t_cr);
  return t_ok;
}

// Paints a colour through a ready 8-bit mask whose top-left corner is at device position (p_x,
// p_y). The colour's own alpha is dropped, 0x40FF0000 painting as 0xFFFF0000, so any strength must
// already be in the mask.
bool KyGfxPaintMask(cairo_t *p_cr, cairo_surface_t *p_mask, int32_t p_x, int32_t p_y, uint32_t p_color,
                    KyGfxBlendMode p_mode) {
  const KyGfxXfermode *t_xfer = KyGfxBlendModeToXfermode(p_mode);
  uint32_t t_opaque = p_color | 0xFF000000u;
  cairo_save(p_cr);
  cairo_identity_matrix(p_cr);
  bool t_ok = true;
  if (t_xfer != nullptr && t_xfer->is_ink) {
    if (!t_xfer->ink->isusable()) {
      t_ok = false;
    } else {
      KyGfxPaint t_paint;
      t_paint.color = t_opaque;
      cairo_matrix_t t_identity;
      cairo_matrix_init_identity(&t_identity);
      int32_t t_width = cairo_image_surface_get_width(p_mask), t_height = cairo_image_surface_get_height(p_mask);
      KyGfxEdgeRect t_rect = {p_x, p_y, p_x + t_width, p_y + t_height};
      // The same rectangle serves as area and extent; the area is used for gradients alone, and
      // there is none here.
      cairo_surface_t *t_source = SourcePixels(t_identity, t_paint, nullptr, t_rect, t_rect);
      t_ok = t_source != nullptr && CombineInk(p_cr, *t_xfer->ink, p_mask, p_x, p_y, t_source);
      cairo_surface_destroy(t_source);
    }
  } else {
    SetColorSource(p_cr, t_opaque);
    cairo_set_operator(p_cr, t_xfer != nullptr ? static_cast<cairo_operator_t>(t_xfer->cairo_operator)
                                               : CAIRO_OPERATOR_OVER);
    cairo_mask_surface(p_cr, p_mask, p_x, p_y);
  }
  cairo_restore(p_cr);
  return t_ok && cairo_status(p_cr) == CAIRO_STATUS_SUCCESS;
}

// Composites a bitmap at device position (p_x, p_y) with p_alpha as its opacity. An ink mode sends
// it through DrawMasked as an image source; other modes let cairo paint it. The matrix is set to
// identity, so the bitmap is neither scaled nor turned.
bool KyGfxCompositeBitmap(cairo_t *p_cr, cairo_surface_t *p_bitmap, int32_t p_x, int32_t p_y, uint8_t p_alpha,
                          KyGfxBlendMode p_mode) {
  const KyGfxXfermode *t_xfer = KyGfxBlendModeToXfermode(p_mode);
  int32_t t_width = cairo_image_surface_get_width(p_bitmap), t_height = cairo_image_surface_get_height(p_bitmap);
  cairo_save(p_cr);
  cairo_identity_matrix(p_cr);
  bool t_ok = true;
  if (t_xfer != nullptr && t_xfer->is_ink) {
    // The coverage is the clip's over the bitmap's rectangle.
    KyGfxEdgeRect t_rect = KyGfxEdgeRectIntersect({p_x, p_y, p_x + t_width, p_y + t_height}, KyGfxCanvasDeviceClip(p_cr));
    if (!KyGfxEdgeRectIsEmpty(t_rect)) {
      cairo_pattern_t *t_pattern = cairo_pattern_create_for_surface(p_bitmap);
      cairo_matrix_t t_m;
      // Leads from device space to the bitmap, so device x p_x + 3 reads bitmap column 3.
      cairo_matrix_init_translate(&t_m, -p_x, -p_y);
      cairo_pattern_set_matrix(t_pattern, &t_m);
      cairo_pattern_set_filter(t_pattern, CAIRO_FILTER_NEAREST);
      KyGfxPaint t_paint;
      t_paint.source = t_pattern;
      // SourcePixels reads this through ShaderStrength and scales the bitmap's pixels by it.
      t_paint.source_alpha = p_alpha;
      t_paint.blend_mode = p_mode;
      // A whole-pixel rectangle, drawn under the identity matrix, covers its pixels fully, so
      // partial coverage in the mask can come from the clip alone.
      struct RectShape : KyGfxShape {
        KyGfxEdgeRect rect;
        void draw(cairo_t *p_cr) const override {
          cairo_rectangle(p_cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
          cairo_fill(p_cr);
        }
        KyGfxEdgeRect devicebounds(cairo_t *) const override { return rect; }
      } t_shape;
      t_shape.rect = t_rect;
      t_ok = t_xfer->ink->isusable() &&
             DrawMasked(p_cr, t_paint, t_shape, t_xfer->ink, CAIRO_OPERATOR_OVER, nullptr, t_rect);
      cairo_pattern_destroy(t_pattern);
    }
  } else {
    cairo_set_source_surface(p_cr, p_bitmap, p_x, p_y);
    cairo_set_operator(p_cr, t_xfer != nullptr ? static_cast<cairo_operator_t>(t_xfer->cairo_operator)
                                               : CAIRO_OPERATOR_OVER);
    cairo_new_path(p_cr);
    cairo_rectangle(p_cr, p_x, p_y, t_width, t_height);
    // Some operators also change the target where the source is transparent. Without this clip
    // they would reach past the bitmap's rectangle and clear what lies around it.
    cairo_clip(p_cr);
    if (p_alpha == 255)
      cairo_paint(p_cr);
    else
      cairo_paint_with_alpha(p_cr, p_alpha / 255.0);
  }
  cairo_restore(p_cr);
  return t_ok && cairo_status(p_cr) == CAIRO_STATUS_SUCCESS;
}

// Fill and stroke of the current path.

namespace {

// Borrows the path and state, which must stay in place while the shape is drawn. Both methods load
// the path into cairo afresh, because measuring ends by clearing it and drawing consumes it.
struct PathShape : KyGfxShape {
  const KyGfxPath *path;
  const KyGfxState *state;
  bool stroke;

  // Written as a negated comparison so that a width that is not a number counts as a hairline too,
  // along with zero and negative widths.
  bool hairline() const { return !(state->stroke_width > 0); }

  void prepare(cairo_t *p_cr) const {
    KyGfxPathToCairo(path, p_cr);
    if (!stroke) {
      cairo_set_fill_rule(p_cr, state->fill_rule == kKyGfxFillRuleEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                          : CAIRO_FILL_RULE_WINDING);
      return;
    }
    float t_width = state->stroke_width;
    // Applies to a width of exactly 1 in user units; 0.99 or 2 pass unchanged.
    if (t_width == 1.0f && state->antialias) t_width = 1.01f;
    cairo_set_line_width(p_cr, hairline() ? 1.0 : t_width);
    // Indexed by the state's join and cap numbers, so the order of the entries matters. A number
    // outside 0 to 2 gets a miter join or a butt cap.
    static const cairo_line_join_t kJoins[] = {CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_MITER};
    static const cairo_line_cap_t kCaps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    cairo_set_line_join(p_cr, state->join_style < 3 ? kJoins[state->join_style] : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(p_cr, state->cap_style < 3 ? kCaps[state->cap_style] : CAIRO_LINE_CAP_BUTT);
    cairo_set_miter_limit(p_cr, state->miter_limit);
    KyGfxDashesApply(state->dashes, p_cr);
  }

  void draw(cairo_t *p_cr) const override {
    prepare(p_cr);
    if (!stroke) {
      cairo_fill(p_cr);
    } else if (hairline()) {
      // A hairline is one device pixel wide whatever the matrix.
      cairo_save(p_cr);
      // Cairo has already carried the path to device space as it was built, so switching the
      // matrix now affects the pen and not the outline.
      cairo_identity_matrix(p_cr);
      cairo_stroke(p_cr);
      cairo_restore(p_cr);
    } else {
      cairo_stroke(p_cr);
    }
  }

  KyGfxEdgeRect devicebounds(cairo_t *p_cr) const override {
    prepare(p_cr);
    double t_x1, t_y1, t_x2, t_y2;
    if (stroke && hairline()) {
      // Stroke extents would measure the pen under the user matrix, while draw strokes hairlines
      // under the identity. The bare path is measured instead, and the growth by 1 below makes
      // room for the pen.
      cairo_path_extents(p_cr, &t_x1, &t_y1, &t_x2, &t_y2);
    } else if (stroke) {
      cairo_stroke_extents(p_cr, &t_x1, &t_y1, &t_x2, &t_y2);
    } else {
      cairo_path_extents(p_cr, &t_x1, &t_y1, &t_x2, &t_y2);
    }
    cairo_new_path(p_cr);
    KyGfxEdgeRect t_rect = KyGfxUserRectToDevice(p_cr, t_x1, t_y1, t_x2, t_y2);
    return KyGfxEdgeRectGrow(t_rect, 1, 1);
  }
};

// Fills or strokes the context's path and uses it up: after success the path is released, so a
// stroke straight after a fill finds none and does nothing. On failure the context is marked
// invalid and the path stays with it.
void DrawCurrentPath(KyGfxContext *p_context, bool p_stroke) {
  if (!KyGfxContextIsValid(p_context) || p_context->path == nullptr) return;
  PathShape t_shape;
  t_shape.path = p_context->path;
  t_shape.state = p_context->state.get();
  t_shape.stroke = p_stroke;
  KyGfxPaint t_paint = p_stroke ? KyGfxPaintForStroke(*p_context->state) : KyGfxPaintForFill(*p_context->state);
  bool t_ok = KyGfxDrawShape(p_context, t_paint, t_shape);
  if (!t_ok || !KyGfxContextCheckCairo(p_context)) {
    p_context->valid = false;
    return;
  }
  KyGfxPathRelease(p_context->path);
  p_context->path = nullptr;
}

}  // namespace

KyGfxEdgeRect KyGfxUserRectToDevice(cairo_t *p_cr, double p_x1, double p_y1, double p_x2, double p_y2) {
  double t_xs[4] = {p_x1, p_x2, p_x1, p_x2}, t_ys[4] = {p_y1, p_y1, p_y2, p_y2};
  double t_left = INFINITY, t_top = INFINITY, t_right = -INFINITY, t_bottom = -INFINITY;
  // All four corners are needed because a turned rectangle's extremes can come from any of them: a
  // 10 by 10 square turned by 45 degrees becomes about 14.1 wide.
  for (int i = 0; i < 4; i++) {
    cairo_user_to_device(p_cr, &t_xs[i], &t_ys[i]);
    t_left = std::fmin(t_left, t_xs[i]);
    t_top = std::fmin(t_top, t_ys[i]);
    t_right = std::fmax(t_right, t_xs[i]);
    t_bottom = std::fmax(t_bottom, t_ys[i]);
  }
  // Out of the range of pixels: the clip limits it anyway.
  auto t_clamp = [](double p_v) { return std::fmax(-1e7, std::fmin(1e7, p_v)); };
  // The minimum and maximum calls skip values that are not numbers. If no corner gives a usable
  // one, left stays at plus infinity and right at minus infinity, and the result is an empty
  // rectangle.
  if (!(t_left <= t_right) || !(t_top <= t_bottom)) return {0, 0, 0, 0};
  return KyGfxEdgeRectRoundOut(static_cast<float>(t_clamp(t_left)), static_cast<float>(t_clamp(t_top)),
                               static_cast<float>(t_clamp(t_right)), static_cast<float>(t_clamp(t_bottom)));
}

// Replaces the context's current path. Points are stored in one run without gaps, so the pointer
// must advance by what each verb uses: one for a move or line, two for a quad, three for a cubic,
// none for a close.
void KyGfxPathToCairo(const KyGfxPath *p_path, cairo_t *p_cr) {
  cairo_new_path(p_cr);
  const KyGfxPoint *t_points = p_path->points.get();
  KyGfxPoint t_last = {0, 0};
  for (uint32_t i = 0; i < p_path->verb_count; i++) {
    switch (p_path->verbs[i]) {
      case kKyGfxPathVerbMove:
        cairo_move_to(p_cr, t_points[0].x, t_points[0].y);
        t_last = t_points[0];
        t_points += 1;
        break;
      case kKyGfxPathVerbLine:
        cairo_line_to(p_cr, t_points[0].x, t_points[0].y);
        t_last = t_points[0];
        t_points += 1;
        break;
      case kKyGfxPathVerbQuad: {
        // The cubic with the same curve: control points two thirds toward
        // the quadratic's control point.
        KyGfxPoint c = t_points[0], e = t_points[1];
        // From (0, 0) with control (30, 60) to (60, 0), the cubic's control points become (20, 40)
        // and (40, 40). The start is t_last, which is why the other verbs keep it up to date.
        cairo_curve_to(p_cr, t_last.x + 2.0 / 3.0 * (c.x - t_last.x), t_last.y + 2.0 / 3.0 * (c.y - t_last.y),
                       e.x + 2.0 / 3.0 * (c.x - e.x), e.y + 2.0 / 3.0 * (c.y - e.y), e.x, e.y);
        t_last = e;
        t_points += 2;
        break;
      }
      case kKyGfxPathVerbCubic:
        cairo_curve_to(p_cr, t_points[0].x, t_points[0].y, t_points[1].x, t_points[1].y, t_points[2].x, t_points[2].y);
        t_last = t_points[2];
        t_points += 3;
        break;
      default: {
        cairo_close_path(p_cr);
        double t_x, t_y;
        // Closing moves cairo's current point back to the start of the subpath. A quad that
        // follows without a move begins there, so t_last has to follow.
        cairo_get_current_point(p_cr, &t_x, &t_y);
        // cairo answers device-independent user coordinates here.
        t_last = {static_cast<float>(t_x), static_cast<float>(t_y)};
        break;
      }
    }
  }
}

void KyGfxContextFill(KyGfxContext *p_context) { DrawCurrentPath(p_context, false); }

void KyGfxContextStroke(KyGfxContext *p_context) { DrawCurrentPath(p_context, true); }
