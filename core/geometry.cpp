// Rectangles, points and point lists. Arithmetic is done in 32 bits (64 where
// products of coordinates meet), so no intermediate wraps; only the stored
// 16-bit fields keep their low bits.
#include "core/geometry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "core/seam.h"
#include "platform/host/charclass.h"

// The global properties own these; the weak definitions serve until that
// layer is linked in. The start values are the properties' own.
__attribute__((weak)) bool Kygrid = true;
__attribute__((weak)) uint16_t Kygridsize = 4;


namespace {

// Keeps the low 16 bits, read as signed: 40000 is stored as -25536.
inline int16_t Coordinate(int64_t p_value) { return static_cast<int16_t>(static_cast<uint16_t>(p_value)); }
// Wraps where ClampedSize saturates: 65537 becomes 1 here, but 65535 there.
inline uint16_t Size(int64_t p_value) { return static_cast<uint16_t>(p_value); }
// For differences between edges, where a negative result means that nothing is left: -5 gives 0
// and 70000 gives 65535.
inline uint16_t ClampedSize(int64_t p_value) {
  return p_value < 0 ? 0 : p_value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(p_value);
}
inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

// One axis of KyRectangleClamp: the span [x, x + w) cut to [b, b + bw).
void ClampSpan(int64_t p_x, int64_t p_w, int64_t p_b, int64_t p_bw, int16_t &r_x, uint16_t &r_w) {
  // A span at 10 of size 20 against a bound at 20 of size 50 runs from 20 to 30, so it keeps size
  // 10. A span at 100 against a bound at 0 of size 50 gives left 100 and right 50, and ends up at
  // 50 with size 0.
  int64_t t_left = Max(p_x, p_b);
  int64_t t_right = Min(p_x + p_w, p_b + p_bw);
  if (t_right > t_left) {
    r_x = Coordinate(t_left);
    r_w = ClampedSize(t_right - t_left);
    return;
  }
  // Nothing of it is inside: it keeps its place pressed against the bound
  // it lies beyond, with no size.
  r_x = Coordinate(Min(Max(p_x, p_b), p_b + p_bw));
  r_w = 0;
}

constexpr uint32_t kPointLineMaximum = 14;  // "-32768,-32768" and a line feed

// Appends one point, growing the block to 16 points first and then doubling it. Block and capacity
// are replaced only after the reallocation has succeeded, so on failure the caller still holds the
// points gathered so far.
bool AppendPoint(KyPoint *&x_points, uint32_t &x_count, uint32_t &x_capacity, int16_t p_x, int16_t p_y) {
  if (x_count == x_capacity) {
    // Doubling a larger capacity would wrap the 32-bit count.
    if (x_capacity > 0x7FFFFFFFu) return false;
    uint32_t t_capacity = x_capacity < 16 ? 16 : x_capacity * 2;
    KyPoint *t_points;
    if (!KyMemoryReallocate(x_points, static_cast<size_t>(t_capacity) * sizeof(KyPoint), t_points)) return false;
    x_points = t_points;
    x_capacity = t_capacity;
  }
  x_points[x_count].x = p_x;
  x_points[x_count].y = p_y;
  x_count++;
  return true;
}

inline bool StartsPointText(uint8_t p_char) { return KyCharIsDigit(p_char) || p_char == '-' || p_char == '+'; }

// The rectangle between four edges, wrapped and clamped as a rectangle's
// fields are.
KyRectangle FromEdges(int64_t p_left, int64_t p_top, int64_t p_right, int64_t p_bottom) {
  // Crossed edges give size 0, not a wrapped one: left 50 and right 30 make a rectangle at 50 of
  // width 0.
  return KyRectangle{Coordinate(p_left), Coordinate(p_top), ClampedSize(p_right - p_left),
                     ClampedSize(p_bottom - p_top)};
}

}  // namespace

KyRectangle KyRectangleSet(int16_t p_x, int16_t p_y, uint16_t p_width, uint16_t p_height) {
  return KyRectangle{p_x, p_y, p_width, p_height};
}

KyRectangle32 KyRectangleSet32(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  return KyRectangle32{p_x, p_y, p_width, p_height};
}

