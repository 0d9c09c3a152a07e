// The graphic's geometry: the margins between its points and its
// rectangle, fitting the rectangle to the points, closing polygons and the
// vertices of regular polygons.
#include <cmath>
#include <cstring>

#include "controls/graphic.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/threads.h"

namespace {

// Converts between a graphic's points and its rectangle, and computes the points that are not
// stored by the user. linemargin says how far the outline reaches; outerrect adds that and any
// markers to a box of points, innerrect takes it off again, and fitrecttopoints uses outerrect to
// make the rectangle follow the points. closepolygons works on a point list in place, while
// flushregularpoints builds a new vertex list and swaps it in for drawing to copy.
constexpr double kSquareCapFactor = 1.414213562;
constexpr int32_t kSmallestPolygon = 8;
constexpr uint32_t kGraphicRenderLock = 5;

// Held in 32 bits so that right minus left cannot overflow for 16-bit points. While any is false
// the sides still hold their starting extremes and must not be used.
struct Bounds {
  int32_t left, top, right, bottom;
  bool any;
};

Bounds PointBounds(const KyPoint *p_points, uint32_t p_count) {
  Bounds t_bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, false};
  for (uint32_t i = 0; i < p_count; i++) {
    if (p_points[i].x == kKyPointSeparator) continue;
    t_bounds.left = std::min<int32_t>(t_bounds.left, p_points[i].x);
    t_bounds.top = std::min<int32_t>(t_bounds.top, p_points[i].y);
    t_bounds.right = std::max<int32_t>(t_bounds.right, p_points[i].x);
    t_bounds.bottom = std::max<int32_t>(t_bounds.bottom, p_points[i].y);
    t_bounds.any = true;
  }
  return t_bounds;
}

// Moves each side outwards by its own amount; negative amounts shrink. Sizes are held to 0..65535,
// so width 4 shrunk by 3 on both sides gives 0, not a wrapped -2.
KyRectangle Grow(const KyRectangle &p_rect, int32_t p_left, int32_t p_top, int32_t p_right, int32_t p_bottom) {
  const int32_t t_width = std::max<int32_t>(0, int32_t{p_rect.width} + p_left + p_right);
  const int32_t t_height = std::max<int32_t>(0, int32_t{p_rect.height} + p_top + p_bottom);
  return KyRectangle{static_cast<int16_t>(p_rect.x - p_left), static_cast<int16_t>(p_rect.y - p_top),
                     static_cast<uint16_t>(std::min<int32_t>(t_width, 0xFFFF)),
                     static_cast<uint16_t>(std::min<int32_t>(t_height, 0xFFFF))};
}

}  // namespace

// Grows with both arrow size and line size: size 8 on a line of 4 gives (16 * 4 >> 3) + 8 + 2 =
// 18. drawarrowhead and linemargin both use it, so the head and the room kept for it agree.
uint16_t KyGraphic::arrowlength() const {
  // In 64 bits: sizes read from a file may be anything 16 bits hold.
  const int64_t t_length = (((int64_t{m_arrow_size} + 8) * m_line_size) >> 3) + m_arrow_size + 2;
  return static_cast<uint16_t>(t_length > 0xFFFF ? 0xFFFF : t_length);
}

// getregularpoints divides by this and flushregularpoints sizes its block by it, so both must use
// it and not m_poly_sides directly.
uint32_t KyGraphic::polysides() const { return m_poly_sides < 3 ? 3u : m_poly_sides; }

// The cases fall through on purpose, each adding what its style can have: miter, then square cap,
// then arrows. A polygon with line size 4, miter limit 10 and square caps goes from 4 to 40 to 57,
// giving a margin of 28 + 1 = 29. With an arrow the arrow length replaces that figure. Without a
// line the margin is 0.
int32_t KyGraphic::linemargin() const {
  int32_t m = 0;
  const uint32_t t_style = getstyle();
  if (m_line_size != 0) {
    int32_t w = m_line_size;
    switch (t_style) {
      case kKyGraphicStylePolygon:
      case kKyGraphicStyleCurve:
        if (getjoinstyle() == kKyLineJoinMiter && m_miter_limit > 1) {
          const float t_reach = std::ceil(static_cast<float>(m_line_size) * m_miter_limit);
          // Limited before the cast, because converting a float too large for the integer type is
          // undefined.
          w = t_reach < 65535.0f ? static_cast<int32_t>(t_reach) : 65535;
        }
        // fall through
      case kKyGraphicStyleLine:
        if (getcapstyle() == kKyLineCapSquare) w = std::max<int32_t>(w, static_cast<int32_t>(std::ceil(w * kSquareCapFactor)));
        // fall through
      case kKyGraphicStyleRegular:
        if (getflag(kKyGraphicFlagStartArrow | kKyGraphicFlagEndArrow))
          m = arrowlength();
        else
          m = (w >> 1) + 1;
        break;
      default: m = (m_line_size >> 1) + 1; break;
    }
  }
  return m;
}

