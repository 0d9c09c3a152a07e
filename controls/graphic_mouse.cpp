// The graphic's mouse slots: the mouse messages, presses and drags handed
// to the edit tool, and drawing new lines, polygons and curves with the
// graphic tools.
#include <cmath>
#include <cstdio>

#include "controls/graphic.h"
#include "controls/graphic_tools.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "objects/stack.h"
#include "script/global_properties.h"

namespace {

// The most points a drawn graphic holds: the screen's limit, at most the
// graphic's own.
uint32_t MaxPoints() {
  const uint32_t t_screen = Kyscreen != nullptr ? Kyscreen->getmaxpoints() : uint32_t{kKyGraphicMaxDrawnPoints};
  return t_screen < kKyGraphicMaxDrawnPoints ? t_screen : kKyGraphicMaxDrawnPoints;
}

// The text is written into the caller's array, which has to outlive the use of the slice. Eight
// bytes hold the five digits of the largest 16-bit number and the NUL.
KyStringSlice ButtonText(uint16_t p_button, char (&r_text)[8]) {
  snprintf(r_text, sizeof(r_text), "%u", p_button);
  return KyStringSliceFromCString(r_text);
}

}  // namespace

// The drawn point's place: snapped to the grid, and with shift down on one
// of Kyslices directions from the anchor.
KyPoint KyGraphicConstrainedPoint(int16_t p_x, int16_t p_y, const KyPoint &p_anchor, bool p_shift) {
  int16_t x = p_x, y = p_y;
  KyGridSnap(x);
  KyGridSnap(y);
  // Without shift, or with no directions set, the grid point is the answer. With shift the
  // distance from the anchor is kept and only the direction changes, so the result may lie off the
  // grid.
  if (!p_shift || Kyslices == 0) return KyPoint{x, y};
  const double dx = x - p_anchor.x, dy = y - p_anchor.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  const double a = std::atan2(dy, dx);
  const double t_step = 2 * M_PI / Kyslices;
  // Adding half a step before the floor rounds to the nearest direction, for negative angles too.
  // With 8 slices a step is 45 degrees: from anchor (0,0) the point (10,6) lies at about 31
  // degrees, goes to 45, and its length of 11.66 gives (8,8).
  const double t_snapped = std::floor((a + t_step / 2) / t_step) * t_step;
  return KyPoint{static_cast<int16_t>(p_anchor.x + static_cast<int32_t>(std::trunc(d * std::cos(t_snapped)))),
                 static_cast<int16_t>(p_anchor.y + static_cast<int32_t>(std::trunc(d * std::sin(t_snapped))))};
}

// By value: the point may be one of the list that the growth moves.
bool KyGraphic::appendpoint(KyPoint p_point) {
  if (m_points.count >= MaxPoints()) return false;
  // The resize call may move the block, so ownership is let go first and taken back on both paths.
  // On failure the count is untouched and the list stays as it was.
  void *t_block = m_points.points.release();
  size_t t_count = m_points.count;
  if (!KyMemoryResizeArray(t_count + 1, sizeof(KyPoint), t_block, t_count)) {
    m_points.points.reset(static_cast<KyPoint *>(t_block));
    return false;
  }
  m_points.points.reset(static_cast<KyPoint *>(t_block));
  m_points.count = static_cast<uint32_t>(t_count);
  m_points.get()[t_count - 1] = p_point;
  // The stored resize base no longer matches the list once a point is added, so it is dropped
  // here, as in the other places that change the points.
  dropresizebase();
  return true;
}

bool KyGraphic::drawingpolygon() const {
  return getstate(kKyGraphicStateCreatingPoints) && getstyle() == kKyGraphicStylePolygon;
}

// While a polygon is being drawn, each press fixes the moving last point and adds a new one, until
// the last point lies on the first. Otherwise a press marks the graphic as pressed, which mouseup
// requires, and goes to the script, the edit tool or the selection, depending on the button and
// the tool.
bool KyGraphic::mousedown(uint16_t p_button) {
  if (drawingpolygon()) {
    const KyPoint *p = m_points.get();
    const uint32_t n = m_points.count;
    // The moving point placed back on the first one closes the polygon and ends the drawing. The
    // pointer grab taken in mousemove is given up here.
    if (n > 1 && p[n - 1].x == p[0].x && p[n - 1].y == p[0].y) {
      if (Kyscreen != nullptr) Kyscreen->ungrabpointer();
      m_state &= ~kKyGraphicStateCreatingPoints;
      endmoveresize(true, false);
    } else if (n != 0) {
      // The new moving point starts as a copy of the one the last move
      // placed at the press.
      appendpoint(p[n - 1]);
    }
    // The place of this press becomes the anchor from which shift constrains the next segment.
    Kyclickloc = KyPoint{m_mouse_x, m_mouse_y};
    return true;
  }
  if (getstate(kKyControlStatePressed)) return false;
  if (getstate(kKyControlStateMenuOpen)) return KyObject::mousedown(p_button);
  m_state |= kKyControlStatePressed;
  char t_number[8];
  if (p_button != 1) {
    messagewithstring(Kyname_mouseDown, ButtonText(p_button, t_number));
    return true;
  }
  switch (gettool()) {
    case kKyToolBrowse:
      // In browse mode the script goes first; the edit tool gets the press only when the message
      // does not come back with normal status.
      if (messagewithstring(Kyname_mouseDown, ButtonText(1, t_number)) != kKyExecStatusNormal &&
          m_edit_tool != nullptr)
        m_edit_tool->mousedown(m_mouse_x, m_mouse_y);
      return true;
    case kKyToolGraphic:
    case kKyToolPointer:
      // The edit tool has first claim, so grabbing one of its handles does not also start a
      // selection or a move.
      if (m_edit_tool != nullptr && m_edit_tool->mousedown(m_mouse_x, m_mouse_y)) return true;
      mousedownselect(true);
      return true;
    case kKyToolHelp: return true;
    default: return false;
  }
}