// Both points belong to the rectangle, hence the added 1: x values 10 and 4 give x 4 and width 7,
// and two equal points give a rectangle of 1 by 1. The points may come in either order.
KyRectangle KyRectangleFromPoints(int16_t p_x1, int16_t p_y1, int16_t p_x2, int16_t p_y2) {
  KyRectangle t_rect;
  t_rect.x = p_x1 < p_x2 ? p_x1 : p_x2;
  t_rect.y = p_y1 < p_y2 ? p_y1 : p_y2;
  t_rect.width = Size(std::abs(int32_t{p_x2} - p_x1) + 1);
  t_rect.height = Size(std::abs(int32_t{p_y2} - p_y1) + 1);
  return t_rect;
}

// The right and bottom edges are outside: x 10 with width 5 holds 10 to 14. A rectangle without
// width or height therefore contains no point.
bool KyRectangleContainsPoint(const KyRectangle &p_rect, int32_t p_x, int32_t p_y) {
  return p_x >= p_rect.x && p_x < KyRectangleRight(p_rect) && p_y >= p_rect.y && p_y < KyRectangleBottom(p_rect);
}

// The inner rectangle is the first argument. Shared edges are allowed, so a rectangle contains
// itself.
bool KyRectangleContainsRectangle(const KyRectangle &p_inner, const KyRectangle &p_outer) {
  return p_inner.x >= p_outer.x && p_inner.y >= p_outer.y && KyRectangleRight(p_inner) <= KyRectangleRight(p_outer) &&
         KyRectangleBottom(p_inner) <= KyRectangleBottom(p_outer);
}

KyRectangle KyRectangleOffset(const KyRectangle &p_rect, int32_t p_dx, int32_t p_dy) {
  KyRectangle t_rect = p_rect;
  t_rect.x = Coordinate(int64_t{p_rect.x} + p_dx);
  t_rect.y = Coordinate(int64_t{p_rect.y} + p_dy);
  return t_rect;
}

// Each side moves by the amount, so the size loses twice that: x 10, width 20, inset by 3, gives x
// 13 and width 14. A negative amount grows the rectangle. An inset of 15 leaves width 0, but x
// still moves to 25.
KyRectangle KyRectangleInset(const KyRectangle &p_rect, int32_t p_amount) {
  KyRectangle t_rect;
  t_rect.x = Coordinate(int64_t{p_rect.x} + p_amount);
  t_rect.y = Coordinate(int64_t{p_rect.y} + p_amount);
  t_rect.width = ClampedSize(int64_t{p_rect.width} - 2 * int64_t{p_amount});
  t_rect.height = ClampedSize(int64_t{p_rect.height} - 2 * int64_t{p_amount});
  return t_rect;
}

// A negative factor divides: -2 halves all four values, truncating toward zero, so a width of 9
// becomes 4. A factor of 0 takes the multiplying branch and gives all zeros. Negating in 64 bits
// keeps the most negative factor from overflowing.
KyRectangle KyRectangleScale(const KyRectangle &p_rect, int32_t p_factor) {
  int64_t t_values[4] = {p_rect.x, p_rect.y, p_rect.width, p_rect.height};
  for (int64_t &t_value : t_values) {
    if (p_factor >= 0)
      t_value *= p_factor;
    else
      t_value /= -int64_t{p_factor};
  }
  return KyRectangle{Coordinate(t_values[0]), Coordinate(t_values[1]), Size(t_values[2]), Size(t_values[3])};
}

KyRectangle KyRectangleCenterIn(const KyRectangle &p_bounds, uint16_t p_width, uint16_t p_height) {
  KyRectangle t_rect;
  // The shift rounds down where a division would round toward zero: width 15 in bounds of width 10
  // gives -5 >> 1 = -3, so the result starts 3 to the left of the bounds.
  t_rect.x = Coordinate(p_bounds.x + ((int32_t{p_bounds.width} - p_width) >> 1));
  t_rect.y = Coordinate(p_bounds.y + ((int32_t{p_bounds.height} - p_height) >> 1));
  t_rect.width = p_width;
  t_rect.height = p_height;
  return t_rect;
}

// Moves the rectangle into the bounds without changing its size. The right and bottom edges are
// settled first and the left and top last, so a rectangle too large for the bounds ends up aligned
// with their top left: x 10, width 50 in 0 to 30 goes to -20, then to 0.
KyRectangle KyRectangleConstrain(const KyRectangle &p_rect, int32_t p_x, int32_t p_y, int32_t p_width,
                                 int32_t p_height) {
  int64_t t_x = p_rect.x;
  int64_t t_y = p_rect.y;
  if (t_x + p_rect.width > int64_t{p_x} + p_width) t_x = int64_t{p_x} + p_width - p_rect.width;
  if (t_y + p_rect.height > int64_t{p_y} + p_height) t_y = int64_t{p_y} + p_height - p_rect.height;
  if (t_x < p_x) t_x = p_x;
  if (t_y < p_y) t_y = p_y;
  return KyRectangle{Coordinate(t_x), Coordinate(t_y), p_rect.width, p_rect.height};
}

