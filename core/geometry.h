// The geometry of the object model: rectangles (signed 16-bit origin,
// unsigned 16-bit size, right and bottom edges exclusive), points and point
// lists, the pointer tools' grid snap, oval and arc outlines as point lists,
// the hit tests of lines and polygons, and the text forms scripts read.
//
// In a point list a point whose x is -32768 (kKyPointSeparator) separates
// polygons. Results are computed in 32 or 64 bits and stored back into the
// 16-bit fields, so they keep the low 16 bits unless an operation says it
// clamps.
#ifndef KY_CORE_GEOMETRY_H
#define KY_CORE_GEOMETRY_H

#include <cstdint>

#include "core/screen_types.h"
#include "core/string_slice.h"

class KyEvalContext;
class KyStack;

constexpr int16_t kKyPointSeparator = -32768;

// A rectangle of four 32-bit fields, for coordinates that can pass the 16-bit
// range (screen and print layouts).
struct KyRectangle32 {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The pointer tools' grid, kept by the global properties grid and gridSize.
extern bool Kygrid;
extern uint16_t Kygridsize;

KyRectangle KyRectangleSet(int16_t p_x, int16_t p_y, uint16_t p_width, uint16_t p_height);
KyRectangle32 KyRectangleSet32(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height);
// The rectangle whose corners are both points, each point inside it.
KyRectangle KyRectangleFromPoints(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2);
inline int32_t KyRectangleRight(const KyRectangle &p_rect) { return int32_t{p_rect.x} + p_rect.width; }
inline int32_t KyRectangleBottom(const KyRectangle &p_rect) { return int32_t{p_rect.y} + p_rect.height; }
inline bool KyRectangleIsEmpty(const KyRectangle &p_rect) { return p_rect.width == 0 || p_rect.height == 0; }
bool KyRectangleContainsPoint(const KyRectangle &p_rect, int32_t p_x, int32_t p_y);
// Edges may coincide.
bool KyRectangleContainsRectangle(const KyRectangle &p_inner, const KyRectangle &p_outer);
KyRectangle KyRectangleOffset(const KyRectangle &p_rect, int32_t p_dx, int32_t p_dy);
// Sizes that would go below 0 become 0 (and above 65535, 65535).
KyRectangle KyRectangleInset(const KyRectangle &p_rect, int32_t p_amount);
// Multiplies every field by the factor; a negative factor divides by its
// magnitude instead.
KyRectangle KyRectangleScale(const KyRectangle &p_rect, int32_t p_factor);
KyRectangle KyRectangleCenterIn(const KyRectangle &p_bounds, uint16_t p_width, uint16_t p_height);
// Moves the rectangle (size kept) inside the bounds; left and top win when it
// is larger.
KyRectangle KyRectangleConstrain(const KyRectangle &p_rect, int32_t p_x, int32_t p_y, int32_t p_width,
                                 int32_t p_height);
// Cuts the rectangle to the bounds.
KyRectangle KyRectangleClamp(const KyRectangle &p_rect, int32_t p_x, int32_t p_y, int32_t p_width,
                             int32_t p_height);
KyRectangle KyRectangleIntersect(const KyRectangle &p_a, const KyRectangle &p_b);
// The bounding rectangle; its size is held at 65535.
KyRectangle KyRectangleUnion(const KyRectangle &p_a, const KyRectangle &p_b);
// What is left of a when b covers a whole band of it (its full width or full
// height) on one side; a itself otherwise.
KyRectangle KyRectangleSubtract(const KyRectangle &p_a, const KyRectangle &p_b);

// "left,top,right,bottom" and "x,y"; the outputs are untouched unless the
// whole text matches.
bool KyRectangleParse(const KyStringSlice &p_text, int16_t &r_left, int16_t &r_top, int16_t &r_right,
                      int16_t &r_bottom);
bool KyPointParse(const KyStringSlice &p_text, int16_t &r_x, int16_t &r_y);

// KyStackScreenPlacement: where a stack's rectangles are on the screen,
// which the object model knows (the stack's window and its view
// transform); the program registers the one implementation (core/seam.h).
// Main thread only.
// - rectangletoscreen: the screen's bounding rectangle of a rectangle in
//   the stack's card coordinates; false when the stack cannot place it.
class KyStackScreenPlacement {
 public:
  virtual ~KyStackScreenPlacement() = default;
  virtual bool rectangletoscreen(KyStack *p_stack, const KyRectangle &p_rect, KyRectangle &r_rect) = 0;
};
// The same, false for no stack.
bool KyStackRectangleToScreen(KyStack *p_stack, const KyRectangle &p_rect, KyRectangle &r_rect);

// Rounds a coordinate to the nearest multiple of gridSize while the grid is
// on.
void KyGridSnap(int16_t &x_coordinate);

// One "x,y" line per point, separators as empty lines, joined by line feeds.
// False only when out of memory.
bool KyPointListFormat(const KyPoint *p_points, uint32_t p_count, KyEvalContext &r_context);
// Reads "x,y" lines; an empty line or a bad point becomes a separator. The
// list given in (KyMemoryFree) is replaced by a new one, null for no points.
// The answer is false when any separator was made or memory ran out; the
// points read are handed out in either case.
bool KyPointListParse(KyPoint *&x_points, uint32_t &x_count, const KyStringSlice &p_text);
void KyPointListOffset(KyPoint *x_points, uint32_t p_count, int32_t p_dx, int32_t p_dy);
// True when (x, y) is within about half the tolerance of a segment between
// consecutive points.
bool KyPointListNear(const KyPoint *p_points, uint32_t p_count, int32_t p_x, int32_t p_y, uint16_t p_tolerance);
// The even-odd rule over the consecutive pairs of the list (not closed
// automatically).
bool KyPointListContains(const KyPoint *p_points, uint32_t p_count, int32_t p_x, int32_t p_y);

double KyPointDistanceSquared(int32_t p_x1, int32_t p_y1, int32_t p_x2, int32_t p_y2);
// The squared distance from (x, y) to the nearest point of the segment, that
// point's coordinates truncated to integers.
double KySegmentDistanceSquared(int32_t p_x1, int32_t p_y1, int32_t p_x2, int32_t p_y2, int32_t p_x, int32_t p_y);

// The number of points an outline array holds.
constexpr uint32_t kKyOvalOutlineCapacity = 361;
// The outline of the oval (or, with a small radius, the rounded rectangle)
// inscribed in the rectangle, one point per whole degree counterclockwise from
// 3 o'clock; degrees outside a non-zero arc become the centre. Repeated
// points are dropped. The array given in (KyMemoryFree) is replaced by a new
// one of kKyOvalOutlineCapacity points. Needs the sine table
// (KyNumericInitialize). False only when out of memory (no points then).
bool KyOvalOutline(KyPoint *&x_points, uint32_t &r_count, const KyRectangle &p_rect, uint16_t p_radius,
                   int32_t p_start_angle, int32_t p_arc_angle);

// The lowest set bit of the mask (32 when none) and the length of the run of
// set bits from there.
void KyMaskShift(uint32_t p_mask, uint32_t &r_shift, uint32_t &r_width);

#endif
