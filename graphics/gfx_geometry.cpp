/*
 * Does the arithmetic of affine transforms, points, sizes and rectangles, on values alone and with
 * no shared state. Rotate, translate and scale each build a simple transform and hand it to the
 * concatenation, which fixes the order of application. Rectangles come as origin and size, in
 * floats or integers, or as four edges; the origin-and-size intersections clamp an empty result to
 * zero size, while the edge form leaves it inverted. Conversions to integers round outward, so the
 * result covers the source area.
 */
#include <algorithm>
#include <cmath>

#include "graphics/affine_transform.h"
#include "graphics/gfx_rectangle.h"

KyGfxAffineTransform KyGfxAffineTransformMakeIdentity() { return {1, 0, 0, 1, 0, 0}; }

// A quarter turn takes (1, 0) to (0, 1), which is clockwise where y grows downward. Results carry
// float error, so a full turn need not pass KyGfxAffineTransformIsIdentity.
KyGfxAffineTransform KyGfxAffineTransformMakeRotation(float p_degrees) {
  float t_radians = p_degrees * static_cast<float>(M_PI) / 180.0f;
  float t_cos = cosf(t_radians);
  float t_sin = sinf(t_radians);
  return {t_cos, t_sin, -t_sin, t_cos, 0, 0};
}

KyGfxAffineTransform KyGfxAffineTransformMakeTranslation(float p_tx, float p_ty) { return {1, 0, 0, 1, p_tx, p_ty}; }

KyGfxAffineTransform KyGfxAffineTransformMakeScale(float p_sx, float p_sy) { return {p_sx, 0, 0, p_sy, 0, 0}; }

// The result applies p_t2 first and p_t1 second; swapping them changes it. Scaling by 2 as p_t1
// with a shift of 3 as p_t2 gives tx = 6, so x = 1 lands on 8, that is (1 + 3) x 2.
KyGfxAffineTransform KyGfxAffineTransformConcat(const KyGfxAffineTransform &p_t1, const KyGfxAffineTransform &p_t2) {
  KyGfxAffineTransform t_result;
  t_result.a = p_t1.a * p_t2.a + p_t1.c * p_t2.b;
  t_result.b = p_t1.b * p_t2.a + p_t1.d * p_t2.b;
  t_result.c = p_t1.a * p_t2.c + p_t1.c * p_t2.d;
  t_result.d = p_t1.b * p_t2.c + p_t1.d * p_t2.d;
  t_result.tx = p_t1.a * p_t2.tx + p_t1.c * p_t2.ty + p_t1.tx;
  t_result.ty = p_t1.b * p_t2.tx + p_t1.d * p_t2.ty + p_t1.ty;
  return t_result;
}

KyGfxAffineTransform KyGfxAffineTransformRotate(const KyGfxAffineTransform &p_t, float p_degrees) {
  // The rotation goes in first place, so it acts after p_t and turns about the final origin,
  // moving p_t's translation too.
  return KyGfxAffineTransformConcat(KyGfxAffineTransformMakeRotation(p_degrees), p_t);
}

KyGfxAffineTransform KyGfxAffineTransformTranslate(const KyGfxAffineTransform &p_t, float p_tx, float p_ty) {
  // The shift happens after p_t, so it is simply added to tx and ty and is not scaled by p_t.
  return KyGfxAffineTransformConcat(KyGfxAffineTransformMakeTranslation(p_tx, p_ty), p_t);
}

KyGfxAffineTransform KyGfxAffineTransformScale(const KyGfxAffineTransform &p_t, float p_sx, float p_sy) {
  // Acts after p_t, so an existing translation is scaled as well: tx = 5 scaled by 2 becomes 10.
  return KyGfxAffineTransformConcat(KyGfxAffineTransformMakeScale(p_sx, p_sy), p_t);
}

KyGfxAffineTransform KyGfxAffineTransformInvert(const KyGfxAffineTransform &p_t) {
  // Must not be zero: a transform that flattens the plane has no inverse, and the divisions would
  // yield infinities or NaN without any error.
  float t_det = p_t.a * p_t.d - p_t.b * p_t.c;
  KyGfxAffineTransform t_result;
  t_result.a = p_t.d / t_det;
  t_result.b = -p_t.b / t_det;
  t_result.c = -p_t.c / t_det;
  t_result.d = p_t.a / t_det;
  // The old translation is sent through the inverted matrix and negated. For scale 2 and tx = 6
  // this gives 0 - (2 / 4) x 6 = -3, so 8 goes back to 8 / 2 - 3 = 1.
  t_result.tx = (p_t.c / t_det) * p_t.ty - (p_t.d / t_det) * p_t.tx;
  t_result.ty = (p_t.b / t_det) * p_t.tx - (p_t.a / t_det) * p_t.ty;
  return t_result;
}