// Unlike KyRectangleConstrain this cuts the size. The axes are independent, so a rectangle beside
// the bounds can lose its width and keep its height.
KyRectangle KyRectangleClamp(const KyRectangle &p_rect, int32_t p_x, int32_t p_y, int32_t p_width,
                             int32_t p_height) {
  KyRectangle t_rect;
  ClampSpan(p_rect.x, p_rect.width, p_x, p_width, t_rect.x, t_rect.width);
  ClampSpan(p_rect.y, p_rect.height, p_y, p_height, t_rect.y, t_rect.height);
  return t_rect;
}

KyRectangle KyRectangleIntersect(const KyRectangle &p_a, const KyRectangle &p_b) {
  // An empty input is returned as it stands, position included. Two rectangles that do not meet
  // also give an empty result, through the clamping in FromEdges.
  if (KyRectangleIsEmpty(p_a)) return p_a;
  if (KyRectangleIsEmpty(p_b)) return p_b;
  int64_t t_left = Max(p_a.x, p_b.x);
  int64_t t_top = Max(p_a.y, p_b.y);
  int64_t t_right = Min(KyRectangleRight(p_a), KyRectangleRight(p_b));
  int64_t t_bottom = Min(KyRectangleBottom(p_a), KyRectangleBottom(p_b));
  return FromEdges(t_left, t_top, t_right, t_bottom);
}

KyRectangle KyRectangleUnion(const KyRectangle &p_a, const KyRectangle &p_b) {
  // An empty rectangle adds nothing; without these two tests its position would stretch the union.
  if (KyRectangleIsEmpty(p_a)) return p_b;
  if (KyRectangleIsEmpty(p_b)) return p_a;
  int64_t t_left = Min(p_a.x, p_b.x);
  int64_t t_top = Min(p_a.y, p_b.y);
  int64_t t_right = Max(KyRectangleRight(p_a), KyRectangleRight(p_b));
  int64_t t_bottom = Max(KyRectangleBottom(p_a), KyRectangleBottom(p_b));
  return FromEdges(t_left, t_top, t_right, t_bottom);
}

// The result is a single rectangle, so something is cut off only when b matches a exactly in
// position and size along one axis; otherwise a comes back whole. For overlapping rectangles, a
// with y 0 and height 100 less b with y 0 and height 30 leaves y 30 and height 70.
KyRectangle KyRectangleSubtract(const KyRectangle &p_a, const KyRectangle &p_b) {
  KyRectangle t_rect = p_a;
  if (p_b.x == p_a.x && p_b.width == p_a.width) {
    if (p_b.y <= p_a.y) {
      // b covers the top band: what lies below it.
      int64_t t_top = KyRectangleBottom(p_b);
      t_rect.y = Coordinate(t_top);
      t_rect.height = ClampedSize(KyRectangleBottom(p_a) - t_top);
    } else {
      // b begins further down, so the part above it stays: with a at y 0 and b at y 60 the height
      // becomes 60.
      t_rect.height = ClampedSize(int64_t{p_b.y} - p_a.y);
    }
  } else if (p_b.y == p_a.y && p_b.height == p_a.height) {
    // The same cut along the other axis, for a b that spans the full height.
    if (p_b.x <= p_a.x) {
      int64_t t_left = KyRectangleRight(p_b);
      t_rect.x = Coordinate(t_left);
      t_rect.width = ClampedSize(KyRectangleRight(p_a) - t_left);
    } else {
      t_rect.width = ClampedSize(int64_t{p_b.x} - p_a.x);
    }
  }
  return t_rect;
}

bool KyRectangleParse(const KyStringSlice &p_text, int16_t &r_left, int16_t &r_top, int16_t &r_right,
                      int16_t &r_bottom) {
  return KyNumberParseQuad(p_text, r_left, r_top, r_right, r_bottom);
}

bool KyPointParse(const KyStringSlice &p_text, int16_t &r_x, int16_t &r_y) {
  return KyNumberParsePair(p_text, r_x, r_y);
}

// False for a null stack, with r_rect untouched; otherwise the registered KyStackScreenPlacement
// answers.
bool KyStackRectangleToScreen(KyStack *p_stack, const KyRectangle &p_rect, KyRectangle &r_rect) {
  if (p_stack == nullptr) return false;
  return KySeam<KyStackScreenPlacement>().rectangletoscreen(p_stack, p_rect, r_rect);
}

