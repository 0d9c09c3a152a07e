/*
 * Computes the geometry of a field's own scrollbar and paints it from that geometry. The bar's
 * rectangle, shrunk by its border, is mapped to along and across measures, so horizontal and
 * vertical bars share the same arithmetic. The trough is what remains between two square arrows,
 * and the thumb is placed in it from the published values. Drawing changes none of those values,
 * so they must be set beforehand.
 */
#include "text/field_scrollbar.h"

#include <algorithm>

#include "core/geometry.h"
#include "graphics/draw_context.h"
#include "objects/control.h"

// Clamping comes before the narrowing casts, which would otherwise wrap: a width of -5 becomes 0,
// an x of 40000 becomes 32767.
KyRectangle KyFieldRectangle(int64_t p_x, int64_t p_y, int64_t p_width, int64_t p_height) {
  auto t_coordinate = [](int64_t v) { return static_cast<int16_t>(std::max<int64_t>(-32768, std::min<int64_t>(32767, v))); };
  auto t_size = [](int64_t v) { return static_cast<uint16_t>(std::max<int64_t>(0, std::min<int64_t>(65535, v))); };
  return {t_coordinate(p_x), t_coordinate(p_y), t_size(p_width), t_size(p_height)};
}

namespace {

constexpr int64_t kMinimumThumb = 8;


// Along and across the bar, so one computation serves both directions.
struct Axis {
  int64_t start, length, across, thickness;
};

Axis AxisOf(const KyRectangle &p_rect, bool p_horizontal) {
  if (p_horizontal) return {p_rect.x, p_rect.width, p_rect.y, p_rect.height};
  return {p_rect.y, p_rect.height, p_rect.x, p_rect.width};
}

KyRectangle RectOf(const Axis &p_axis, bool p_horizontal) {
  if (p_horizontal) return KyFieldRectangle(p_axis.start, p_axis.across, p_axis.length, p_axis.thickness);
  return KyFieldRectangle(p_axis.across, p_axis.start, p_axis.thickness, p_axis.length);
}

}  // namespace

KyRectangle KyFieldScrollbar::gettrough() const {
  const bool t_horizontal = ishorizontal();
  Axis a = AxisOf(KyRectangleInset(rect, border_width), t_horizontal);
  // Each arrow is a square as long as the bar is thick; a bar too short for both gets a trough of
  // length 0.
  a.start += a.thickness;
  a.length = std::max<int64_t>(0, a.length - 2 * a.thickness);
  return RectOf(a, t_horizontal);
}

KyRectangle KyFieldScrollbar::getthumbrect() const {
  const bool t_horizontal = ishorizontal();
  const Axis i = AxisOf(KyRectangleInset(rect, border_width), t_horizontal);
  const Axis t = AxisOf(gettrough(), t_horizontal);
  const int64_t t_range = end_value;
  Axis r = t;
  // An empty range, or a thumb equal to it, keeps the whole trough.
  if (t_range > 0 && t_range != thumb_size && t.length > 0) {
    const int64_t t_track = i.length - 2 * i.thickness + 1;
    const int64_t t_position = std::max<int64_t>(0, std::min<int64_t>(position, t_range));
    // With a track of 173, a range of 1000, position 800 and thumb size 200, the thumb starts 138
    // into the trough and is 34 long.
    r.start = t.start + t_track * t_position / t_range;
    r.length = t_track * std::max<int64_t>(0, thumb_size) / t_range;
    if (r.length < kMinimumThumb) {
      // Growing a short thumb would push it past the end, so it moves back in proportion to its
      // far edge: grown from 3 to 8 at the end of the range, it moves back 5.
      r.start -= (t_position + thumb_size) * (kMinimumThumb - r.length) / t_range;
      r.length = kMinimumThumb;
      if (r.start < t.start) r.start = t.start;
    }
    // The thumb never leaves the trough.
    r.length = std::min(r.length, t.length);
    r.start = std::min(r.start, t.start + t.length - r.length);
  }
  return RectOf(r, t_horizontal);
}

// An empty bar returns before the save, which keeps save and restore paired.
void KyFieldScrollbar::draw(KyDrawContext *p_context, KyControl &p_owner) const {
  if (KyRectangleIsEmpty(rect)) return;
  const bool t_horizontal = ishorizontal();
  const KyRectangle t_inner = KyRectangleInset(rect, border_width);
  p_context->save();
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  p_context->setforecolor(p_context->getgraycolor());
  p_context->fillrect(t_inner);
  if (border_width != 0) p_owner.draw3d(p_context, rect, kKyBevelSunken, border_width);
  if (!KyRectangleIsEmpty(t_inner)) {
    if (t_horizontal) {
      p_owner.drawarrow(p_context, t_inner.x, t_inner.y, t_inner.height, kKyArrowLeft, true, false);
      p_owner.drawarrow(p_context, static_cast<int16_t>(KyRectangleRight(t_inner) - t_inner.height), t_inner.y,
                        t_inner.height, kKyArrowRight, true, false);
    } else {
      p_owner.drawarrow(p_context, t_inner.x, t_inner.y, t_inner.width, kKyArrowUp, true, false);
      p_owner.drawarrow(p_context, t_inner.x, static_cast<int16_t>(KyRectangleBottom(t_inner) - t_inner.width),
                        t_inner.width, kKyArrowDown, true, false);
    }
  }
  // Painted last, so the thumb lies over the grey fill.
  const KyRectangle t_thumb = getthumbrect();
  if (!KyRectangleIsEmpty(t_thumb)) {
    p_owner.setforeground(p_context, kKyColorSlotBack, false, false);
    p_context->fillrect(t_thumb);
    p_owner.draw3d(p_context, t_thumb, kKyBevelRaised, 2);
  }
  p_context->restore();
}
