// Transparency layers and their effects. Layers are sized to the device
// clip (plain layers) or to the part of the shape that can reach visible
// pixels (effect layers), never to the whole target. The effect masks and
// their arithmetic are ours, on 8-bit coverage; Cairo only paints the
// finished masks.
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "graphics/gfx_context_internal.h"

namespace {

struct Vector {
  float x;
  float y;
};

// Uses the size transform, not a point transform, because callers pass radii and offsets and never
// positions.
Vector Map(const cairo_matrix_t &p_m, float p_x, float p_y) {
  KyGfxSize t_size = KyGfxSizeApplyAffineTransform({p_x, p_y}, KyGfxTransformFromCairo(p_m));
  return {t_size.width, t_size.height};
}

// The clamp comes before the cast, since converting a float outside the integer's range is
// undefined. Ceil(-2.5) is -2 and Floor(-2.5) is -3.
int32_t Ceil(float p_v) { return static_cast<int32_t>(std::fmax(-1e6f, std::fmin(1e6f, std::ceil(p_v)))); }
int32_t Floor(float p_v) { return static_cast<int32_t>(std::fmax(-1e6f, std::fmin(1e6f, std::floor(p_v)))); }

// A cleared premultiplied buffer and a canvas on it whose user space is
// the lower canvas's.
bool MakeLayer(KyGfxContext *p_context, const KyGfxEdgeRect &p_rect, bool p_replay_clip,
               std::unique_ptr<KyGfxLayer> &r_layer) {
  cairo_t *t_lower = KyGfxContextTop(p_context);
  // Both callers of PushLayer turn empty rectangles away first.
  int32_t t_width = p_rect.right - p_rect.left, t_height = p_rect.bottom - p_rect.top;
  cairo_surface_t *t_surface = KyGfxSurfaceCreate(CAIRO_FORMAT_ARGB32, t_width, t_height);
  if (t_surface == nullptr) return false;
  KyMemoryClear(cairo_image_surface_get_data(t_surface),
                size_t(cairo_image_surface_get_stride(t_surface)) * size_t(t_height));
  cairo_surface_mark_dirty(t_surface);
  std::unique_ptr<KyGfxLayer> t_layer = KyMakeOwned<KyGfxLayer>();
  if (t_layer == nullptr) {
    // No layer owns the surface yet, so it has to be destroyed by hand on this path.
    cairo_surface_destroy(t_surface);
    return false;
  }
  // The layer destroys both from here on.
  t_layer->surface = t_surface;
  cairo_t *t_cr = t_layer->cr = cairo_create(t_surface);
  // cairo_create reports failure through the status and not by a null pointer.
  if (cairo_status(t_cr) != CAIRO_STATUS_SUCCESS) return false;
  // Puts the rectangle's corner at the layer's pixel (0, 0): with left at 40, device column 45 of
  // the lower canvas is column 5 here. It comes before the clip, whose rectangles are in device
  // pixels, and before the lower matrix, which must act on user coordinates first.
  cairo_translate(t_cr, -p_rect.left, -p_rect.top);
  if (p_replay_clip) {
    // Rectangular clips come across exactly; any other clip still bounds
    // the layer, and the lower canvas's own clip applies when it is
    // composited.
    cairo_save(t_lower);
    // Cairo returns clip rectangles in user space, so the identity matrix makes them device
    // pixels; the save and restore keep the caller's matrix.
    cairo_identity_matrix(t_lower);
    cairo_rectangle_list_t *t_list = cairo_copy_clip_rectangle_list(t_lower);
    cairo_restore(t_lower);
    if (t_list->status == CAIRO_STATUS_SUCCESS) {
      cairo_new_path(t_cr);
      for (int i = 0; i < t_list->num_rectangles; i++) {
        const cairo_rectangle_t &t_r = t_list->rectangles[i];
        cairo_rectangle(t_cr, t_r.x, t_r.y, t_r.width, t_r.height);
      }
      // Without antialiasing the clip has hard edges and adds no partial coverage.
      cairo_set_antialias(t_cr, CAIRO_ANTIALIAS_NONE);
      cairo_clip(t_cr);
    }
    // The list has to be freed even when its status reports an error.
    cairo_rectangle_list_destroy(t_list);
  }
  cairo_matrix_t t_matrix;
  cairo_get_matrix(t_lower, &t_matrix);
  cairo_transform(t_cr, &t_matrix);
  cairo_save(t_cr);
  t_layer->saves = 1;
  // The origin is in the lower canvas's device pixels, which is where EndLayer puts the result
  // back.
  t_layer->origin_x = p_rect.left;
  t_layer->origin_y = p_rect.top;
  r_layer = std::move(t_layer);
  return true;
}

// Steps 3-6 of a begin: the layer, the neutral state drawing starts in.
void PushLayer(KyGfxContext *p_context, const KyGfxEdgeRect &p_rect, bool p_replay_clip,
               const KyGfxLayerEffects *p_effects) {
  std::unique_ptr<KyGfxLayer> t_layer;
  if (!MakeLayer(p_context, p_rect, p_replay_clip, t_layer)) {
    p_context->valid = false;
    return;
  }
  // Taken before the push, so it is the state that was current when the layer began. The mark on
  // it tells EndLayer where to stop popping, and its opacity and blend mode are the ones the
  // finished layer is composited with.
  KyGfxState *t_base = p_context->state.get();
  if (!KyGfxContextPushState(p_context)) {
    p_context->valid = false;
    return;
  }
  t_base->layer_base = true;
  // Content is drawn at full strength inside the layer; keeping the old values would apply them
  // twice, once here and once at the end.
  p_context->state->opacity = 1.0f;
  p_context->state->blend_mode = kKyGfxBlendModeSourceOver;
  if (p_effects != nullptr) {
    t_layer->has_effects = true;
    t_layer->effects = *p_effects;
  }
  // The current layer moves into the link before it is replaced; in the other order the assignment
  // would destroy it.
  t_layer->link = std::move(p_context->layer);
  p_context->layer = std::move(t_layer);
}

// The effect's mask, built from the layer's alpha.
bool LayerMask(const KyGfxLayer *p_layer, KyGfxOwnedAlphaMask &r_mask) {
  // Cairo may hold pending drawing, which must reach the pixels before they are read directly.
  cairo_surface_flush(p_layer->surface);
  int32_t t_width = cairo_image_surface_get_width(p_layer->surface);
  int32_t t_height = cairo_image_surface_get_height(p_layer->surface);
  const uint8_t *t_pixels = cairo_image_surface_get_data(p_layer->surface);
  int32_t t_stride = cairo_image_surface_get_stride(p_layer->surface);
  uint8_t *t_mask;
  // The mask is packed without row padding, so its stride is the width, unlike the surface's.
  if (!KyMemoryAllocate(size_t(t_width) * size_t(t_height), t_mask)) return false;
  for (int32_t y = 0; y < t_height; y++) {
    const uint32_t *t_row = reinterpret_cast<const uint32_t *>(t_pixels + size_t(y) * t_stride);
    for (int32_t x = 0; x < t_width; x++) t_mask[size_t(y) * t_width + x] = static_cast<uint8_t>(t_row[x] >> 24);
  }
  // In the lower canvas's device pixels, so the blurred and shifted masks can be compared with it
  // directly.
  r_mask.bounds = {p_layer->origin_x, p_layer->origin_y, p_layer->origin_x + t_width, p_layer->origin_y + t_height};
  r_mask.pixels.reset(t_mask);
  return true;
}

// Outside its bounds a mask reads as no coverage, which lets callers scan one rectangle while
// reading a mask of another.
uint8_t MaskAt(const KyGfxAlphaMask &p_mask, int32_t p_x, int32_t p_y) {
  const KyGfxEdgeRect &b = p_mask.bounds;
  if (p_mask.pixels == nullptr || p_x < b.left || p_x >= b.right || p_y < b.top || p_y >= b.bottom) return 0;
  return p_mask.pixels[size_t(p_y - b.top) * size_t(b.right - b.left) + size_t(p_x - b.left)];
}

// Paints a mask through Cairo as an A8 surface at its device bounds.
void PaintAlphaMask(cairo_t *p_cr, const KyGfxAlphaMask &p_mask, uint32_t p_color, KyGfxBlendMode p_mode) {
  int32_t t_width = p_mask.bounds.right - p_mask.bounds.left, t_height = p_mask.bounds.bottom - p_mask.bounds.top;
  if (p_mask.pixels == nullptr || t_width <= 0 || t_height <= 0) return;
  cairo_surface_t *t_surface = KyGfxSurfaceCreate(CAIRO_FORMAT_A8, t_width, t_height);
  if (t_surface == nullptr) return;
  uint8_t *t_to = cairo_image_surface_get_data(t_surface);
  int32_t t_stride = cairo_image_surface_get_stride(t_surface);
  // Copied row by row because Cairo pads the rows of A8 surfaces.
  for (int32_t y = 0; y < t_height; y++)
    memcpy(t_to + size_t(y) * t_stride, p_mask.pixels + size_t(y) * t_width, size_t(t_width));
  cairo_surface_mark_dirty(t_surface);
  KyGfxPaintMask(p_cr, t_surface, p_mask.bounds.left, p_mask.bounds.top, p_color, p_mode);
  cairo_surface_destroy(t_surface);
}

// With s the source coverage and m the blurred one, both as fractions, kOutside paints m,
// kInsideSource m * s, kInsideInverse (1 - m) * s and kKnockout m * (1 - s).
enum EffectMode { kOutside = 0, kInsideSource = 1, kInsideInverse = 2, kKnockout = 3 };

// Size and offsets are in user space and are mapped by the canvas matrix when the effect is
// applied. CompositeEffects fills this by position, so the order of the fields matters.
struct Effect {
  uint32_t color;
  KyGfxBlendMode blend_mode;
  float size;
  float spread;
  float x_offset;
  float y_offset;
  EffectMode mode;
};

// One effect: the source mask blurred, moved and combined with the source
// by the mode, painted with the opaque colour.
void KyGfxContextApplyLayerEffect(cairo_t *p_cr, const KyGfxAlphaMask &p_source, const Effect &p_effect) {
  cairo_matrix_t t_matrix;
  cairo_get_matrix(p_cr, &t_matrix);
  Vector t_radii = Map(t_matrix, p_effect.size, p_effect.size);
  Vector t_shift = Map(t_matrix, p_effect.x_offset, p_effect.y_offset);
  KyGfxOwnedAlphaMask t_blurred;
  if (!KyGfxBlurMask(p_source, t_radii.x, t_radii.y, p_effect.spread, p_effect.spread, t_blurred)) return;
  // The shift is cut toward zero to whole pixels, so 2.7 moves the mask by 2 and -2.7 by -2.
  int32_t t_dx = static_cast<int32_t>(std::fmax(-1e6f, std::fmin(1e6f, t_shift.x)));
  int32_t t_dy = static_cast<int32_t>(std::fmax(-1e6f, std::fmin(1e6f, t_shift.y)));
  t_blurred.bounds = KyGfxEdgeRectShift(t_blurred.bounds, t_dx, t_dy);
  KyGfxEdgeRect t_common = KyGfxEdgeRectIntersect(p_source.bounds, t_blurred.bounds);
  bool t_meet = !KyGfxEdgeRectIsEmpty(t_common);
  EffectMode t_mode = p_effect.mode == kKnockout && !t_meet ? kOutside : p_effect.mode;
  // Adding one lets a shift by 8 stand in for division by 255: alpha 255 gives 256 and leaves
  // coverage unchanged, alpha 127 turns 200 into 100, and alpha 0 turns 255 into 0.
  uint32_t a = (p_effect.color >> 24) + 1;
  // The inside modes paint a new mask when they make one, else the blur.
  KyGfxOwnedAlphaMask t_made;
  const KyGfxEdgeRect &B = t_blurred.bounds;
  int32_t t_width = B.right - B.left;
  if (t_blurred.pixels != nullptr) switch (t_mode) {
      case kOutside:
        for (size_t i = 0; i < size_t(t_width) * size_t(B.bottom - B.top); i++)
          t_blurred.pixels[i] = static_cast<uint8_t>((a * t_blurred.pixels[i]) >> 8);
        break;
      case kKnockout:
        for (int32_t y = B.top; y < B.bottom; y++)
          for (int32_t x = B.left; x < B.right; x++) {
            uint8_t &m = t_blurred.pixels[size_t(y - B.top) * t_width + size_t(x - B.left)];
            bool t_inside = x >= t_common.left && x < t_common.right && y >= t_common.top && y < t_common.bottom;
            uint32_t s = MaskAt(p_source, x, y);
            // Full source coverage leaves a factor of 1, and (1 * 255) >> 8 is 0, so the shadow
            // vanishes under solid content. With s = 0 the factor is 256 and m is kept.
            m = static_cast<uint8_t>(t_inside ? ((((256 - s) * m) >> 8) * a) >> 8 : (a * m) >> 8);
          }
        break;
      case kInsideSource: {
        if (!t_meet) break;
        int32_t t_cut_width = t_common.right - t_common.left;
        uint8_t *t_cut;
        if (!KyMemoryAllocate(size_t(t_cut_width) * size_t(t_common.bottom - t_common.top), t_cut)) break;
        for (int32_t y = t_common.top; y < t_common.bottom; y++)
          for (int32_t x = t_common.left; x < t_common.right; x++) {
            // Only the overlap is scanned, as the product is zero wherever either mask has no
            // coverage.
            uint32_t m = MaskAt(t_blurred.view(), x, y), s = MaskAt(p_source, x, y);
            t_cut[size_t(y - t_common.top) * t_cut_width + size_t(x - t_common.left)] =
                static_cast<uint8_t>((((m * (s + 1)) >> 8) * a) >> 8);
          }
        t_blurred.pixels.reset();
        t_made.bounds = t_common;
        t_made.pixels.reset(t_cut);
        break;
      }
      case kInsideInverse: {
        // Scans the whole source, not just the overlap: where the blur does not reach, the effect
        // is at its strongest. Solid source with m = 64 gives (192 * 255) >> 8 = 191, while m =
        // 255 gives 0.
        const KyGfxEdgeRect &S = p_source.bounds;
        int32_t t_source_width = S.right - S.left;
        uint8_t *t_new;
        if (!KyMemoryAllocate(size_t(t_source_width) * size_t(S.bottom - S.top), t_new)) break;
        for (int32_t y = S.top; y < S.bottom; y++)
          for (int32_t x = S.left; x < S.right; x++) {
            uint32_t s = MaskAt(p_source, x, y);
            bool t_inside = x >= t_common.left && x < t_common.right && y >= t_common.top && y < t_common.bottom;
            uint32_t m = MaskAt(t_blurred.view(), x, y);
            t_new[size_t(y - S.top) * t_source_width + size_t(x - S.left)] =
                static_cast<uint8_t>(t_inside ? ((((256 - m) * s) >> 8) * a) >> 8 : (s * a) >> 8);
          }
        t_blurred.pixels.reset();
        t_made.bounds = S;
        t_made.pixels.reset(t_new);
        break;
      }
    }
  const KyGfxOwnedAlphaMask &t_result = t_made.pixels != nullptr ? t_made : t_blurred;
  // The colour's alpha is already multiplied into the mask, so the colour is made opaque to avoid
  // applying it twice.
  if (t_result.pixels != nullptr)
    PaintAlphaMask(p_cr, t_result.view(), p_effect.color | 0xFF000000u, p_effect.blend_mode);
}

// Effects stack from the bottom up: drop shadow, outer glow, the content itself, inner shadow,
// inner glow, colour overlay. All work from one mask taken from the layer's alpha beforehand, so
// no effect picks up another's pixels. If the mask cannot be made, the content is still
// composited.
void CompositeEffects(cairo_t *p_cr, const KyGfxLayer &p_layer) {
  const KyGfxLayerEffects &e = p_layer.effects;
  KyGfxOwnedAlphaMask t_owned_mask;
  bool t_have_mask = LayerMask(&p_layer, t_owned_mask);
  const KyGfxAlphaMask t_mask = t_owned_mask.view();
  if (t_have_mask && (e.flags & kKyGfxLayerEffectDropShadow))
    KyGfxContextApplyLayerEffect(p_cr, t_mask,
                                 {e.drop_shadow.color, e.drop_shadow.blend_mode, e.drop_shadow.size,
                                  e.drop_shadow.spread, e.drop_shadow.x_offset, e.drop_shadow.y_offset,
                                  e.drop_shadow.knockout ? kKnockout : kOutside});
  if (t_have_mask && (e.flags & kKyGfxLayerEffectOuterGlow))
    KyGfxContextApplyLayerEffect(p_cr, t_mask,
                                 {e.outer_glow.color, e.outer_glow.blend_mode, e.outer_glow.size, e.outer_glow.spread,
                                  0, 0, kOutside});
  // Full alpha and plain source-over, because EndLayer applies the state's opacity and blend mode
  // to the finished group.
  KyGfxCompositeBitmap(p_cr, p_layer.surface, p_layer.origin_x, p_layer.origin_y, 255, kKyGfxBlendModeSourceOver);
  if (t_have_mask && (e.flags & kKyGfxLayerEffectInnerShadow))
    KyGfxContextApplyLayerEffect(p_cr, t_mask,
                                 {e.inner_shadow.color, e.inner_shadow.blend_mode, e.inner_shadow.size,
                                  e.inner_shadow.spread, e.inner_shadow.x_offset, e.inner_shadow.y_offset,
                                  kInsideInverse});
  // With source_is_edge the glow is strongest where the blurred mask is weak, near the edges;
  // otherwise it is strongest where the blur is dense.
  if (t_have_mask && (e.flags & kKyGfxLayerEffectInnerGlow))
    KyGfxContextApplyLayerEffect(p_cr, t_mask,
                                 {e.inner_glow.color, e.inner_glow.blend_mode, e.inner_glow.size, e.inner_glow.spread,
                                  0, 0, e.inner_glow.source_is_edge ? kInsideInverse : kInsideSource});
  if (t_have_mask && (e.flags & kKyGfxLayerEffectColorOverlay)) {
    uint32_t a = (e.color_overlay.color >> 24) + 1;
    size_t t_count = size_t(t_mask.bounds.right - t_mask.bounds.left) * size_t(t_mask.bounds.bottom - t_mask.bounds.top);
    // Overwrites the shared mask, which is allowed only because this is its last use; an effect
    // placed after it would see weakened coverage.
    for (size_t i = 0; i < t_count; i++) t_mask.pixels[i] = static_cast<uint8_t>((t_mask.pixels[i] * a) >> 8);
    PaintAlphaMask(p_cr, t_mask, e.color_overlay.color | 0xFF000000u, e.color_overlay.blend_mode);
  }
}

}  // namespace