void KyGridSnap(int16_t &x_coordinate) {
  // A grid of 0 or 1 has nothing to snap to (and 0 must not divide).
  if (!Kygrid || Kygridsize < 2) return;
  int32_t t_size = Kygridsize;
  // Adding half the grid before the division rounds coordinates from 0 up to the nearest multiple:
  // with a grid of 4, 5 becomes 4 and 6 becomes 8.
  x_coordinate = Coordinate((t_size / 2 + x_coordinate) / t_size * t_size);
}

// Writes one "x,y" line per point, with an empty line for a separator. False means that the list
// is too long or memory ran out, and the context is then left as it was.
bool KyPointListFormat(const KyPoint *p_points, uint32_t p_count, KyEvalContext &r_context) {
  if (p_count == 0) {
    r_context.setstaticchars("", 0);
    return true;
  }
  // The extra byte is for the NUL that snprintf writes after the last point.
  uint64_t t_size = static_cast<uint64_t>(p_count) * kPointLineMaximum + 1;
  if (t_size > 0xFFFFFE00u) return false;
  char *t_text;
  if (!KyMemoryAllocate(static_cast<size_t>(t_size), t_text)) return false;
  uint32_t t_length = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    // The line feed goes before each entry but the first, and before the separator test: (1,2),
    // separator, (3,4) becomes "1,2", an empty line, "3,4", with no line feed at the end.
    if (i != 0) t_text[t_length++] = '\n';
    if (p_points[i].x == kKyPointSeparator) continue;
    t_length += static_cast<uint32_t>(
        snprintf(t_text + t_length, t_size - t_length, "%d,%d", p_points[i].x, p_points[i].y));
  }
  // The context owns the block from here on.
  r_context.grabbuffer(t_text, t_length);
  return true;
}

// Replaces the list, freeing the old points first. False covers unreadable points, an empty line
// between polygons and running out of memory; in each case the points read so far stay in x_points
// and belong to the caller.
bool KyPointListParse(KyPoint *&x_points, uint32_t &x_count, const KyStringSlice &p_text) {
  KyMemoryFree(x_points);
  x_points = nullptr;
  x_count = 0;
  uint32_t t_capacity = 0;
  const char *t_cursor = p_text.chars;
  uint32_t t_length = p_text.length;
  bool t_clean = true;
  while (t_length != 0) {
    const char *t_start = t_cursor;
    bool t_done_x, t_done_y;
    int32_t t_x = KyNumberParseInteger(t_cursor, t_length, ',', t_done_x, true, false);
    int32_t t_y = KyNumberParseInteger(t_cursor, t_length, ',', t_done_y, true, false);
    if (t_cursor == t_start) {
      // Neither value was read and the byte here begins no number ("-x",
      // "5x"): step over it, or the loop would never end.
      t_cursor++;
      t_length--;
    }
    // Skips to the next digit or sign, line feeds included. After "1,2" and an empty line the
    // cursor thus rests on the next point with two line feeds right behind it, which is what the
    // test below looks for.
    while (t_length != 0 && !StartsPointText(static_cast<uint8_t>(*t_cursor))) {
      t_cursor++;
      t_length--;
    }
    bool t_appended;
    if (t_done_x && t_done_y) {
      t_appended = AppendPoint(x_points, x_count, t_capacity, Coordinate(t_x), Coordinate(t_y));
    } else {
      // An unreadable or half-read point is not dropped but becomes a separator, so its neighbours
      // are not joined by a line.
      t_clean = false;
      t_appended = AppendPoint(x_points, x_count, t_capacity, kKyPointSeparator, kKyPointSeparator);
    }
    if (!t_appended) return false;
    // An empty line was crossed: the polygon ends here.
    if (t_cursor - p_text.chars >= 2 && t_cursor[-1] == '\n' && t_cursor[-2] == '\n') {
      t_clean = false;
      if (!AppendPoint(x_points, x_count, t_capacity, kKyPointSeparator, kKyPointSeparator)) return false;
    }
  }
  return t_clean;
}

void KyPointListOffset(KyPoint *x_points, uint32_t p_count, int32_t p_dx, int32_t p_dy) {
  for (uint32_t i = 0; i < p_count; i++) {
    // A separator must keep its value; shifted, it would turn into an ordinary point.
    if (x_points[i].x == kKyPointSeparator) continue;
    x_points[i].x = Coordinate(int64_t{x_points[i].x} + p_dx);
    x_points[i].y = Coordinate(int64_t{x_points[i].y} + p_dy);
  }
}

