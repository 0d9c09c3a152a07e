// Contexts: creation, the state stack, paint settings, the transform, clips
// and the read-back of the current layer.
#include <cmath>

#include "core/assert.h"
#include "core/memory.h"
#include "graphics/gfx_context_internal.h"
#include "graphics/gfx_path_internal.h"
#include "graphics/gfx_region.h"

namespace {

// The gate the drawing and state operations pass first. It folds null and a cleared flag into one
// answer, so a failure early in a pass turns the later operations into no-ops instead of crashes.
bool IsLive(const KyGfxContext *p_context) { return p_context != nullptr && p_context->valid; }

// Takes over the caller's reference on p_surface on every path, success or failure, so callers
// must not destroy it afterwards. r_context is written only at the end, once nothing can fail any
// more.
bool CreateWithBitmap(cairo_surface_t *p_surface, KyGfxContext *&r_context) {
  if (!KyGfxSurfaceIsUsable(p_surface)) {
    cairo_surface_destroy(p_surface);
    return false;
  }
  // All three records are allocated before any is tested. The owning pointers free whichever ones
  // succeeded when the joint test below returns false.
  std::unique_ptr<KyGfxContext> t_context = KyMakeOwned<KyGfxContext>();
  std::unique_ptr<KyGfxLayer> t_layer = KyMakeOwned<KyGfxLayer>();
  std::unique_ptr<KyGfxState> t_state = KyMakeOwned<KyGfxState>();
  if (t_layer != nullptr) {
    // From here the layer destroys the surface, with or without a canvas.
    t_layer->surface = p_surface;
  } else {
    // Without a layer nothing owns the surface, so it has to be destroyed by hand here. In the
    // other branch a second destroy would drop a reference too many.
    cairo_surface_destroy(p_surface);
  }
  if (t_context == nullptr || t_layer == nullptr || t_state == nullptr) return false;
  t_layer->cr = cairo_create(p_surface);
  // cairo_create reports failure through the status of the object it returns, not through null. On
  // this return the layer's destructor releases both the canvas and the surface.
  if (cairo_status(t_layer->cr) != CAIRO_STATUS_SUCCESS) return false;
  t_context->layer = std::move(t_layer);
  t_context->state = std::move(t_state);
  r_context = t_context.release();
  return true;
}

// The fields are set to null after the release because the state's destructor and a later clear
// release them again. A stale pointer would give back a reference the state no longer holds.
void ClearFill(KyGfxState *p_state) {
  KyGfxPatternRelease(p_state->fill_pattern);
  KyGfxGradientRelease(p_state->fill_gradient);
  p_state->fill_pattern = nullptr;
  p_state->fill_gradient = nullptr;
}

void ClearStroke(KyGfxState *p_state) {
  KyGfxPatternRelease(p_state->stroke_pattern);
  KyGfxGradientRelease(p_state->stroke_gradient);
  p_state->stroke_pattern = nullptr;
  p_state->stroke_gradient = nullptr;
}

// The shader fields of the fill or the stroke, cleared first.
KyGfxPattern *&ClearedShaders(KyGfxState *p_state, bool p_stroke, KyGfxGradient **&r_gradient) {
  // Hands out both fields of the chosen side, the pattern as the returned reference and the
  // gradient through r_gradient, so one setter can serve fill and stroke. Both are null on return,
  // so at most one of them is set afterwards.
  if (p_stroke) {
    ClearStroke(p_state);
    r_gradient = &p_state->stroke_gradient;
    return p_state->stroke_pattern;
  }
  ClearFill(p_state);
  r_gradient = &p_state->fill_gradient;
  return p_state->fill_pattern;
}

void SetPattern(KyGfxContext *p_context, bool p_stroke, KyGfxImage *p_image, const KyGfxAffineTransform &p_transform,
                uint32_t p_filter) {
  KyGfxGradient **t_gradient;
  // The old shaders go before the image is looked at. An image that fails the check therefore
  // leaves the side with its plain colour, not with the previous pattern, and the context stays
  // valid.
  KyGfxPattern *&t_pattern = ClearedShaders(p_context->state.get(), p_stroke, t_gradient);
  if (!KyGfxImageIsValid(p_image)) return;
  if (!KyGfxPatternCreate(p_image, p_transform, p_filter, t_pattern)) p_context->valid = false;
}

void SetGradient(KyGfxContext *p_context, bool p_stroke, uint32_t p_kind, const float *p_stops,
                 const uint32_t *p_colors, uint32_t p_count, bool p_mirror, bool p_wrap, uint32_t p_repeats,
                 const KyGfxAffineTransform &p_transform, uint32_t p_filter) {
  KyGfxGradient **t_gradient;
  ClearedShaders(p_context->state.get(), p_stroke, t_gradient);
  // Missing stops or colours count as a request for no gradient: the side falls back to its plain
  // colour and the flag is untouched. Only a failed creation clears it.
  if (p_stops == nullptr || p_colors == nullptr) return;
  if (!KyGfxGradientCreate(p_kind, p_stops, p_colors, p_count, p_mirror, p_wrap, p_repeats, p_transform, p_filter,
                           *t_gradient))
    p_context->valid = false;
}

void Clip(KyGfxContext *p_context, const KyGfxRectangle &p_rect, bool p_replace) {
  if (!IsLive(p_context)) return;
  cairo_t *t_cr = KyGfxContextTop(p_context);
  // Drops every clip on this canvas, including those set before the last save; a restore brings
  // them back, since the clip belongs to Cairo's saved state. Without the reset, cairo_clip can
  // only shrink the clip.
  if (p_replace) cairo_reset_clip(t_cr);
  // Removes anything left on the canvas's own path, which would otherwise join the clip. The path
  // being built by the context is a separate record and is not disturbed.
  cairo_new_path(t_cr);
  cairo_rectangle(t_cr, p_rect.x, p_rect.y, p_rect.width, p_rect.height);
  // The flag is read at the moment of clipping, so changing it later does not alter the edges of a
  // clip already made.
  cairo_set_antialias(t_cr, p_context->state->antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(t_cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(t_cr);
  KyGfxContextCheckCairo(p_context);
}

// The current path, made when there is none; false when it cannot be.
KyGfxPath *CurrentPath(KyGfxContext *p_context) {
  if (!IsLive(p_context)) return nullptr;
  // The new path is written straight into the context's field, so the context holds its one
  // reference from the start. The pointer returned to the builders is borrowed and must not be
  // released by them.
  if (p_context->path == nullptr && !KyGfxPathCreateMutable(p_context->path)) {
    p_context->valid = false;
    return nullptr;
  }
  return p_context->path;
}

// Needs a path to be present. Callers arrive here only with a live context, so copying the flag
// can clear the context's flag but never turn a dead context live again.
void TakePathFlag(KyGfxContext *p_context) { p_context->valid = p_context->path->valid; }

}  // namespace

// The base copy duplicates the raw pointers, so each one needs its own retain to balance the
// release in the destructor. The link is not copied: PushState attaches the level below
// afterwards.
KyGfxState::KyGfxState(const KyGfxState &p_above) : KyGfxStateSettings(p_above) {
  KyGfxPatternRetain(fill_pattern);
  KyGfxGradientRetain(fill_gradient);
  KyGfxPatternRetain(stroke_pattern);
  KyGfxGradientRetain(stroke_gradient);
  KyGfxDashesRetain(dashes);
  // The mark belongs to the level it was set on. If it were inherited, KyGfxContextRestore would
  // refuse to pop ordinary levels saved above it.
  layer_base = false;
}

KyGfxState::~KyGfxState() {
  KyGfxPatternRelease(fill_pattern);
  KyGfxGradientRelease(fill_gradient);
  KyGfxPatternRelease(stroke_pattern);
  KyGfxGradientRelease(stroke_gradient);
  KyGfxDashesRelease(dashes);
}

KyGfxLayer::~KyGfxLayer() {
  // Either pointer can still be null when creation stopped halfway, hence the tests. The canvas
  // goes first, as it draws on the surface.
  if (cr != nullptr) cairo_destroy(cr);
  if (surface != nullptr) cairo_surface_destroy(surface);
}

KyGfxContext::~KyGfxContext() {
  // Level by level, top first, so a deep stack never recurses.
  while (state != nullptr) state = std::move(state->link);
  while (layer != nullptr) layer = std::move(layer->link);
  KyGfxPathRelease(path);
}

// Cairo keeps the first error on a canvas and ignores later drawing there, so one check after a
// run of calls catches a failure in any of them. The flag is only ever cleared here, never set.
bool KyGfxContextCheckCairo(KyGfxContext *p_context) {
  if (cairo_status(KyGfxContextTop(p_context)) != CAIRO_STATUS_SUCCESS) p_context->valid = false;
  return p_context->valid;
}

bool KyGfxContextCreate(uint32_t p_width, uint32_t p_height, bool p_has_alpha, KyGfxContext *&r_context) {
  cairo_surface_t *t_surface = KyGfxSurfaceCreate(p_has_alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                  static_cast<int32_t>(p_width), static_cast<int32_t>(p_height));
  // Null means there is nothing to destroy. A surface that exists but cannot be used is caught and
  // destroyed in CreateWithBitmap.
  if (t_surface == nullptr) return false;
  return CreateWithBitmap(t_surface, r_context);
}

bool KyGfxContextCreateWithPixels(uint32_t p_width, uint32_t p_height, uint32_t p_stride, void *p_pixels,
                                  bool p_has_alpha, KyGfxContext *&r_context) {
  // Only wraps the arguments in a raster record. The base layer then draws into the caller's
  // memory, so p_pixels must stay allocated as long as the context, or an image taken from its
  // base layer, is in use.
  KyGfxRaster t_raster = {p_has_alpha ? kKyGfxRasterFormatPremultiplied : kKyGfxRasterFormatOpaque, p_width, p_height,
                          p_stride, p_pixels};
  return KyGfxContextCreateWithRaster(t_raster, r_context);
}

bool KyGfxContextCreateWithRaster(const KyGfxRaster &p_raster, KyGfxContext *&r_context) {
  cairo_surface_t *t_surface = KyGfxRasterToBitmap(p_raster, kKyGfxCopyModeShare);
  if (t_surface == nullptr) return false;
  return CreateWithBitmap(t_surface, r_context);
}

KyGfxContext *KyGfxContextRetain(KyGfxContext *p_context) {
  // The count is a plain integer, unlike the atomic one of images, so retains and releases of one
  // context must not run at the same time on different threads.
  if (p_context != nullptr) p_context->references++;
  return p_context;
}

void KyGfxContextRelease(KyGfxContext *p_context) {
  if (p_context == nullptr) return;
  KY_ASSERT(p_context->references > 0);
  // A new context starts at 1. After one retain the count is 2, the first release leaves 1 and
  // returns here, and the second reaches 0 and deletes.
  if (--p_context->references > 0) return;
  // The last reference: the context ends itself.
  delete p_context;
}

bool KyGfxContextIsValid(const KyGfxContext *p_context) { return IsLive(p_context); }

bool KyGfxContextPushState(KyGfxContext *p_context) {
  // The copy is made before the stack is touched, so running out of memory leaves the current
  // state in place. This does not test or clear the valid flag; that is left to the caller.
  std::unique_ptr<KyGfxState> t_copy = KyMakeOwned<KyGfxState>(*p_context->state);
  if (t_copy == nullptr) return false;
  t_copy->link = std::move(p_context->state);
  p_context->state = std::move(t_copy);
  return true;
}

void KyGfxContextPopState(KyGfxContext *p_context) {
  // The popped level is deleted when the top moves below it.
  std::unique_ptr<KyGfxState> t_popped = std::move(p_context->state);
  // The caller must make sure there is a level below. Popping the bottom one would leave the state
  // null, and the setters dereference it without a test.
  p_context->state = std::move(t_popped->link);
}

void KyGfxContextSave(KyGfxContext *p_context) {
  if (!IsLive(p_context)) return;
  // The state is pushed before the canvas is saved because only the push can report a lack of
  // memory. A failure then leaves neither stack changed, and they stay in step.
  if (!KyGfxContextPushState(p_context)) {
    p_context->valid = false;
    return;
  }
  cairo_save(KyGfxContextTop(p_context));
  // Counts the open Cairo saves of this canvas alone, so that a restore never calls cairo_restore
  // without a matching save, which would put the canvas into an error state.
  p_context->layer->saves++;
}

void KyGfxContextRestore(KyGfxContext *p_context) {
  if (!IsLive(p_context)) return;
  // The bottom level has no link, so a restore with no matching save shows up here as null, before
  // anything has been popped.
  KyGfxState *t_below = p_context->state->link.get();
  if (t_below == nullptr) {
    p_context->valid = false;
    return;
  }
  // When the level below is marked as a layer base, the current level is the lowest one of the
  // layer and stays. Such a restore still resets the matrix and clip below, but the paint settings
  // keep their values.
  if (!t_below->layer_base) KyGfxContextPopState(p_context);
  KyGfxLayer *t_layer = p_context->layer.get();
  if (t_layer->saves > 0) {
    cairo_restore(t_layer->cr);
    t_layer->saves--;
    // A layer's canvas keeps the save it began with, so a later restore
    // again finds the layer's first matrix and clip.
    if (t_layer->saves == 0 && t_layer->link != nullptr) {
      // For example, a layer with saves at 1 drops to 0, restores its first matrix and clip, and
      // is saved again to reach 1. The bottom layer has no link and may rest at 0.
      cairo_save(t_layer->cr);
      t_layer->saves = 1;
    }
  }
}

void KyGfxContextSetOpacity(KyGfxContext *p_context, float p_opacity) {
  if (!IsLive(p_context)) return;
  if (p_opacity > 1) p_opacity = 1;
  // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
  // Thus 1.5 is stored as 1, -0.2 as 0 and NaN as 0.
  if (!(p_opacity >= 0)) p_opacity = 0;
  p_context->state->opacity = p_opacity;
}

void KyGfxContextSetBlendMode(KyGfxContext *p_context, KyGfxBlendMode p_mode) {
  if (IsLive(p_context)) p_context->state->blend_mode = p_mode;
}

// Changes only the state record. Rectangle clips read it when they are made, so set it before
// clipping; region clips ignore it.
void KyGfxContextSetShouldAntialias(KyGfxContext *p_context, bool p_antialias) {
  if (IsLive(p_context)) p_context->state->antialias = p_antialias;
}

// Applies to the context's own path only: the clip functions set the winding rule themselves.
void KyGfxContextSetFillRule(KyGfxContext *p_context, uint32_t p_rule) {
  if (IsLive(p_context)) p_context->state->fill_rule = p_rule;
}

void KyGfxContextSetFillRGBAColor(KyGfxContext *p_context, float p_red, float p_green, float p_blue, float p_alpha) {
  if (!IsLive(p_context)) return;
  // A gradient or pattern wins over the colour when painting, so the new colour would stay hidden
  // unless the shaders were removed.
  ClearFill(p_context->state.get());
  p_context->state->fill_color = KyGfxPackColor(p_red, p_green, p_blue, p_alpha);
}

void KyGfxContextSetFillPattern(KyGfxContext *p_context, KyGfxImage *p_image, const KyGfxAffineTransform &p_transform,
                                uint32_t p_filter) {
  if (IsLive(p_context)) SetPattern(p_context, false, p_image, p_transform, p_filter);
}

void KyGfxContextSetFillGradient(KyGfxContext *p_context, uint32_t p_kind, const float *p_stops,
                                 const uint32_t *p_colors, uint32_t p_count, bool p_mirror, bool p_wrap,
                                 uint32_t p_repeats, const KyGfxAffineTransform &p_transform, uint32_t p_filter) {
  if (!IsLive(p_context)) return;
  SetGradient(p_context, false, p_kind, p_stops, p_colors, p_count, p_mirror, p_wrap,
              p_repeats, p_transform, p_filter);
}

void KyGfxContextSetFillPaintStyle(KyGfxContext *p_context, uint32_t p_style) {
  if (!IsLive(p_context)) return;
  // Choosing a style also discards the fill's pattern or gradient, so a shader must be set after
  // the style, not before it.
  ClearFill(p_context->state.get());
  p_context->state->fill_paint_style = p_style;
}

void KyGfxContextSetStrokeRGBAColor(KyGfxContext *p_context, float p_red, float p_green, float p_blue,
                                    float p_alpha) {
  if (!IsLive(p_context)) return;
  ClearStroke(p_context->state.get());
  p_context->state->stroke_color = KyGfxPackColor(p_red, p_green, p_blue, p_alpha);
}

void KyGfxContextSetStrokePattern(KyGfxContext *p_context, KyGfxImage *p_image,
                                  const KyGfxAffineTransform &p_transform, uint32_t p_filter) {
  if (IsLive(p_context)) SetPattern(p_context, true, p_image, p_transform, p_filter);
}

void KyGfxContextSetStrokeGradient(KyGfxContext *p_context, uint32_t p_kind, const float *p_stops,
                                   const uint32_t *p_colors, uint32_t p_count, bool p_mirror, bool p_wrap,
                                   uint32_t p_repeats, const KyGfxAffineTransform &p_transform, uint32_t p_filter) {
  if (!IsLive(p_context)) return;
  SetGradient(p_context, true, p_kind, p_stops, p_colors, p_count, p_mirror, p_wrap,
              p_repeats, p_transform, p_filter);
}

void KyGfxContextSetStrokePaintStyle(KyGfxContext *p_context, uint32_t p_style) {
  if (!IsLive(p_context)) return;
  // As with the fill, the stroke's shaders are lost here while its colour stays.
  ClearStroke(p_context->state.get());
  p_context->state->stroke_paint_style = p_style;
}

void KyGfxContextSetStrokeWidth(KyGfxContext *p_context, float p_width) {
  // Stored as given, with no range check, unlike the opacity. The same holds for the miter limit,
  // join and cap setters below.
  if (IsLive(p_context)) p_context->state->stroke_width = p_width;
}

void KyGfxContextSetStrokeMiterLimit(KyGfxContext *p_context, float p_limit) {
  if (IsLive(p_context)) p_context->state->miter_limit = p_limit;
}

void KyGfxContextSetStrokeJoinStyle(KyGfxContext *p_context, uint32_t p_style) {
  if (IsLive(p_context)) p_context->state->join_style = p_style;
}

void KyGfxContextSetStrokeCapStyle(KyGfxContext *p_context, uint32_t p_style) {
  if (IsLive(p_context)) p_context->state->cap_style = p_style;
}

void KyGfxContextSetStrokeDashes(KyGfxContext *p_context, float p_phase, const float *p_lengths, uint32_t p_count) {
  if (!IsLive(p_context)) return;
  KyGfxDashesRelease(p_context->state->dashes);
  // Nulled before the early return and before the creation that may fail. Otherwise the state
  // would still point at dashes it has released, and its destructor would release them again.
  p_context->state->dashes = nullptr;
  if (p_count == 0 || p_lengths == nullptr) return;
  if (!KyGfxDashesCreate(p_phase, p_lengths, p_count, p_context->state->dashes)) p_context->valid = false;
}

void KyGfxContextConcatCTM(KyGfxContext *p_context, const KyGfxAffineTransform &p_transform) {
  if (!IsLive(p_context)) return;
  cairo_matrix_t t_m = KyGfxTransformToCairo(p_transform);
  cairo_t *t_cr = KyGfxContextTop(p_context);
  // cairo_matrix_invert overwrites its argument, so the test runs on a copy and t_m stays intact
  // for cairo_transform.
  cairo_matrix_t t_inverse = t_m;
  if (cairo_matrix_invert(&t_inverse) != CAIRO_STATUS_SUCCESS) {
    // Cairo refuses a matrix that cannot be inverted; a vanishing scale
    // stands for it, so that drawing under it covers nothing and the
    // bounds queries see a singular matrix.
    cairo_scale(t_cr, 1e-30, 1e-30);
    return;
  }
  // Reached only with an invertible matrix. A singular one would leave the canvas in a lasting
  // error state and so end all further drawing on it.
  cairo_transform(t_cr, &t_m);
}

void KyGfxContextTranslateCTM(KyGfxContext *p_context, float p_tx, float p_ty) {
  KyGfxContextConcatCTM(p_context, KyGfxAffineTransformMakeTranslation(p_tx, p_ty));
}

void KyGfxContextScaleCTM(KyGfxContext *p_context, float p_sx, float p_sy) {
  // A zero factor on either axis makes the matrix singular, so a scale of (0, 1) takes the
  // vanishing-scale branch and shrinks both axes.
  KyGfxContextConcatCTM(p_context, KyGfxAffineTransformMakeScale(p_sx, p_sy));
}

void KyGfxContextResetCTM(KyGfxContext *p_context) {
  // Replaces the matrix outright, so it also undoes the vanishing scale left by a singular matrix.
  // The clip keeps its place on the device.
  if (IsLive(p_context)) cairo_identity_matrix(KyGfxContextTop(p_context));
}

KyGfxAffineTransform KyGfxContextGetDeviceTransform(const KyGfxContext *p_context) {
  if (p_context == nullptr) return KyGfxAffineTransformMakeIdentity();
  cairo_matrix_t t_m;
  cairo_get_matrix(KyGfxContextTop(p_context), &t_m);
  return KyGfxTransformFromCairo(t_m);
}

void KyGfxContextSetClipToRect(KyGfxContext *p_context, const KyGfxRectangle &p_rect) { Clip(p_context, p_rect, true); }

void KyGfxContextClipToRect(KyGfxContext *p_context, const KyGfxRectangle &p_rect) { Clip(p_context, p_rect, false); }

void KyGfxContextClipToRegion(KyGfxContext *p_context, const KyGfxRegion *p_region) {
  if (!IsLive(p_context) || p_region == nullptr) return;
  KyGfxAffineTransform t_matrix = KyGfxContextGetDeviceTransform(p_context);
  KyGfxRegion *t_transformed = nullptr;
  const KyGfxRegion *t_device = p_region;
  // With an identity matrix the caller's region is used directly and t_transformed stays null. The
  // destroy at the end is given only the transformed copy, never the caller's region.
  if (!KyGfxAffineTransformIsIdentity(t_matrix)) {
    if (!KyGfxRegionTransform(p_region, t_matrix, t_transformed)) {
      p_context->valid = false;
      return;
    }
    t_device = t_transformed;
  }
  cairo_t *t_cr = KyGfxContextTop(p_context);
  // The rectangles are already in device pixels, so the user matrix must be out of the way while
  // they are added, or it would apply twice. This save exists only to bring that matrix back.
  cairo_save(t_cr);
  cairo_identity_matrix(t_cr);
  cairo_new_path(t_cr);
  KyGfxRegionIterate(
      t_device,
      [](void *p_cr, const KyGfxIntegerRectangle &p_rect) {
        cairo_rectangle(static_cast<cairo_t *>(p_cr), p_rect.x, p_rect.y, p_rect.width, p_rect.height);
        return true;
      },
      t_cr);
  // Rectangles of a region never overlap, so winding gives their union; an
  // empty region clips everything away.
  cairo_restore(t_cr);
  cairo_set_fill_rule(t_cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_antialias(t_cr, CAIRO_ANTIALIAS_NONE);
  // Must follow the restore: the clip is part of the saved state and would be undone by it. The
  // path is not, and Cairo has already placed it in device space, so it survives the return of the
  // user matrix.
  cairo_clip(t_cr);
  KyGfxRegionDestroy(t_transformed);
  KyGfxContextCheckCairo(p_context);
}

KyGfxRectangle KyGfxContextGetDeviceClipBounds(const KyGfxContext *p_context) {
  if (p_context == nullptr) return {0, 0, 0, 0};
  KyGfxEdgeRect t_clip = KyGfxCanvasDeviceClip(KyGfxContextTop(p_context));
  // Turns edges into origin and size: left 10 and right 30 give x 10 and width 20.
  return {static_cast<float>(t_clip.left), static_cast<float>(t_clip.top),
          static_cast<float>(t_clip.right - t_clip.left), static_cast<float>(t_clip.bottom - t_clip.top)};
}

KyGfxRectangle KyGfxContextGetClipBounds(const KyGfxContext *p_context) {
  KyGfxRectangle t_device = KyGfxContextGetDeviceClipBounds(p_context);
  if (p_context == nullptr) return t_device;
  KyGfxAffineTransform t_matrix = KyGfxContextGetDeviceTransform(p_context);
  if (KyGfxAffineTransformIsIdentity(t_matrix)) return t_device;
  float t_det = t_matrix.a * t_matrix.d - t_matrix.b * t_matrix.c;
  // The product is held in a float, so the vanishing scale of KyGfxContextConcatCTM gives 1e-60,
  // which underflows to exactly 0 and lands here instead of producing a huge rectangle.
  if (t_det == 0 || !std::isfinite(t_det)) return {0, 0, 0, 0};
  // Maps the device clip back to user space. Under a plain scale of 2, a device clip of 200 by 100
  // at the origin becomes 100 by 50.
  return KyGfxRectangleApplyAffineTransform(t_device, KyGfxAffineTransformInvert(t_matrix));
}

void KyGfxContextBeginPath(KyGfxContext *p_context) {
  if (!IsLive(p_context)) return;
  // A path still waiting for its fill or stroke makes a second begin an error. This includes one
  // that a building call made on demand, so begin has to come before the first segment.
  if (p_context->path != nullptr) {
    p_context->valid = false;
    return;
  }
  p_context->valid = KyGfxPathCreateMutable(p_context->path);
}

void KyGfxContextMoveTo(KyGfxContext *p_context, float p_x, float p_y) {
  // The pattern shared by the building calls: fetch or make the path, add to it, then copy its
  // flag, so that a segment the path refuses invalidates the whole context.
  KyGfxPath *t_path = CurrentPath(p_context);
  if (t_path == nullptr) return;
  KyGfxPathMoveTo(t_path, p_x, p_y);
  TakePathFlag(p_context);
}

void KyGfxContextLineTo(KyGfxContext *p_context, float p_x, float p_y) {
  KyGfxPath *t_path = CurrentPath(p_context);
  if (t_path == nullptr) return;
  KyGfxPathLineTo(t_path, p_x, p_y);
  TakePathFlag(p_context);
}

void KyGfxContextCubicTo(KyGfxContext *p_context, float p_c1x, float p_c1y, float p_c2x, float p_c2y, float p_x,
                         float p_y) {
  KyGfxPath *t_path = CurrentPath(p_context);
  if (t_path == nullptr) return;
  KyGfxPathCubicTo(t_path, p_c1x, p_c1y, p_c2x, p_c2y, p_x, p_y);
  TakePathFlag(p_context);
}

void KyGfxContextCloseSubpath(KyGfxContext *p_context) {
  KyGfxPath *t_path = CurrentPath(p_context);
  if (t_path == nullptr) return;
  KyGfxPathCloseSubpath(t_path);
  TakePathFlag(p_context);
}

void KyGfxContextAddRectangle(KyGfxContext *p_context, const KyGfxRectangle &p_rect) {
  KyGfxPath *t_path = CurrentPath(p_context);
  if (t_path == nullptr) return;
  KyGfxPathAddRectangle(t_path, p_rect.x, p_rect.y, p_rect.width, p_rect.height);
  TakePathFlag(p_context);
}

void KyGfxContextAddLine(KyGfxContext *p_context, float p_x1, float p_y1, float p_x2, float p_y2) {
  KyGfxPath *t_path = CurrentPath(p_context);
  if (t_path == nullptr) return;
  KyGfxPathAddLine(t_path, p_x1, p_y1, p_x2, p_y2);
  TakePathFlag(p_context);
}

void KyGfxContextAddPolygon(KyGfxContext *p_context, const KyGfxPoint *p_points, uint32_t p_count) {
  KyGfxPath *t_path = CurrentPath(p_context);
  if (t_path == nullptr) return;
  KyGfxPathAddPolygon(t_path, p_points, p_count);
  TakePathFlag(p_context);
}

void KyGfxContextAddPolyline(KyGfxContext *p_context, const KyGfxPoint *p_points, uint32_t p_count) {
  KyGfxPath *t_path = CurrentPath(p_context);
  if (t_path == nullptr) return;
  KyGfxPathAddPolyline(t_path, p_points, p_count);
  TakePathFlag(p_context);
}

// Appends to the current path, making one first if needed. Only the current path's flag is taken
// over afterwards, not that of p_other.
void KyGfxContextAddPath(KyGfxContext *p_context, const KyGfxPath *p_other) {
  KyGfxPath *t_path = CurrentPath(p_context);
  if (t_path == nullptr) return;
  KyGfxPathAddPath(t_path, p_other);
  TakePathFlag(p_context);
}

void KyGfxContextAddDot(KyGfxContext *p_context, float p_x, float p_y) {
  // Goes through the rectangle call and so inherits its path creation and flag handling. A dot at
  // (10, 20) covers 10 to 10.25 across and 20 to 20.25 down.
  KyGfxContextAddRectangle(p_context, {p_x, p_y, 0.25f, 0.25f});
}

bool KyGfxContextCopyImage(KyGfxContext *p_context, KyGfxImage *&r_image) {
  if (!IsLive(p_context)) return false;
  KyGfxImage *t_image = KyNew<KyGfxImage>();
  if (t_image == nullptr) {
    p_context->valid = false;
    return false;
  }
  cairo_surface_t *t_surface = p_context->layer->surface;
  // Cairo may hold back drawing, so it is flushed to make the pixels current before anyone reads
  // them through the image.
  cairo_surface_flush(t_surface);
  // The image takes its own reference on the surface, so the surface object outlives the layer and
  // the context if the image is kept longer. No pixels are copied.
  t_image->surface = cairo_surface_reference(t_surface);
  r_image = t_image;
  return true;
}
