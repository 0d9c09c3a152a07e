// Drawing a graphic: fill, outline, arrow heads, markers, the label, the
// border and the edit handles. Drawing may run on a render worker: it reads
// the graphic and writes nothing of it (the regular polygon's vertices are
// copied out under render lock 5, the markers moved in a copy).
#include <cmath>
#include <cstring>

#include "controls/graphic.h"
#include "controls/graphic_tools.h"
#include "core/engine_init.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/seam.h"
#include "core/text_utils.h"
#include "core/threads.h"
#include "graphics/draw_context.h"
#include "graphics/vector_path.h"
#include "objects/object_hooks.h"
#include "objects/stack.h"
#include "objects/text_styles.h"

namespace {

// Drawing starts in draw, which sets up the context and then paints back to front: fill, outline
// with arrow heads, vertex markers, label, border and, last, selection and edit handles. The shape
// steps choose by style between the rectangle, the regular polygon's copied vertices and the
// stored point list. Point lists, markers included, go through strokepointlist and fillpointlist,
// which split them at separators so that each run is a figure of its own. Gradients, dashes and
// stroke styles are settings of the shared context, so a step sets what it needs and gradients are
// cleared after use.
constexpr double kArrowSideAngle = 2.356194490192345;
// Must be the same index as in graphic_geometry.cpp. With different locks, draw could copy the
// regular polygon's vertices while flushregularpoints is swapping them.
constexpr uint32_t kGraphicRenderLock = 5;
constexpr float kRectangleMiterLimit = 10.0f;

// Tells whether the points differ from the first one in both x and y. A purely horizontal or
// vertical run such as (0,5), (9,5), (3,5) answers false, as does a run of one point.
bool RunHasExtent(const KyPoint *p_points, uint32_t p_count) {
  bool t_x = false, t_y = false;
  for (uint32_t i = 1; i < p_count; i++) {
    t_x = t_x || p_points[i].x != p_points[0].x;
    t_y = t_y || p_points[i].y != p_points[0].y;
  }
  return t_x && t_y;
}

// Calls p_run for each run of the list between separators.
template <typename F>
void ForEachRun(const KyPoint *p_points, uint32_t p_count, F p_run) {
  uint32_t t_start = 0;
  // The loop goes one step past the last point, so the end of the list closes a run just as a
  // separator does. A, B, separator, C gives the runs A B and C. Empty runs, from leading or
  // doubled separators, are skipped.
  for (uint32_t i = 0; i <= p_count; i++) {
    if (i < p_count && p_points[i].x != kKyPointSeparator) continue;
    if (i > t_start) p_run(p_points + t_start, i - t_start);
    t_start = i + 1;
  }
}

// The context takes 16-bit counts. A longer run is cut to its first 65535 points; a plain cast
// would wrap 65537 round to 1.
uint16_t Count16(uint32_t p_count) { return static_cast<uint16_t>(p_count > 0xFFFF ? 0xFFFF : p_count); }

}  // namespace

// Strokes each run on its own with the stroke style the caller has already set, so separate
// polygons are not joined by a line.
void KyGraphic::strokepointlist(KyDrawContext *p_context, const KyPoint *p_points, uint32_t p_count) {
  const bool t_antialiased = isantialiased();
  const bool t_butt = getcapstyle() == kKyLineCapButt;
  ForEachRun(p_points, p_count, [&](const KyPoint *p_run, uint32_t p_length) {
    // Starts true so that a run of one point counts as repeated and is handled like several equal
    // points.
    bool t_repeated = true;
    for (uint32_t i = 1; i < p_length && t_repeated; i++)
      t_repeated = p_run[i].x == p_run[0].x && p_run[i].y == p_run[0].y;
    // A run with no length has no direction, so when antialiased it shows only as a cap around one
    // point. With butt caps there is nothing to show and the run is left out.
    if (t_antialiased && t_repeated) {
      if (!t_butt) p_context->drawlines(p_run, 1, false);
      return;
    }
    if (p_length == 1) {
      p_context->drawlines(p_run, 1, false);
      return;
    }
    // A run that ends on its starting point is passed as closed, so that its two ends meet as a
    // corner and not as two line ends.
    const bool t_closed = p_run[p_length - 1].x == p_run[0].x && p_run[p_length - 1].y == p_run[0].y;
    p_context->drawlines(p_run, Count16(p_length), t_closed);
  });
}