double KyPointDistanceSquared(int32_t p_x1, int32_t p_y1, int32_t p_x2, int32_t p_y2) {
  // Converted before subtracting, since the difference of two 32-bit values may not fit in 32
  // bits.
  double t_dx = static_cast<double>(p_x1) - p_x2;
  double t_dy = static_cast<double>(p_y1) - p_y2;
  return t_dx * t_dx + t_dy * t_dy;
}

double KySegmentDistanceSquared(int32_t p_x1, int32_t p_y1, int32_t p_x2, int32_t p_y2, int32_t p_x, int32_t p_y) {
  // A segment of no length would make the divisor below zero.
  if (p_x1 == p_x2 && p_y1 == p_y2) return KyPointDistanceSquared(p_x1, p_y1, p_x, p_y);
  long double t_dx = static_cast<long double>(p_x2) - p_x1;
  long double t_dy = static_cast<long double>(p_y2) - p_y1;
  // The position of the nearest point along the line, 0 at the first end and 1 at the second. For
  // (0,0) to (10,0) and the point (4,3) it is 40 / 100 = 0.4, so the nearest point is (4,0) and
  // the result 9. For (13,4) it is 1.3, and the second end is measured: 9 + 16 = 25.
  long double t_t = (t_dx * (static_cast<long double>(p_x) - p_x1) + t_dy * (static_cast<long double>(p_y) - p_y1)) /
                    (t_dx * t_dx + t_dy * t_dy);
  if (t_t <= 0) return KyPointDistanceSquared(p_x1, p_y1, p_x, p_y);
  if (t_t >= 1) return KyPointDistanceSquared(p_x2, p_y2, p_x, p_y);
  // The nearest point is cut to whole coordinates before measuring, so 4.8 counts as 4.
  long double t_nx = std::trunc(p_x1 + t_t * t_dx);
  long double t_ny = std::trunc(p_y1 + t_t * t_dy);
  long double t_ex = t_nx - p_x;
  long double t_ey = t_ny - p_y;
  return static_cast<double>(t_ex * t_ex + t_ey * t_ey);
}

bool KyPointListNear(const KyPoint *p_points, uint32_t p_count, int32_t p_x, int32_t p_y, uint16_t p_tolerance) {
  if (p_count < 2) return false;
  uint32_t t_half = p_tolerance / 2u;
  // Compared with squared distances: a tolerance of 6 gives 3 * 3 + 16 = 25, so the line must pass
  // closer than 5. The added 16 keeps a reach of 4 even at tolerance 0.
  double t_threshold = static_cast<uint16_t>(t_half * t_half) + 16.0;
  for (uint32_t i = 0; i + 1 < p_count; i++) {
    if (KySegmentDistanceSquared(p_points[i].x, p_points[i].y, p_points[i + 1].x, p_points[i + 1].y, p_x, p_y) <
        t_threshold)
      return true;
  }
  return false;
}

// Counts the edges that cross the horizontal line through the point on its right side; an odd
// count means inside. No closing edge is added, so the last point has to repeat the first for a
// closed shape.
bool KyPointListContains(const KyPoint *p_points, uint32_t p_count, int32_t p_x, int32_t p_y) {
  if (p_count < 2) return false;
  // Relative to the point, in 64 bits: moving 16-bit points in place could
  // wrap them to the other side.
  uint32_t t_crossings = 0;
  for (uint32_t i = 0; i + 1 < p_count; i++) {
    int64_t t_x1 = int64_t{p_points[i].x} - p_x;
    int64_t t_y1 = int64_t{p_points[i].y} - p_y;
    int64_t t_x2 = int64_t{p_points[i + 1].x} - p_x;
    int64_t t_y2 = int64_t{p_points[i + 1].y} - p_y;
    // Both ends on the same side: no crossing. Height 0 counts as one fixed side, so a line
    // passing through a corner is not counted twice, and horizontal edges drop out here, which
    // keeps the divisor below from being zero.
    if ((t_y1 >= 0) == (t_y2 >= 0)) continue;
    if (t_x1 > 0 && t_x2 > 0) {
      t_crossings++;
    } else if (t_x1 < 0 && t_x2 < 0) {
      continue;
    } else if (t_x1 - (t_x2 - t_x1) * t_y1 / (t_y2 - t_y1) >= 1) {
      // The edge crosses at least 1 to the right. From (-2,-4) to (6,4), relative to the point,
      // the crossing lies at -2 + 8 * 4 / 8 = 2 and counts.
      t_crossings++;
    }
  }
  return (t_crossings & 1) != 0;
}