bool KyGraphic::mousemove(int16_t p_x, int16_t p_y) {
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return false;
  if (getflag(kKyObjectFlagDisabled) && gettool() == kKyToolBrowse) return false;
  // The first move after creation starts the drawing, anchored at the snapped corner of the new
  // rectangle. The creating-points state keeps this from running again, which matters for a curve,
  // whose list is still empty at this point.
  if (getstate(kKyControlStateCreating) && m_points.count == 0 && KyGraphicStyleHasPoints(getstyle()) &&
      !getstate(kKyGraphicStateCreatingPoints)) {
    int16_t x = m_rect.x, y = m_rect.y;
    KyGridSnap(x);
    KyGridSnap(y);
    Kyclickloc = KyPoint{x, y};
    // Lines and polygons begin with two equal points: the first stays fixed and the second follows
    // the pointer. A curve instead collects a point from each move.
    if (getstyle() != kKyGraphicStyleCurve) {
      const KyPoint t_ends[2] = {Kyclickloc, Kyclickloc};
      m_points.assign(t_ends, 2);
    }
    // A polygon goes on between presses, with no button held, so the pointer is grabbed to keep
    // the moves coming to this graphic.
    if (getstyle() == kKyGraphicStylePolygon && Kyscreen != nullptr) Kyscreen->grabpointer(getwindow());
    m_state |= kKyGraphicStateCreatingPoints;
  }
  if (getstate(kKyGraphicStateCreatingPoints)) {
    // The old rectangle is saved before the points change, because the redraw has to cover both
    // the old and the new place.
    const KyRectangle t_old = m_rect;
    if (getstyle() == kKyGraphicStyleCurve) {
      appendpoint(KyPoint{p_x, p_y});
    } else if (m_points.count != 0) {
      const KyPoint t_at =
          KyGraphicConstrainedPoint(p_x, p_y, Kyclickloc, (Kymodifierstate & kKyModifierStateShift) != 0);
      // The position is set to the constrained point, not the raw one, so that the next press
      // takes its anchor from where the vertex was drawn.
      setmouseposition(t_at.x, t_at.y);
      m_points.get()[m_points.count - 1] = t_at;
      dropresizebase();
    }
    fitrecttopoints();
    invalidatemoved(t_old, true);
    messagewithtwonumbers(Kyname_mouseMove, p_x, p_y);
    return true;
  }
  if (m_edit_tool != nullptr && m_edit_tool->mousemove(p_x, p_y)) {
    setmouseposition(p_x, p_y);
    return true;
  }
  return KyControl::mousemove(p_x, p_y);
}

bool KyGraphic::mouseup(uint16_t p_button, bool p_released) {
  // A polygon is built from presses, so releases during the drawing are swallowed and leave its
  // state alone.
  if (drawingpolygon()) return true;
  if (!getstate(kKyControlStatePressed)) return false;
  if (getstate(kKyControlStateMenuOpen)) return KyObject::mouseup(p_button, p_released);
  // Clearing the creating-points state ends a line or curve, which is drawn in a single drag.
  m_state &= ~(kKyControlStatePressed | kKyGraphicStateCreatingPoints);
  if (getstate(kKyControlStateGrabbed)) {
    sendmouseup(p_button);
    return true;
  }
  char t_number[8];
  // A release flagged by the caller counts as outside even with the pointer over the graphic, so
  // the script gets mouseRelease instead of mouseUp.
  const bool t_inside = !p_released && KyRectangleContainsPoint(m_rect, m_mouse_x, m_mouse_y);
  if (p_button != 1) {
    messagewithstring(t_inside ? Kyname_mouseUp : Kyname_mouseRelease, ButtonText(p_button, t_number));
    return true;
  }
  switch (gettool()) {
    case kKyToolBrowse:
      if (m_edit_tool != nullptr) m_edit_tool->mouseup();
      messagewithstring(t_inside ? Kyname_mouseUp : Kyname_mouseRelease, ButtonText(1, t_number));
      return true;
    case kKyToolGraphic:
    case kKyToolPointer:
      if (m_edit_tool != nullptr) m_edit_tool->mouseup();
      endmoveresize(true, p_released);
      return true;
    case kKyToolHelp: sendhelp(); return true;
    default: return false;
  }
}

bool KyGraphic::mousedoubledown(uint16_t p_button) { return KyControl::mousedoubledown(p_button); }

// Ends a polygon where it stands, without requiring the last point to meet the first. For anything
// else the control base decides.
bool KyGraphic::mousedoubleup(uint16_t p_button) {
  if (!drawingpolygon()) return KyControl::mousedoubleup(p_button);
  if (Kyscreen != nullptr) Kyscreen->ungrabpointer();
  // The second press of the double click added a moving point: it goes.
  if (m_points.count > 2) {
    m_points.count--;
    dropresizebase();
  }
  // With the pressed state cleared as well, a further mouseup finds nothing to do and returns
  // false.
  m_state &= ~(kKyControlStatePressed | kKyGraphicStateCreatingPoints);
  fitrecttopoints();
  endmoveresize(false, false);
  return true;
}