bool KyGfxAffineTransformIsIdentity(const KyGfxAffineTransform &p_t) {
  // Compared exactly, with no tolerance.
  return p_t.a == 1 && p_t.b == 0 && p_t.c == 0 && p_t.d == 1 && p_t.tx == 0 && p_t.ty == 0;
}

KyGfxPoint KyGfxPointApplyAffineTransform(const KyGfxPoint &p_point, const KyGfxAffineTransform &p_t) {
  return {p_t.a * p_point.x + p_t.c * p_point.y + p_t.tx, p_t.b * p_point.x + p_t.d * p_point.y + p_t.ty};
}

KyGfxSize KyGfxSizeApplyAffineTransform(const KyGfxSize &p_size, const KyGfxAffineTransform &p_t) {
  // A size has no position, so the translation is left out.
  return {p_t.a * p_size.width + p_t.c * p_size.height, p_t.b * p_size.width + p_t.d * p_size.height};
}

KyGfxRectangle KyGfxRectangleApplyAffineTransform(const KyGfxRectangle &p_rect, const KyGfxAffineTransform &p_t) {
  // With no rotation or skew the image is itself a rectangle, and the corners need not be mapped.
  if (p_t.b == 0 && p_t.c == 0)
    return {p_t.a * p_rect.x + p_t.tx, p_t.d * p_rect.y + p_t.ty, p_t.a * p_rect.width, p_t.d * p_rect.height};
  KyGfxPoint t_corners[4] = {{p_rect.x, p_rect.y},
                             {p_rect.x + p_rect.width, p_rect.y},
                             {p_rect.x, p_rect.y + p_rect.height},
                             {p_rect.x + p_rect.width, p_rect.y + p_rect.height}};
  // Starts inside out so that the first corner sets all four edges. A quarter turn of {0, 0, 4, 2}
  // yields about {-2, 0, 2, 4}, the bounding box.
  float t_left = INFINITY, t_top = INFINITY, t_right = -INFINITY, t_bottom = -INFINITY;
  for (const KyGfxPoint &t_corner : t_corners) {
    KyGfxPoint t_mapped = KyGfxPointApplyAffineTransform(t_corner, p_t);
    t_left = std::min(t_left, t_mapped.x);
    t_top = std::min(t_top, t_mapped.y);
    t_right = std::max(t_right, t_mapped.x);
    t_bottom = std::max(t_bottom, t_mapped.y);
  }
  return {t_left, t_top, t_right - t_left, t_bottom - t_top};
}

KyGfxRectangle KyGfxRectangleIntersection(const KyGfxRectangle &p_r1, const KyGfxRectangle &p_r2) {
  float t_x = std::max(p_r1.x, p_r2.x);
  float t_y = std::max(p_r1.y, p_r2.y);
  float t_width = std::min(p_r1.x + p_r1.width, p_r2.x + p_r2.width) - t_x;
  float t_height = std::min(p_r1.y + p_r1.height, p_r2.y + p_r2.height) - t_y;
  // Rectangles that do not meet give a negative extent, clamped here. Spans 0 to 10 and 20 to 25
  // give x = 20 and width 0.
  return {t_x, t_y, std::max(t_width, 0.0f), std::max(t_height, 0.0f)};
}

KyGfxIntegerRectangle KyGfxIntegerRectangleIntersection(const KyGfxIntegerRectangle &p_r1,
                                                        const KyGfxIntegerRectangle &p_r2) {
  // Worked in 64 bits because an origin plus a size can pass the 32-bit limit, as 2000000000 +
  // 2000000000 does.
  int64_t t_x = std::max(p_r1.x, p_r2.x);
  int64_t t_y = std::max(p_r1.y, p_r2.y);
  int64_t t_width = std::min(int64_t{p_r1.x} + p_r1.width, int64_t{p_r2.x} + p_r2.width) - t_x;
  int64_t t_height = std::min(int64_t{p_r1.y} + p_r1.height, int64_t{p_r2.y} + p_r2.height) - t_y;
  return {static_cast<int32_t>(t_x), static_cast<int32_t>(t_y), static_cast<int32_t>(std::max<int64_t>(t_width, 0)),
          static_cast<int32_t>(std::max<int64_t>(t_height, 0))};
}

