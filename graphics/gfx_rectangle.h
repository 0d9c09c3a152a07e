// The graphics library's rectangles, value records, and their arithmetic.
#ifndef KY_GRAPHICS_GFX_RECTANGLE_H
#define KY_GRAPHICS_GFX_RECTANGLE_H

#include <cstdint>

#include "graphics/affine_transform.h"

struct KyGfxRectangle {
  float x;
  float y;
  float width;
  float height;
};

struct KyGfxIntegerRectangle {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// With neither skew term the map is applied to the origin and size, so a
// negative scale gives a negative size; otherwise the bounds of the four
// mapped corners.
KyGfxRectangle KyGfxRectangleApplyAffineTransform(const KyGfxRectangle &p_rect, const KyGfxAffineTransform &p_t);
// Sizes are raised to 0 when the rectangles do not meet.
KyGfxRectangle KyGfxRectangleIntersection(const KyGfxRectangle &p_r1, const KyGfxRectangle &p_r2);
KyGfxIntegerRectangle KyGfxIntegerRectangleIntersection(const KyGfxIntegerRectangle &p_r1,
                                                        const KyGfxIntegerRectangle &p_r2);
// Rounded outward; a rectangle with a zero side has zero size (its origin
// still floored).
KyGfxIntegerRectangle KyGfxRectangleGetIntegerBounds(const KyGfxRectangle &p_rect);
KyGfxIntegerRectangle KyGfxIntegerRectangleApplyAffineTransform(const KyGfxIntegerRectangle &p_rect,
                                                                const KyGfxAffineTransform &p_t);

// Edge rectangles (left, top, right, bottom) as the layer code computes on
// them; an inverted one counts as empty.
struct KyGfxEdgeRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

inline bool KyGfxEdgeRectIsEmpty(const KyGfxEdgeRect &p_r) { return p_r.left >= p_r.right || p_r.top >= p_r.bottom; }
KyGfxEdgeRect KyGfxEdgeRectIntersect(const KyGfxEdgeRect &p_a, const KyGfxEdgeRect &p_b);
KyGfxEdgeRect KyGfxEdgeRectUnion(const KyGfxEdgeRect &p_a, const KyGfxEdgeRect &p_b);
KyGfxEdgeRect KyGfxEdgeRectGrow(const KyGfxEdgeRect &p_r, int32_t p_gx, int32_t p_gy);
KyGfxEdgeRect KyGfxEdgeRectShift(const KyGfxEdgeRect &p_r, int32_t p_dx, int32_t p_dy);
// Floor of left and top, ceiling of right and bottom.
KyGfxEdgeRect KyGfxEdgeRectRoundOut(float p_left, float p_top, float p_right, float p_bottom);

#endif