void KyGfxContextBeginLayer(KyGfxContext *p_context, bool p_isolated) {
  if (!KyGfxContextIsValid(p_context)) return;
  const KyGfxState *t_state = p_context->state.get();
  KyGfxEdgeRect t_clip = KyGfxCanvasDeviceClip(KyGfxContextTop(p_context));
  // Compositing with source-over at full opacity would change nothing, so no buffer is made unless
  // isolation is asked for.
  bool t_neutral = !p_isolated && t_state->blend_mode == kKyGfxBlendModeSourceOver && t_state->opacity == 1.0f;
  if (t_neutral || KyGfxEdgeRectIsEmpty(t_clip)) {
    // Counts a begin that made no layer, so that the matching end only takes the count back.
    p_context->layer->nesting++;
    return;
  }
  PushLayer(p_context, t_clip, true, nullptr);
}

void KyGfxContextBeginLayerWithEffects(KyGfxContext *p_context, const KyGfxRectangle &p_shape,
                                       const KyGfxLayerEffects &p_effects) {
  if (!KyGfxContextIsValid(p_context)) return;
  cairo_t *t_cr = KyGfxContextTop(p_context);
  cairo_matrix_t M;
  cairo_get_matrix(t_cr, &M);
  KyGfxEdgeRect C = KyGfxCanvasDeviceClip(t_cr);
  KyGfxRectangle t_device = KyGfxRectangleApplyAffineTransform(p_shape, KyGfxTransformFromCairo(M));
  // A flipping matrix can give a negative width or height, so the smaller edge is found before
  // rounding out.
  float t_left = std::fmin(t_device.x, t_device.x + t_device.width);
  float t_top = std::fmin(t_device.y, t_device.y + t_device.height);
  KyGfxEdgeRect S = KyGfxEdgeRectRoundOut(t_left, t_top, t_left + std::fabs(t_device.width),
                                          t_top + std::fabs(t_device.height));
  // S is the shape in device pixels and C the clip. N starts as the visible part of the shape, and
  // each effect below adds the hidden parts of S that it can bring into view.
  KyGfxEdgeRect N = KyGfxEdgeRectIntersect(S, C);
  // A blur draws on pixels up to its radius away, so the rectangle grows by the mapped radius,
  // rounded up.
  auto t_grow = [&](const KyGfxEdgeRect &p_r, float p_size) {
    Vector t_blur = Map(M, p_size, p_size);
    return KyGfxEdgeRectGrow(p_r, Ceil(std::fabs(t_blur.x)), Ceil(std::fabs(t_blur.y)));
  };
  if (p_effects.flags & kKyGfxLayerEffectDropShadow) {
    Vector t_shift = Map(M, p_effects.drop_shadow.x_offset, p_effects.drop_shadow.y_offset);
    int32_t cx = Ceil(t_shift.x), cy = Ceil(t_shift.y), fx = Floor(t_shift.x), fy = Floor(t_shift.y);
    // Finds the part of the shape whose shadow lands in the clip: shift, cut, shift back. With S
    // over columns 0-100, C over 120-200 and a shift of 50, the shadow's 120-150 is visible, so
    // columns 70-100 are needed. A fractional shift is tried rounded up and rounded down, and both
    // results are joined.
    KyGfxEdgeRect A = KyGfxEdgeRectShift(KyGfxEdgeRectIntersect(C, KyGfxEdgeRectShift(S, cx, cy)), -cx, -cy);
    KyGfxEdgeRect B = KyGfxEdgeRectShift(KyGfxEdgeRectIntersect(C, KyGfxEdgeRectShift(S, fx, fy)), -fx, -fy);
    KyGfxEdgeRect G = t_grow(KyGfxEdgeRectUnion(A, B), p_effects.drop_shadow.size);
    N = KyGfxEdgeRectUnion(N, KyGfxEdgeRectIntersect(S, G));
  }
  if (p_effects.flags & kKyGfxLayerEffectInnerShadow) {
    Vector t_shift = Map(M, p_effects.inner_shadow.x_offset, p_effects.inner_shadow.y_offset);
    KyGfxEdgeRect K = KyGfxEdgeRectIntersect(S, C);
    // A visible pixel takes its inner shadow from the mask one offset back, so the visible part is
    // shifted the opposite way.
    KyGfxEdgeRect A = KyGfxEdgeRectShift(K, -Ceil(t_shift.x), -Ceil(t_shift.y));
    KyGfxEdgeRect B = KyGfxEdgeRectShift(K, -Floor(t_shift.x), -Floor(t_shift.y));
    KyGfxEdgeRect G = t_grow(KyGfxEdgeRectUnion(A, B), p_effects.inner_shadow.size);
    N = KyGfxEdgeRectUnion(N, KyGfxEdgeRectIntersect(S, G));
  }
  if (p_effects.flags & kKyGfxLayerEffectOuterGlow)
    N = KyGfxEdgeRectUnion(N, KyGfxEdgeRectIntersect(S, t_grow(KyGfxEdgeRectIntersect(S, C), p_effects.outer_glow.size)));
  if (p_effects.flags & kKyGfxLayerEffectInnerGlow)
    N = KyGfxEdgeRectUnion(N, KyGfxEdgeRectIntersect(S, t_grow(KyGfxEdgeRectIntersect(S, C), p_effects.inner_glow.size)));
  KyGfxEdgeRect t_rect = KyGfxEdgeRectIntersect(N, S);
  if (KyGfxEdgeRectIsEmpty(t_rect)) {
    p_context->layer->nesting++;
    return;
  }
  // The clip is not replayed, because hidden pixels of the shape still feed the shadows and glows;
  // the lower canvas's clip acts when the result is painted.
  PushLayer(p_context, t_rect, false, &p_effects);
}