// Fills either the whole list as one path or each run by itself. The difference shows where runs
// overlap: under the even-odd rule an inner polygon leaves a hole in an outer one, while runs
// filled one by one simply cover each other.
void KyGraphic::fillpointlist(KyDrawContext *p_context, const KyPoint *p_points, uint32_t p_count) {
  const uint32_t t_rule = getfillrule();
  if (t_rule != kKyGraphicFillRuleNone && isantialiased()) {
    // A path of its own per fill: nothing shared with other drawing threads.
    KyVectorPath *t_path = KyVectorPathCreatePolygons(p_points, p_count, true);
    if (t_path == nullptr) return;
    p_context->fillpath(*t_path, t_rule == kKyGraphicFillRuleEvenOdd);
    KyVectorPathRelease(t_path);
    return;
  }
  ForEachRun(p_points, p_count, [&](const KyPoint *p_run, uint32_t p_length) {
    // Two points, or points all on one horizontal or vertical line, enclose no area and are left
    // out.
    if (p_length > 2 && RunHasExtent(p_run, p_length)) p_context->fillpolygon(p_run, Count16(p_length));
  });
}

// Fills a triangle around p_tip; p_from gives only the direction, so equal points have none and
// draw nothing. One corner lies the arrow length ahead of the tip, the others the same distance
// away at 135 degrees to either side. With arrow size 8 and line size 4 the length is 18, and a
// line from (0,0) to (100,0) gets the corners (118,0), (88,12) and (88,-12). Because the head
// passes the end point, linemargin reserves the full arrow length.
void KyGraphic::drawarrowhead(KyDrawContext *p_context, const KyPoint &p_from, const KyPoint &p_tip) {
  if (m_arrow_size == 0 || (p_tip.x == p_from.x && p_tip.y == p_from.y)) return;
  const double L = arrowlength();
  const double t_theta = std::atan2(double(p_tip.y - p_from.y), double(p_tip.x - p_from.x));
  const double t_angles[3] = {t_theta, t_theta + kArrowSideAngle, t_theta - kArrowSideAngle};
  KyPoint t_corners[3];
  for (uint32_t i = 0; i < 3; i++)
    t_corners[i] = KyPoint{static_cast<int16_t>(p_tip.x + static_cast<int32_t>(L * std::cos(t_angles[i]))),
                           static_cast<int16_t>(p_tip.y + static_cast<int32_t>(L * std::sin(t_angles[i])))};
  p_context->fillpolygon(t_corners, 3);
}

