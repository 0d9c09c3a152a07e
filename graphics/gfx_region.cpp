/*
 * Keeps sets of integer pixels as Cairo regions and offers union, translation, bounds, iteration
 * and affine mapping on them. Failures come back as false, and the reading calls treat a null or
 * failed region as empty. Mapping takes one of two routes: without skew terms each rectangle is
 * mapped on its own, otherwise the region is drawn into an 8-bit mask and read back as
 * one-pixel-high runs. Both routes collect their rectangles in a fresh region through
 * KyGfxRegionAddRect, which leaves the source unchanged.
 */
#include "graphics/gfx_region.h"

#include <cairo.h>

#include <cmath>

#include "core/memory.h"
#include "graphics/gfx_context_internal.h"

struct KyGfxRegion {
  // Owned by this record, which is why copying is deleted: two records would destroy the same
  // region. It is null only until KyGfxRegionCreate fills it.
  cairo_region_t *region = nullptr;

  KyGfxRegion() = default;
  KyGfxRegion(const KyGfxRegion &) = delete;
  KyGfxRegion &operator=(const KyGfxRegion &) = delete;
  ~KyGfxRegion() {
    if (region != nullptr) cairo_region_destroy(region);
  }
};

namespace {

bool Usable(const KyGfxRegion *p_region) {
  // Cairo keeps an error in the region once an operation has failed, so this also refuses regions
  // damaged by an earlier call.
  return p_region != nullptr && cairo_region_status(p_region->region) == CAIRO_STATUS_SUCCESS;
}

cairo_rectangle_int_t ToCairo(const KyGfxIntegerRectangle &p_rect) {
  return {p_rect.x, p_rect.y, p_rect.width, p_rect.height};
}

// Adds the covered runs of each row of an 8-bit mask placed at (x, y).
bool AddMaskRuns(KyGfxRegion *p_region, cairo_surface_t *p_mask, int32_t p_x, int32_t p_y) {
  // Finishes pending drawing, so the bytes read below are up to date.
  cairo_surface_flush(p_mask);
  const uint8_t *t_pixels = cairo_image_surface_get_data(p_mask);
  int32_t t_stride = cairo_image_surface_get_stride(p_mask);
  int32_t t_width = cairo_image_surface_get_width(p_mask), t_height = cairo_image_surface_get_height(p_mask);
  for (int32_t y = 0; y < t_height; y++) {
    const uint8_t *t_row = t_pixels + size_t(y) * t_stride;
    int32_t x = 0;
    // Each turn skips zeros, then spans non-zero bytes. A first row of 0, 255, 255, 0, 255 placed
    // at (10, 5) adds {11, 5, 2, 1} and {14, 5, 1, 1}. Trailing zeros leave x equal to t_start and
    // add nothing.
    while (x < t_width) {
      while (x < t_width && t_row[x] == 0) x++;
      int32_t t_start = x;
      while (x < t_width && t_row[x] != 0) x++;
      if (x > t_start && !KyGfxRegionAddRect(p_region, {p_x + t_start, p_y + y, x - t_start, 1})) return false;
    }
  }
  return true;
}

bool TransformByOutline(const KyGfxRegion *p_region, const KyGfxAffineTransform &p_transform,
                        KyGfxRegion *p_result) {
  KyGfxIntegerRectangle t_source = KyGfxRegionGetBounds(p_region);
  // An empty source has nothing to draw, and the still empty result is already correct.
  if (t_source.width == 0) return true;
  KyGfxIntegerRectangle t_bounds = KyGfxIntegerRectangleApplyAffineTransform(t_source, p_transform);
  // The mask covers just the mapped bounds. If these have a zero side or one above 32767, no
  // surface is made and the transform fails.
  cairo_surface_t *t_mask = KyGfxSurfaceCreate(CAIRO_FORMAT_A8, t_bounds.width, t_bounds.height);
  if (t_mask == nullptr) return false;
  // KyGfxSurfaceCreate does not clear its pixels, and any leftover non-zero byte would be read as
  // covered.
  KyMemoryClear(cairo_image_surface_get_data(t_mask),
                size_t(cairo_image_surface_get_stride(t_mask)) * size_t(t_bounds.height));
  cairo_surface_mark_dirty(t_mask);
  cairo_t *t_cr = cairo_create(t_mask);
  // Cairo applies the later transformation first: points go through p_transform, then shift so
  // that the bounds' corner lands on mask pixel (0, 0).
  cairo_translate(t_cr, -t_bounds.x, -t_bounds.y);
  cairo_matrix_t t_m = KyGfxTransformToCairo(p_transform);
  cairo_transform(t_cr, &t_m);
  int t_count = cairo_region_num_rectangles(p_region->region);
  for (int i = 0; i < t_count; i++) {
    cairo_rectangle_int_t t_rect;
    cairo_region_get_rectangle(p_region->region, i, &t_rect);
    cairo_rectangle(t_cr, t_rect.x, t_rect.y, t_rect.width, t_rect.height);
  }
  // Without antialiasing a pixel is either covered or not. Partial coverage would leave non-zero
  // bytes along slanted edges, and AddMaskRuns would count them all.
  cairo_set_antialias(t_cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(t_cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(t_cr);
  // A context keeps its first error, so this one test covers the drawing calls above.
  bool t_ok = cairo_status(t_cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(t_cr);
  t_ok = t_ok && AddMaskRuns(p_result, t_mask, t_bounds.x, t_bounds.y);
  cairo_surface_destroy(t_mask);
  return t_ok;
}

}  // namespace

bool KyGfxRegionCreate(KyGfxRegion *&r_region) {
  std::unique_ptr<KyGfxRegion> t_region = KyMakeOwned<KyGfxRegion>();
  if (t_region == nullptr) return false;
  t_region->region = cairo_region_create();
  // On this return t_region deletes the record and its region; r_region is written only on
  // success.
  if (cairo_region_status(t_region->region) != CAIRO_STATUS_SUCCESS) return false;
  r_region = t_region.release();
  return true;
}

void KyGfxRegionDestroy(KyGfxRegion *p_region) {
  // The region's owners end it here.
  delete p_region;
}

bool KyGfxRegionSetRect(KyGfxRegion *p_region, const KyGfxIntegerRectangle &p_rect) {
  if (p_region == nullptr) return false;
  cairo_rectangle_int_t t_rect = ToCairo(p_rect);
  // The replacement is built before the old region is destroyed, so a failure leaves the old
  // contents in place. The old region's status is not tested, so this can also replace one that
  // has failed.
  cairo_region_t *t_new = cairo_region_create_rectangle(&t_rect);
  if (cairo_region_status(t_new) != CAIRO_STATUS_SUCCESS) {
    cairo_region_destroy(t_new);
    return false;
  }
  cairo_region_destroy(p_region->region);
  p_region->region = t_new;
  return true;
}

bool KyGfxRegionAddRect(KyGfxRegion *p_region, const KyGfxIntegerRectangle &p_rect) {
  if (!Usable(p_region)) return false;
  // A rectangle without area changes nothing and counts as success, so callers need not filter.
  if (p_rect.width <= 0 || p_rect.height <= 0) return true;
  cairo_rectangle_int_t t_rect = ToCairo(p_rect);
  return cairo_region_union_rectangle(p_region->region, &t_rect) == CAIRO_STATUS_SUCCESS;
}

bool KyGfxRegionAddRects(KyGfxRegion *p_region, const KyGfxIntegerRectangle *p_rects, uint32_t p_count) {
  // The cast below reads the caller's array as Cairo rectangles, which needs records of equal
  // size.
  static_assert(sizeof(KyGfxIntegerRectangle) == sizeof(cairo_rectangle_int_t), "rectangles share a layout");
  if (!Usable(p_region)) return false;
  if (p_count == 0) return true;
  // One region made from the whole batch, then one union: adding the
  // rectangles one by one would merge bands once per rectangle.
  cairo_region_t *t_batch =
      cairo_region_create_rectangles(reinterpret_cast<const cairo_rectangle_int_t *>(p_rects), int(p_count));
  bool t_done = cairo_region_status(t_batch) == CAIRO_STATUS_SUCCESS &&
                cairo_region_union(p_region->region, t_batch) == CAIRO_STATUS_SUCCESS;
  cairo_region_destroy(t_batch);
  return t_done;
}

bool KyGfxRegionOffset(KyGfxRegion *p_region, int32_t p_dx, int32_t p_dy) {
  if (!Usable(p_region)) return false;
  cairo_region_translate(p_region->region, p_dx, p_dy);
  return true;
}

KyGfxIntegerRectangle KyGfxRegionGetBounds(const KyGfxRegion *p_region) {
  if (!Usable(p_region) || cairo_region_is_empty(p_region->region)) return {0, 0, 0, 0};
  cairo_rectangle_int_t t_rect;
  cairo_region_get_extents(p_region->region, &t_rect);
  return {t_rect.x, t_rect.y, t_rect.width, t_rect.height};
}

bool KyGfxRegionIsEmpty(const KyGfxRegion *p_region) {
  return !Usable(p_region) || cairo_region_is_empty(p_region->region);
}

// Returns true only if each rectangle was visited: a callback returning false stops the walk. The
// count is read once, so the callback must not change p_region.
bool KyGfxRegionIterate(const KyGfxRegion *p_region, KyGfxRegionCallback p_callback, void *p_user) {
  if (!Usable(p_region)) return false;
  int t_count = cairo_region_num_rectangles(p_region->region);
  for (int i = 0; i < t_count; i++) {
    cairo_rectangle_int_t t_rect;
    cairo_region_get_rectangle(p_region->region, i, &t_rect);
    if (!p_callback(p_user, {t_rect.x, t_rect.y, t_rect.width, t_rect.height})) return false;
  }
  return true;
}

bool KyGfxRegionTransform(const KyGfxRegion *p_region, const KyGfxAffineTransform &p_transform,
                          KyGfxRegion *&r_region) {
  if (!Usable(p_region)) return false;
  KyGfxRegion *t_result;
  if (!KyGfxRegionCreate(t_result)) return false;
  // Deletes the partial result on failure, until release hands it to the caller.
  std::unique_ptr<KyGfxRegion> t_owned(t_result);
  bool t_ok;
  // With b and c zero, rectangles map to rectangles. A quarter turn has them non-zero and takes
  // the mask route.
  if (p_transform.b == 0 && p_transform.c == 0) {
    // The callback captures nothing, so the result and the transform travel through its user
    // pointer.
    struct Walk {
      KyGfxRegion *result;
      const KyGfxAffineTransform *transform;
    } t_walk = {t_result, &p_transform};
    t_ok = KyGfxRegionIterate(
        p_region,
        [](void *p_user, const KyGfxIntegerRectangle &p_rect) {
          Walk *t_walk = static_cast<Walk *>(p_user);
          KyGfxIntegerRectangle t_mapped = KyGfxIntegerRectangleApplyAffineTransform(p_rect, *t_walk->transform);
          // A negative scale gives a negative size: the rectangle spans
          // back from its mapped origin.
          if (t_mapped.width < 0) {
            // At scale -2, x 0 and width 10 map to x 0 and width -20, which becomes x -20 and
            // width 20. AddRect would skip the rectangle if its width stayed negative.
            t_mapped.x += t_mapped.width;
            t_mapped.width = -t_mapped.width;
          }
          if (t_mapped.height < 0) {
            t_mapped.y += t_mapped.height;
            t_mapped.height = -t_mapped.height;
          }
          // A union, so mapped rectangles that touch or overlap merge; false here ends the
          // iteration and fails the transform.
          return KyGfxRegionAddRect(t_walk->result, t_mapped);
        },
        &t_walk);
  } else {
    t_ok = TransformByOutline(p_region, p_transform, t_result);
  }
  if (!t_ok) return false;
  r_region = t_owned.release();
  return true;
}
