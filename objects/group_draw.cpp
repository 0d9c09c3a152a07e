// KyGroup's drawing: the fill, the children clipped to the visible area,
// the scrollbars, then the border with the label set into its top edge.
//
// Kept here: the children draw bottom layer first inside the visible area
// only; the border and label draw last, opaque and with a plain copy ink.
#include "objects/group.h"

#include "core/geometry.h"
#include "graphics/draw_context.h"
#include "objects/group_internal.h"

using ky_group::ClampCoordinate;
using ky_group::LabelMetrics;
using ky_group::LabelText;
using ky_group::MakeRect;
using ky_group::NextChild;
using ky_group::ShownLabel;

namespace {

// Paints a group from back to front. draw sets opacity and ink and calls begin unless the caller
// has already isolated the drawing, then fills, redraws the children inside the visible area,
// redraws the scrollbars and hands over to drawborderandlabel. The label's text and size come from
// the same ShownLabel and LabelMetrics helpers the geometry uses, so the painted label matches the
// space laid out for it. The selection comes last, after end.
enum : uint8_t { kInkSrcCopy = 3 };

}  // namespace

// With no text to show, the border is one plain call around m_rect. With text, the border is built
// from five filled strips so that the top edge can leave a gap for the label.
void KyGroup::drawborderandlabel(KyDrawContext *p_context) {
  const bool t_border = getflag(kKyObjectFlagShowBorder);
  const bool t_three_d = getflag(kKyObjectFlagThreeD);
  const LabelText t_text = getflag(kKyGroupFlagShowName) ? ShownLabel(this) : LabelText{nullptr, 0, false};
  if (t_text.length == 0) {
    if (!t_border) return;
    if (t_three_d)
      draw3d(p_context, m_rect, kKyBevelSunken, m_border_width);
    else
      drawborder(p_context, m_rect, m_border_width);
    return;
  }

  int16_t t_ascent = 0;
  int16_t t_height = 0;
  int16_t t_text_width = 0;
  LabelMetrics(this, t_text, t_ascent, t_height, t_text_width);
  if (t_border) {
    // Half the border width, but at least 1: width 5 gives strips 2 thick, and widths 0 and 1
    // still give a visible line.
    const int32_t t_depth = m_border_width < 2 ? 1 : m_border_width / 2;
    const int32_t t_left = m_rect.x;
    // Lowers the top edge so it runs through the letters: with y 100, ascent 12 and border 4, the
    // line is at 106 and the text baseline below at 112.
    const int32_t t_top = int32_t{m_rect.y} + t_ascent / 2;
    const int32_t t_right = KyRectangleRight(m_rect);
    const int32_t t_bottom = KyRectangleBottom(m_rect);
    const int32_t t_gap_start = t_left + Kygrouplabeloffset + m_border_width;
    // The 4 extra units leave 2 on each side of the text, because the label is drawn 2 past the
    // start of the gap.
    const int32_t t_gap_end = t_gap_start + t_text_width + 4;
    // Top edge on both sides of the label's gap, then left, right, bottom.
    const KyRectangle t_top_left = MakeRect(t_left, t_top, t_gap_start - t_left, t_depth);
    const KyRectangle t_top_right = MakeRect(t_gap_end, t_top, t_right - t_gap_end, t_depth);
    const KyRectangle t_left_edge = MakeRect(t_left, t_top, t_depth, t_bottom - t_top);
    const KyRectangle t_right_edge = MakeRect(t_right - t_depth, t_top, t_depth, t_bottom - t_top);
    const KyRectangle t_bottom_edge = MakeRect(t_left, t_bottom - t_depth, t_right - t_left, t_depth);
    setforeground(p_context, t_three_d ? kKyColorSlotTop : kKyColorSlotBorder, false, false);
    p_context->fillrect(t_top_left);
    // A long label can end the gap beyond the right edge. MakeRect clamps that negative width to
    // 0, and the empty strip is skipped.
    if (!KyRectangleIsEmpty(t_top_right)) p_context->fillrect(t_top_right);
    p_context->fillrect(t_left_edge);
    if (t_three_d) setforeground(p_context, kKyColorSlotBottom, false, false);
    p_context->fillrect(t_right_edge);
    p_context->fillrect(t_bottom_edge);
  }
  setforeground(p_context, kKyColorSlotFore, false, false);
  const int32_t t_x = int32_t{m_rect.x} + Kygrouplabeloffset + m_border_width + 2;
  const int32_t t_y = int32_t{m_rect.y} + m_border_width / 2 - 2 + t_ascent;
  p_context->drawtext(ClampCoordinate(t_x), ClampCoordinate(t_y), t_text.chars, t_text.length, m_font, false,
                      t_text.unicode);
}

void KyGroup::draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool) {
  bool t_began = false;
  if (!p_isolated) {
    // Scales a percentage to a byte, rounding down: 50 gives 12750 / 100 = 127, and 100 gives 255.
    p_context->setopacity(static_cast<uint8_t>(m_opacity * 255u / 100u));
    p_context->setink(m_ink);
    if (m_bitmap_effects != nullptr)
      t_began = p_context->beginwitheffects(m_bitmap_effects, m_rect);
    else
      t_began = p_context->begin(m_ink != kInkSrcCopy);
    // Nothing shows through effects or a group that cannot be opened.
    if (!t_began) return;
  }

  bool t_was_opaque = false;
  const bool t_filled = getflag(kKyObjectFlagOpaque);
  if (t_filled) {
    setforeground(p_context, kKyColorSlotBack, false, false);
    p_context->fillrect(p_isolated ? p_dirty : m_rect);
    // Children draw with the opaque setting on over the fill. The former value is kept and put
    // back after the loop, so the setting does not leak to later drawing.
    t_was_opaque = p_context->exchangeopaque(true);
  }

  const KyRectangle t_children_dirty = KyRectangleIntersect(p_dirty, getvisiblerect());
  if (!m_children.empty() && !KyRectangleIsEmpty(t_children_dirty)) {
    KyControl *t_child = m_children.head();
    do {
      t_child->redraw(p_context, t_children_dirty);
      t_child = NextChild(t_child);
    } while (t_child != m_children.head());
  }
  if (t_filled) p_context->exchangeopaque(t_was_opaque);

  // Scrollbars lie outside the visible area the children are clipped to, so they are clipped to
  // the whole group instead.
  const KyRectangle t_inside = KyRectangleIntersect(p_dirty, m_rect);
  if (KyControl *t_h = m_horizontal_scrollbar) t_h->redraw(p_context, t_inside);
  if (KyControl *t_v = m_vertical_scrollbar) t_v->redraw(p_context, t_inside);

  p_context->setopacity(255);
  p_context->setink(kInkSrcCopy);
  drawborderandlabel(p_context);
  if (t_began) p_context->end();
  // Drawn after end, so the selection stays outside the group's own ink, opacity and effects.
  if (getstate(kKyControlStateSelected)) drawselection(p_context);
}