// Every style gets the line margin; a polygon also gets room for its markers or, without markers,
// a smallest size of 8.
KyRectangle KyGraphic::outerrect(const KyRectangle &p_box) {
  if (getflag(kKyGraphicFlagDontResize)) return p_box;
  const int32_t m = linemargin();
  const uint32_t t_style = getstyle();
  KyRectangle t_rect = Grow(p_box, m, m, m, m);
  if (t_style != kKyGraphicStylePolygon) return t_rect;
  if (getflag(kKyGraphicFlagMarkerDrawn)) {
    const Bounds t_marks = PointBounds(m_marker_points.get(), m_marker_points.count);
    if (t_marks.any) {
      // Markers widen a side only where they reach past the vertex: points from x -5 to 2 add 5 on
      // the left and 2 on the right.
      t_rect = Grow(t_rect, t_marks.left < 0 ? -t_marks.left : 0, t_marks.top < 0 ? -t_marks.top : 0,
                    t_marks.right > 0 ? t_marks.right : 0, t_marks.bottom > 0 ? t_marks.bottom : 0);
    }
    const int32_t t_mark = (m_marker_line_size >> 1) + 1;
    return Grow(t_rect, t_mark, t_mark, t_mark, t_mark);
  }
  if (t_rect.width < kSmallestPolygon) {
    // Half of what is lacking goes to the left, keeping the shape about central: width 3 moves x
    // by 2 and becomes 8.
    t_rect.x = static_cast<int16_t>(t_rect.x - ((kSmallestPolygon - t_rect.width) >> 1));
    t_rect.width = kSmallestPolygon;
  }
  if (t_rect.height < kSmallestPolygon) {
    t_rect.y = static_cast<int16_t>(t_rect.y - ((kSmallestPolygon - t_rect.height) >> 1));
    t_rect.height = kSmallestPolygon;
  }
  return t_rect;
}

KyRectangle KyGraphic::innerrect(const KyRectangle &p_rect) {
  if (getflag(kKyGraphicFlagDontResize)) return p_rect;
  // The margin outerrect adds, found from a box of no size.
  const KyRectangle t_margin = outerrect(KyRectangle{0, 0, 0, 0});
  const uint32_t t_style = getstyle();
  if (t_style == kKyGraphicStylePolygon && !getflag(kKyGraphicFlagMarkerDrawn)) {
    // The smallest-size rule cannot be undone: the line margin alone.
    const int32_t m = linemargin();
    // A box of width 0 with margin 1 therefore goes out to 8 and comes back as 6.
    return Grow(p_rect, -m, -m, -m, -m);
  }
  // Margins on each side: left -x, top -y, right width + x, bottom height + y.
  KyRectangle t_inner =
      Grow(p_rect, t_margin.x, t_margin.y, -(int32_t{t_margin.width} + t_margin.x), -(int32_t{t_margin.height} + t_margin.y));
  if (t_style == kKyGraphicStylePolygon) {
    if (t_inner.width == 0) t_inner.width = 1;
    if (t_inner.height == 0) t_inner.height = 1;
  }
  return t_inner;
}

// A list with no points, or separators alone, leaves the rectangle as it was.
void KyGraphic::fitrecttopoints() {
  if (getflag(kKyGraphicFlagDontResize) || !KyGraphicStyleHasPoints(getstyle())) return;
  const Bounds t_bounds = PointBounds(m_points.get(), m_points.count);
  if (!t_bounds.any) return;
  const KyRectangle t_box = {static_cast<int16_t>(t_bounds.left), static_cast<int16_t>(t_bounds.top),
                             static_cast<uint16_t>(t_bounds.right - t_bounds.left),
                             static_cast<uint16_t>(t_bounds.bottom - t_bounds.top)};
  // Calls the base class directly, so the graphic's own setrect does not treat this as a resize of
  // points the rectangle was just taken from.
  KyControl::setrect(outerrect(t_box));
}