void KyGfxContextEndLayer(KyGfxContext *p_context) {
  if (!KyGfxContextIsValid(p_context)) return;
  // The count belongs to the current layer, so ends pair with the innermost begins first.
  if (p_context->layer->nesting > 0) {
    p_context->layer->nesting--;
    return;
  }
  // The bottom layer has no link, so an end without a begin does nothing here.
  if (p_context->layer->link == nullptr) return;
  while (!p_context->state->layer_base) KyGfxContextPopState(p_context);
  // States still pushed inside the layer have been popped by now. The mark is cleared because an
  // enclosing layer's end would otherwise stop at this state instead of its own.
  p_context->state->layer_base = false;
  // The ended layer is deleted when this returns.
  std::unique_ptr<KyGfxLayer> t_layer = std::move(p_context->layer);
  // Restored before KyGfxContextTop is called, so that the call yields the canvas below the ended
  // layer.
  p_context->layer = std::move(t_layer->link);
  const KyGfxState *t_state = p_context->state.get();
  // Truncated: an opacity of 0.5 becomes 127.
  uint8_t t_alpha = static_cast<uint8_t>(t_state->opacity * 255.0f);
  cairo_t *t_lower = KyGfxContextTop(p_context);
  bool t_ok = true;
  if (!t_layer->has_effects) {
    t_ok = KyGfxCompositeBitmap(t_lower, t_layer->surface, t_layer->origin_x, t_layer->origin_y, t_alpha,
                                t_state->blend_mode);
  } else if (t_state->opacity == 1.0f && t_state->blend_mode == kKyGfxBlendModeSourceOver) {
    CompositeEffects(t_lower, *t_layer);
  } else {
    // The effects and the content blend with the lower canvas as one.
    cairo_push_group_with_content(t_lower, CAIRO_CONTENT_COLOR_ALPHA);
    CompositeEffects(t_lower, *t_layer);
    cairo_pattern_t *t_group = cairo_pop_group(t_lower);
    cairo_surface_t *t_surface = nullptr;
    // The surface is borrowed from the pattern, so the pattern is destroyed only after
    // compositing.
    if (cairo_pattern_get_surface(t_group, &t_surface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(t_surface) == CAIRO_SURFACE_TYPE_IMAGE) {
      double t_dx, t_dy;
      cairo_surface_get_device_offset(t_surface, &t_dx, &t_dy);
      // The group's device offset holds its position negated: an offset of -30 means column 30. It
      // is read, then cleared, so that the explicit position passed below is not applied on top of
      // it.
      cairo_surface_set_device_offset(t_surface, 0, 0);
      t_ok = KyGfxCompositeBitmap(t_lower, t_surface, static_cast<int32_t>(-t_dx), static_cast<int32_t>(-t_dy),
                                  t_alpha, t_state->blend_mode);
    } else {
      t_ok = false;
    }
    cairo_pattern_destroy(t_group);
  }
  // Cairo errors stick to the canvas, so this one check also catches a failure while painting the
  // effects.
  if (!t_ok || cairo_status(t_lower) != CAIRO_STATUS_SUCCESS) p_context->valid = false;
}