bool KyOvalOutline(KyPoint *&x_points, uint32_t &r_count, const KyRectangle &p_rect, uint16_t p_radius,
                   int32_t p_start_angle, int32_t p_arc_angle) {
  KyMemoryFree(x_points);
  x_points = nullptr;
  r_count = 0;
  KyPoint *t_points;
  // The loop below stores up to 360 points without a bounds check, so the capacity must not be
  // less than that. On failure the list stays empty.
  if (!KyMemoryNewArray(kKyOvalOutlineCapacity, t_points)) return false;

  // The radius is held to half the side: a width of 100 turns a radius of 80 into 49.
  int32_t t_rx = Min(p_radius, (int32_t{p_rect.width} - 1) / 2);
  int32_t t_ry = Min(p_radius, (int32_t{p_rect.height} - 1) / 2);
  if (t_rx < 0) t_rx = 0;
  if (t_ry < 0) t_ry = 0;
  int32_t t_left = p_rect.x;
  int32_t t_top = p_rect.y;
  int32_t t_right = t_left + p_rect.width - 1;
  int32_t t_bottom = t_top + p_rect.height - 1;

  // A negative arc runs clockwise from the start: the same degrees as the
  // positive arc that ends there.
  int64_t t_start = p_start_angle;
  int64_t t_arc = p_arc_angle;
  if (t_arc < 0) {
    t_start += t_arc;
    t_arc = -t_arc;
  }
  // Brings the start into 0 to 359. A start of 30 with an arc of -60 has become -30 with an arc of
  // 60, and ends here as 330.
  t_start = ((t_start % 360) + 360) % 360;

  uint32_t t_count = 0;
  // One step per degree, a quarter at a time: top right, top left, bottom left, bottom right. The
  // table index k runs 90 to 1, 1 to 90, 90 to 1 and 1 to 90. Each quarter is measured from its
  // own corner, so a small radius leaves straight sides between them.
  for (int32_t j = 0; j < 360; j++) {
    int32_t k;
    int32_t t_x, t_y;
    if (j < 90) {
      k = 90 - j;
      t_x = t_right - t_rx + t_rx * Kysinetable[k].sink / 32767;
      t_y = t_top + t_ry * Kysinetable[k].cosk / 32767;
    } else if (j < 180) {
      k = j - 89;
      t_x = t_left + t_rx - t_rx * Kysinetable[k].sink / 32767;
      t_y = t_top + t_ry * Kysinetable[k].cosk / 32767;
    } else if (j < 270) {
      k = 270 - j;
      t_x = t_left + t_rx - t_rx * Kysinetable[k].sink / 32767;
      t_y = t_bottom - t_ry * Kysinetable[k].cosk / 32767;
    } else {
      k = j - 269;
      t_x = t_right - t_rx + t_rx * Kysinetable[k].sink / 32767;
      t_y = t_bottom - t_ry * Kysinetable[k].cosk / 32767;
    }
    // Degrees outside the arc all fall on one inner point, which the duplicate test below reduces
    // to a single entry, giving a wedge. Start 0 with arc 90 keeps degrees 0 to 90. An arc of 0
    // means the whole outline.
    if (t_arc != 0 && (j - t_start + 360) % 360 > t_arc) {
      t_x = t_left + t_rx;
      t_y = t_top + t_ry;
    }
    KyPoint t_point{Coordinate(t_x), Coordinate(t_y)};
    if (t_count != 0 && t_points[t_count - 1].x == t_point.x && t_points[t_count - 1].y == t_point.y) continue;
    t_points[t_count++] = t_point;
  }
  x_points = t_points;
  r_count = t_count;
  return true;
}

// Finds the lowest run of set bits: 0x00FF0000 gives shift 16 and width 8. Bits above a gap are
// ignored, and a zero mask gives shift 32 and width 0.
void KyMaskShift(uint32_t p_mask, uint32_t &r_shift, uint32_t &r_width) {
  uint32_t t_shift = 0;
  while (t_shift < 32 && (p_mask & (1u << t_shift)) == 0) t_shift++;
  uint32_t t_width = 0;
  while (t_shift + t_width < 32 && (p_mask & (1u << (t_shift + t_width))) != 0) t_width++;
  r_shift = t_shift;
  r_width = t_width;
}