KyGfxIntegerRectangle KyGfxRectangleGetIntegerBounds(const KyGfxRectangle &p_rect) {
  float t_left = floorf(p_rect.x);
  float t_top = floorf(p_rect.y);
  // An empty rectangle has to stay empty: rounding x = 0.5 and width 0 outward would otherwise
  // give it a width of 1.
  if (p_rect.width == 0 || p_rect.height == 0)
    return {static_cast<int32_t>(t_left), static_cast<int32_t>(t_top), 0, 0};
  // The far edge is rounded, not the width: x = 0.5 and width 1 span 0.5 to 1.5, so the result
  // runs from 0 to 2.
  float t_right = ceilf(p_rect.x + p_rect.width);
  float t_bottom = ceilf(p_rect.y + p_rect.height);
  return {static_cast<int32_t>(t_left), static_cast<int32_t>(t_top), static_cast<int32_t>(t_right - t_left),
          static_cast<int32_t>(t_bottom - t_top)};
}

KyGfxIntegerRectangle KyGfxIntegerRectangleApplyAffineTransform(const KyGfxIntegerRectangle &p_rect,
                                                                const KyGfxAffineTransform &p_t) {
  KyGfxRectangle t_rect = {static_cast<float>(p_rect.x), static_cast<float>(p_rect.y),
                           static_cast<float>(p_rect.width), static_cast<float>(p_rect.height)};
  // Rounding comes last, after the mapping. {1, 1, 3, 3} at scale 0.5 spans 0.5 to 2 and becomes
  // {0, 0, 2, 2}.
  return KyGfxRectangleGetIntegerBounds(KyGfxRectangleApplyAffineTransform(t_rect, p_t));
}

KyGfxEdgeRect KyGfxEdgeRectIntersect(const KyGfxEdgeRect &p_a, const KyGfxEdgeRect &p_b) {
  // Not clamped: edges that do not overlap come back with left beyond right or top beyond bottom,
  // which callers must read as empty.
  return {std::max(p_a.left, p_b.left), std::max(p_a.top, p_b.top), std::min(p_a.right, p_b.right),
          std::min(p_a.bottom, p_b.bottom)};
}

KyGfxEdgeRect KyGfxEdgeRectUnion(const KyGfxEdgeRect &p_a, const KyGfxEdgeRect &p_b) {
  // An empty rectangle still counts by its edges: {0, 0, 0, 0} joined with {10, 10, 20, 20} gives
  // {0, 0, 20, 20}.
  return {std::min(p_a.left, p_b.left), std::min(p_a.top, p_b.top), std::max(p_a.right, p_b.right),
          std::max(p_a.bottom, p_b.bottom)};
}

KyGfxEdgeRect KyGfxEdgeRectGrow(const KyGfxEdgeRect &p_r, int32_t p_gx, int32_t p_gy) {
  // Each side moves by the full amount, so the width changes by twice p_gx. Negative amounts
  // shrink, and can push the edges past each other.
  return {p_r.left - p_gx, p_r.top - p_gy, p_r.right + p_gx, p_r.bottom + p_gy};
}

KyGfxEdgeRect KyGfxEdgeRectShift(const KyGfxEdgeRect &p_r, int32_t p_dx, int32_t p_dy) {
  return {p_r.left + p_dx, p_r.top + p_dy, p_r.right + p_dx, p_r.bottom + p_dy};
}

KyGfxEdgeRect KyGfxEdgeRectRoundOut(float p_left, float p_top, float p_right, float p_bottom) {
  // floorf moves negative edges outward too: -0.5 becomes -1, where a bare cast would give 0.
  // Whole numbers stay as they are.
  return {static_cast<int32_t>(floorf(p_left)), static_cast<int32_t>(floorf(p_top)),
          static_cast<int32_t>(ceilf(p_right)), static_cast<int32_t>(ceilf(p_bottom))};
}