// Paints the interior in the back colour or the fill gradient. A line has no interior and falls to
// the default case. If the vertex copy failed in draw, the count is 0 and the regular polygon is
// left out.
void KyGraphic::drawfill(KyDrawContext *p_context, const KyRectangle &R, const KyPoint *p_regular,
                         uint32_t p_regular_count) {
  setforeground(p_context, kKyColorSlotBack, false, false);
  if (m_fill_gradient != nullptr) p_context->setgradient(m_fill_gradient);
  const bool t_inside = m_line_size != 0;
  // The outline's width is set before filling and put back to 0 afterwards, so it does not carry
  // over into the next step.
  if (t_inside) p_context->setstrokestyle(m_line_size, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
  switch (getstyle()) {
    case kKyGraphicStyleRectangle: p_context->fillrect(R, t_inside); break;
    case kKyGraphicStyleRoundRect: p_context->fillroundrect(R, m_round_radius, t_inside); break;
    case kKyGraphicStyleOval: p_context->fillsector(R, m_start_angle, m_arc_angle, t_inside); break;
    case kKyGraphicStyleRegular:
      if (p_regular_count != 0) p_context->fillpolygon(p_regular, Count16(p_regular_count));
      break;
    case kKyGraphicStylePolygon:
    case kKyGraphicStyleCurve: fillpointlist(p_context, m_points.get(), m_points.count); break;
    default: break;
  }
  if (t_inside) p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
  if (m_fill_gradient != nullptr) p_context->setgradient(nullptr);
}

// Paints the outline in the fore colour or the stroke gradient. The caller makes sure the line
// size is not 0. Only polygons, curves and lines use the graphic's own cap, join and miter limit;
// the other styles have fixed ones.
void KyGraphic::drawstroke(KyDrawContext *p_context, const KyRectangle &R, const KyPoint *p_regular,
                           uint32_t p_regular_count) {
  setforeground(p_context, kKyColorSlotFore, false, false);
  if (m_stroke_gradient != nullptr) p_context->setgradient(m_stroke_gradient);
  uint32_t t_style = kKyLineStyleSolid;
  if (m_dash_count != 0) {
    // The context takes the number of dashes in 8 bits, hence the limit of 255.
    p_context->setdashes(0, m_dashes.get(), static_cast<uint8_t>(m_dash_count > 255 ? 255 : m_dash_count));
    t_style = kKyLineStyleDashed;
  }
  switch (getstyle()) {
    case kKyGraphicStyleRectangle:
      p_context->setstrokestyle(m_line_size, t_style, kKyLineCapButt, kKyLineJoinMiter);
      p_context->setmiterlimit(kRectangleMiterLimit);
      p_context->drawrect(R, true);
      break;
    case kKyGraphicStyleRoundRect:
      p_context->setstrokestyle(m_line_size, t_style, kKyLineCapButt, kKyLineJoinBevel);
      p_context->drawroundrect(R, m_round_radius, true);
      break;
    case kKyGraphicStyleOval:
      p_context->setstrokestyle(m_line_size, t_style, kKyLineCapButt, kKyLineJoinBevel);
      // A filled partial oval is outlined as a sector, to match the sector drawfill paints; an
      // unfilled or full one is outlined as an arc alone.
      if (getflag(kKyObjectFlagOpaque) && m_arc_angle != 360)
        p_context->drawsector(R, m_start_angle, m_arc_angle, true);
      else
        p_context->drawarc(R, m_start_angle, m_arc_angle, true);
      break;
    case kKyGraphicStyleRegular:
      p_context->setstrokestyle(m_line_size, t_style, kKyLineCapButt, kKyLineJoinRound);
      if (p_regular_count != 0) p_context->drawlines(p_regular, Count16(p_regular_count), true);
      break;
    default: {
      const bool t_start = getflag(kKyGraphicFlagStartArrow), t_end = getflag(kKyGraphicFlagEndArrow);
      uint32_t t_cap = kKyLineCapButt;
      // The arrow ends are passed to the context as 4 and 8 added to the cap style, and only when
      // antialiased. Without antialiasing, a line with either arrow is given butt caps at both
      // ends.
      if (isantialiased() || (!t_start && !t_end)) t_cap = getcapstyle() + (t_start ? 4 : 0) + (t_end ? 8 : 0);
      p_context->setstrokestyle(m_line_size, t_style, t_cap, getjoinstyle());
      if (getjoinstyle() == kKyLineJoinMiter) p_context->setmiterlimit(m_miter_limit);
      strokepointlist(p_context, m_points.get(), m_points.count);
      const uint32_t n = m_points.count;
      // An arrow needs two points for its direction. Heads go on the first and last points of the
      // whole list, not of each run, and are drawn before the stroke gradient is cleared so that
      // they share it.
      if (n >= 2) {
        const KyPoint *p = m_points.get();
        if (t_start) drawarrowhead(p_context, p[1], p[0]);
        if (t_end) drawarrowhead(p_context, p[n - 2], p[n - 1]);
      }
      break;
    }
  }
  if (m_stroke_gradient != nullptr) p_context->setgradient(nullptr);
}

// Marker points are offsets from a vertex, and one copy of them is carried from vertex to vertex.
// When the copy cannot be allocated, no markers are drawn.
void KyGraphic::drawmarkers(KyDrawContext *p_context) {
  KyGraphicPoints t_marks;
  if (!t_marks.assign(m_marker_points.get(), m_marker_points.count)) return;
  setforeground(p_context, kKyColorSlotHilite, false, false);
  p_context->setstrokestyle(m_marker_line_size, kKyLineStyleSolid, kKyLineCapRound, kKyLineJoinRound);
  const bool t_filled = getflag(kKyGraphicFlagMarkerFilled);
  KyPoint t_at = {0, 0};
  const KyPoint *t_points = m_points.get();
  for (uint32_t i = 0; i < m_points.count; i++) {
    if (t_points[i].x == kKyPointSeparator) continue;
    // Moves the copy by the step from the previous vertex, since it already stands there. For
    // vertices (10,10) and (30,15) the moves are (10,10) and then (20,5). Skipped separators leave
    // t_at alone, so the next step still starts from the right place.
    KyPointListOffset(t_marks.get(), t_marks.count, t_points[i].x - t_at.x, t_points[i].y - t_at.y);
    t_at = t_points[i];
    if (t_filled) {
      setforeground(p_context, kKyColorSlotBorder, false, false);
      fillpointlist(p_context, t_marks.get(), t_marks.count);
      // Back to the outline's colour, which the stroke below and the next marker rely on.
      setforeground(p_context, kKyColorSlotHilite, false, false);
    }
    if (m_marker_line_size != 0) strokepointlist(p_context, t_marks.get(), t_marks.count);
  }
}

// p_y is the baseline. The underline runs one pixel below it and the strikeout half the ascent
// above it, so an ascent of 12 puts the strikeout 6 pixels up. Both span p_width, which the caller
// has measured.
void KyGraphic::drawlabelline(KyDrawContext *p_context, int16_t p_x, int16_t p_y, int32_t p_width,
                              const KyStringSlice &p_line, bool p_unicode, uint16_t p_style, int32_t p_ascent) {
  p_context->drawtext(p_x, p_y, p_line.chars, p_line.length, getfont(), false, p_unicode);
  if ((p_style & kKyTextStyleUnderline) != 0)
    p_context->drawline(p_x, static_cast<int16_t>(p_y + 1), static_cast<int16_t>(p_x + p_width),
                        static_cast<int16_t>(p_y + 1));
  if ((p_style & kKyTextStyleStrikeout) != 0) {
    const int16_t t_y = static_cast<int16_t>(p_y - (p_ascent >> 1));
    p_context->drawline(p_x, t_y, static_cast<int16_t>(p_x + p_width), t_y);
  }
}

// Splits the label into lines, centres the block vertically within the margins and places each
// line by the text alignment. Without text or a font nothing is drawn.
void KyGraphic::drawlabel(KyDrawContext *p_context, const KyRectangle &R) {
  bool t_unicode = false;
  const KyStringSlice t_text = getlabeltext(t_unicode);
  if (t_text.length == 0 || getfont() == nullptr) return;
  KyTextLine *t_lines = nullptr;
  uint32_t t_count = 0;
  if (!KyTextSplitLines(t_text, t_lines, t_count, t_unicode) || t_count == 0) {
    KyMemoryFree(t_lines);
    return;
  }
  // From here the line array is freed on every way out. The lines point into the label's text, so
  // only the array is owned.
  KyOwnedBlock<KyTextLine> t_owned(t_lines);
  setforeground(p_context, kKyColorSlotFore, false, false);
  KyObjectFonts &t_fonts = KySeam<KyObjectFonts>();
  const int32_t h = geteffectivetextheight();
  const uint16_t t_style = gettextstyle();
  const int32_t t_ascent = t_fonts.ascent(getfont());
  const int32_t t_descent = t_fonts.descent(getfont());
  const int32_t t_border = getflag(kKyObjectFlagShowBorder) ? getborderwidth() : 0;
  const int32_t cx = R.x + m_left_margin + ((int32_t{R.width} - m_left_margin - m_right_margin) >> 1);
  const int32_t cy = R.y + m_top_margin + ((int32_t{R.height} - m_top_margin - m_bottom_margin) >> 1);
  // A single line is centred by its ascent alone, several by their full line heights. With cy 50
  // and ascent 12, one line has its baseline at 50 + 12 - 6 = 56; three lines of height 16 start
  // at 50 + 12 - 24 = 38 and go on to 54 and 70.
  const int32_t t_block = t_count == 1 ? t_ascent : int32_t(t_count) * h;
  int32_t y = cy + t_ascent - (t_block >> 1);
  KyStack *t_stack = getstack();
  // Text is measured under the stack's device transform; a graphic without a stack uses the
  // identity.
  const KyGfxAffineTransform t_transform =
      t_stack != nullptr ? t_stack->getdevicetransform() : KyGfxAffineTransformMakeIdentity();
  const bool t_offset_copy = getflag(kKyObjectFlagDisabled) && Kylookandfeel != kKyLookMotif;
  bool t_bottom_colour = false;
  int32_t t_first_x = 0, t_first_width = 0, t_first_y = y;
  for (uint32_t i = 0; i < t_count; i++) {
    const KyStringSlice t_line = KyStringSliceMake(t_lines[i].start, t_lines[i].length);
    const int32_t t_width = t_fonts.measure(getfont(), t_line, t_unicode, t_transform);
    int32_t x;
    // Both alignment bits set together match neither case and give left alignment.
    switch (m_flags & kKyGraphicFlagTextAlignMask) {
      case kKyGraphicFlagTextAlignCentre: x = cx - (t_width >> 1); break;
      case kKyGraphicFlagTextAlignRight: x = R.x + R.width - t_border - t_width - m_right_margin + 2; break;
      default: x = R.x + m_left_margin + t_border - 2; break;
    }
    if (i == 0) {
      t_first_x = x;
      t_first_width = t_width;
    }
    if (t_offset_copy) {
      drawlabelline(p_context, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), t_width, t_line, t_unicode,
                    t_style, t_ascent);
      if (!t_bottom_colour) {
        setforeground(p_context, kKyColorSlotBottom, false, false);
        t_bottom_colour = true;
      }
    }
    drawlabelline(p_context, static_cast<int16_t>(x), static_cast<int16_t>(y), t_width, t_line, t_unicode, t_style,
                  t_ascent);
    y += h;
  }
  // The focus box fits closely round a single line, using the position saved from the first pass
  // because y has moved on. For several lines it is the rectangle drawn in by 3.
  if (getstate(kKyControlStateFocused)) {
    const KyRectangle t_box =
        t_count == 1 ? KyRectangle{static_cast<int16_t>(t_first_x - 1), static_cast<int16_t>(t_first_y - t_ascent),
                                   static_cast<uint16_t>(t_first_width + 2), static_cast<uint16_t>(t_ascent + t_descent)}
                     : KyRectangleInset(R, 3);
    static const uint8_t kDots[2] = {1, 1};
    p_context->setstrokestyle(0, kKyLineStyleDashed, kKyLineCapButt, kKyLineJoinBevel);
    p_context->setdashes(0, kDots, 2);
    p_context->drawrect(t_box, false);
    p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
  }
}