// Counts the open runs first, then copies into a block of exactly that size; both loops must use
// the same test or the copy would overrun. A B C, separator, D E D becomes A B C A, separator, D E
// D. A run of one point counts as closed. False also comes back when memory runs out, with the
// list unchanged.
bool KyGraphic::closepolygons(KyGraphicPoints &x_list) {
  if (getstyle() != kKyGraphicStylePolygon || x_list.count == 0) return false;
  const KyPoint *t_points = x_list.get();
  uint32_t t_added = 0;
  uint32_t t_start = 0;
  for (uint32_t i = 0; i <= x_list.count; i++) {
    if (i < x_list.count && t_points[i].x != kKyPointSeparator) continue;
    if (i > t_start && (t_points[i - 1].x != t_points[t_start].x || t_points[i - 1].y != t_points[t_start].y))
      t_added++;
    t_start = i + 1;
  }
  if (t_added == 0) return false;
  void *t_block = nullptr;
  if (!KyMemoryNewArray(x_list.count + t_added, sizeof(KyPoint), t_block)) return false;
  KyPoint *t_closed = static_cast<KyPoint *>(t_block);
  uint32_t t_out = 0;
  t_start = 0;
  for (uint32_t i = 0; i <= x_list.count; i++) {
    if (i < x_list.count && t_points[i].x != kKyPointSeparator) {
      t_closed[t_out++] = t_points[i];
      continue;
    }
    if (i > t_start && (t_points[i - 1].x != t_points[t_start].x || t_points[i - 1].y != t_points[t_start].y))
      t_closed[t_out++] = t_points[t_start];
    if (i < x_list.count) t_closed[t_out++] = t_points[i];
    t_start = i + 1;
  }
  // The list takes over the new block, and t_points must not be used after this.
  x_list.points.reset(t_closed);
  x_list.count = t_out;
  // The resize base was copied from the old list and no longer matches it point for point.
  dropresizebase();
  return true;
}

// r_points must have room for polysides() + 1 points, the last repeating the first so that the
// outline closes exactly. Vertices lie on an ellipse one pixel inside the half sizes, starting at
// m_angle degrees. A 100 by 100 rectangle at the origin with 4 sides and angle 0 gives (99,50),
// (50,99), (1,50), (50,1).
void KyGraphic::getregularpoints(const KyRectangle &p_rect, KyPoint *r_points) {
  const int32_t rx = (p_rect.width >> 1) - 1;
  const int32_t ry = (p_rect.height >> 1) - 1;
  const int32_t cx = p_rect.x + (p_rect.width >> 1);
  const int32_t cy = p_rect.y + (p_rect.height >> 1);
  const double a0 = m_angle * 2 * M_PI / 360;
  const uint32_t n = polysides();
  for (uint32_t i = 0; i < n; i++) {
    const double a = i * (2 * M_PI / n) + a0;
    r_points[i] = KyPoint{static_cast<int16_t>(cx + static_cast<int32_t>(std::cos(a) * rx)),
                          static_cast<int16_t>(cy + static_cast<int32_t>(std::sin(a) * ry))};
  }
  r_points[n] = r_points[0];
}

// The vertices are computed before the lock is taken, so drawing waits only for the swap. For
// another style, or when memory runs out, the new list is empty and the swap clears the old one.
void KyGraphic::flushregularpoints() {
  KyGraphicPoints t_new;
  if (getstyle() == kKyGraphicStyleRegular) {
    void *t_block = nullptr;
    if (KyMemoryNewArray(polysides() + 1u, sizeof(KyPoint), t_block)) {
      t_new.points.reset(static_cast<KyPoint *>(t_block));
      t_new.count = polysides() + 1u;
      getregularpoints(m_rect, t_new.get());
    }
  }
  KyMutexLock(Kyrenderlocks[kGraphicRenderLock]);
  // Pointer and count change under one lock, so a reader never pairs a new block with an old
  // count. The old block is freed with t_new, after the unlock.
  std::swap(m_regular_points.points, t_new.points);
  std::swap(m_regular_points.count, t_new.count);
  KyMutexUnlock(Kyrenderlocks[kGraphicRenderLock]);
}
