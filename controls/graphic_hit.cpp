// Hit testing a graphic: a point-sized probe against its shape, anything
// larger against its rectangle.
#include <cmath>
#include <cstdlib>

#include "controls/graphic.h"
#include "controls/graphic_tools.h"
#include "core/geometry.h"
#include "core/threads.h"
#include "script/global_settings.h"

namespace {

// At this width or height, or anything less, hitshape counts an oval as hit all over its rectangle
// and skips the ellipse sums.
constexpr int32_t kSmallOval = 4;

// The tests run over each polygon of the list, so no segment leads to or
// from a separator.
bool NearRuns(const KyPoint *p_points, uint32_t p_count, int32_t p_x, int32_t p_y, uint16_t p_tolerance) {
  uint32_t t_start = 0;
  // The loop takes one step past the last point so that the end of the list closes the final run
  // as a separator would. The i < p_count test keeps that step from reading beyond the array. With
  // seven points and a separator at index 3, the runs are 0 to 2 and 4 to 6.
  for (uint32_t i = 0; i <= p_count; i++) {
    if (i < p_count && p_points[i].x != kKyPointSeparator) continue;
    // An empty run, from two separators in a row or one at either end, is skipped.
    if (i > t_start && KyPointListNear(p_points + t_start, i - t_start, p_x, p_y, p_tolerance)) return true;
    t_start = i + 1;
  }
  return false;
}

// Works by parity: each polygon around the point flips the answer. A point inside an outer polygon
// and also inside one nested in it flips twice and ends outside, so the inner polygon acts as a
// hole.
bool InsideRuns(const KyPoint *p_points, uint32_t p_count, int32_t p_x, int32_t p_y) {
  bool t_inside = false;
  uint32_t t_start = 0;
  for (uint32_t i = 0; i <= p_count; i++) {
    if (i < p_count && p_points[i].x != kKyPointSeparator) continue;
    if (i > t_start && KyPointListContains(p_points + t_start, i - t_start, p_x, p_y)) t_inside = !t_inside;
    t_start = i + 1;
  }
  return t_inside;
}

}  // namespace

bool KyGraphic::hitrect(const KyRectangle &p_rect) {
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return false;
  const KyRectangle r = KyRectangleIntersect(p_rect, m_rect);
  if (KyRectangleIsEmpty(r)) return false;
  // The size that counts is that of the overlap with the graphic's rectangle. A selected graphic
  // is hit anywhere in that rectangle, whatever its shape.
  if (getstate(kKyControlStateSelected) || r.width > 2 || r.height > 2) return true;
  if (m_edit_tool != nullptr && m_edit_tool->handleat(r.x, r.y) != -1) return true;
  return hitshape(p_rect);
}

bool KyGraphic::hitshape(const KyRectangle &p_probe) {
  const int32_t px = p_probe.x, py = p_probe.y;
  const bool t_filled = getflag(kKyObjectFlagOpaque);
  switch (getstyle()) {
    case kKyGraphicStyleRectangle:
    case kKyGraphicStyleRoundRect: {
      if (t_filled) return true;
      // Unfilled, only the frame is hit. With a line size of 2 and a shown border of 3, the band
      // is 5 pixels deep and a point further in misses.
      const int32_t t_band = m_line_size + (getflag(kKyObjectFlagShowBorder) ? getborderwidth() : 0);
      return !KyRectangleContainsPoint(KyRectangleInset(m_rect, t_band), px, py);
    }
    case kKyGraphicStylePolygon:
    case kKyGraphicStyleCurve:
      if (m_points.count <= 1) return true;
      if (t_filled && InsideRuns(m_points.get(), m_points.count, px, py)) return true;
      return NearRuns(m_points.get(), m_points.count, px, py, m_line_size);
    case kKyGraphicStyleLine: return NearRuns(m_points.get(), m_points.count, px, py, m_line_size);
    case kKyGraphicStyleRegular: {
      // The vertices are rebuilt on every change, here on the main thread.
      const KyPoint *t_points = m_regular_points.get();
      const uint32_t t_count = m_regular_points.count;
      return NearRuns(t_points, t_count, px, py, m_line_size) ||
             (t_filled && KyPointListContains(t_points, t_count, px, py));
    }
    case kKyGraphicStyleOval: {
      if (m_rect.width <= kSmallOval || m_rect.height <= kSmallOval) return true;
      const double rx = (m_rect.width >> 1) + 1, ry = (m_rect.height >> 1) + 1;
      const double dx = std::abs(px - (m_rect.x + rx)), dy = std::abs(py - (m_rect.y + ry));
      if ((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry) > 1) return false;
      if (t_filled) return true;
      // The inner ellipse marks the hole of an unfilled oval. For a 20 by 20 oval with line size
      // 1, rx is 11 and ix is 8: a probe 9 across from the centre hits, one 5 across misses. When
      // no hole is left, the whole oval is hit.
      const double ix = rx - 2 - m_line_size, iy = ry - 2 - m_line_size;
      if (ix <= 0 || iy <= 0) return true;
      return (dx / ix) * (dx / ix) + (dy / iy) * (dy / iy) > 1;
    }
    default: return false;
  }
}