// p_isolated leaves out the begin and end pair, selection and handles; p_sprite leaves out only
// opacity and ink.
void KyGraphic::draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) {
  p_context->setantialiased(isantialiased());
  if (!p_isolated) {
    if (!p_sprite) {
      // Opacity goes from percent to 0..255, rounded down: 50 becomes 127.
      p_context->setopacity(static_cast<uint8_t>(getopacity() * 255 / 100));
      p_context->setink(getink());
    }
    if (m_bitmap_effects != nullptr) {
      if (!p_context->beginwitheffects(m_bitmap_effects, m_rect)) return;
    } else {
      p_context->begin(m_stroke_gradient != nullptr ||
                       (p_context->gettype() == kKyDrawContextTypeRecording && m_fill_gradient != nullptr));
    }
  }
  KyRectangle R = m_rect;
  if (Kylookandfeel == kKyLookMotif && getstate(kKyControlStateFocused) &&
      (getdisplaybits() & kKyDisplayBitNoFocusBorder) == 0)
    drawfocusborder(p_context, p_dirty);
  // Fill, outline and label keep inside the border, which is itself drawn later on the full
  // m_rect. Styles with stored points take their shape from the points and not from R.
  if (getflag(kKyObjectFlagShowBorder)) R = KyRectangleInset(R, getborderwidth());

  KyGraphicPoints t_regular;
  if (getstyle() == kKyGraphicStyleRegular) {
    // The lock is held for the copy alone, not for the drawing. Using the member's pointer after
    // unlocking would fail once flushregularpoints replaces and frees the block.
    KyMutexLock(Kyrenderlocks[kGraphicRenderLock]);
    const bool t_copied = t_regular.assign(m_regular_points.get(), m_regular_points.count);
    KyMutexUnlock(Kyrenderlocks[kGraphicRenderLock]);
    if (!t_copied) t_regular.clear();
  }
  if (getflag(kKyObjectFlagOpaque)) drawfill(p_context, R, t_regular.get(), t_regular.count);
  if (m_line_size != 0) drawstroke(p_context, R, t_regular.get(), t_regular.count);
  // Only polygons have markers, and only when a marker has an outline or a filling to show.
  if (getflag(kKyGraphicFlagMarkerDrawn) && m_points.count != 0 && m_marker_points.count != 0 &&
      (m_marker_line_size != 0 || getflag(kKyGraphicFlagMarkerFilled)) && getstyle() == kKyGraphicStylePolygon)
    drawmarkers(p_context);
  if (getflag(kKyGraphicFlagShowName)) drawlabel(p_context, R);
  // Clears the width and dashes left by the steps above before the border is drawn.
  p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
  p_context->setantialiased(false);
  if (getflag(kKyObjectFlagShowBorder)) {
    if (getflag(kKyObjectFlagThreeD))
      draw3d(p_context, m_rect, kKyBevelRaised, getborderwidth());
    else
      drawborder(p_context, m_rect, getborderwidth());
  }
  if (!p_isolated) {
    p_context->end();
    // Drawn after end, so these stay outside the graphic's own begin and end pair.
    if (getstate(kKyControlStateSelected)) drawselection(p_context);
    if (m_edit_tool != nullptr) m_edit_tool->drawhandles(p_context);
  }
  p_context->setantialiased(false);
}
