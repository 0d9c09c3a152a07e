// KyGroup's scrolling: moving the children under the visible area and
// keeping the group's own scrollbars in step.
//
// Kept here: the scroll and the content rectangle move with the children,
// so the children's offset from the content origin never changes; a scroll
// is clamped to the content unless the group has no scrollbar on that axis
// and scrolls unbounded.
#include "objects/group.h"

#include "core/geometry.h"
#include "core/names.h"
#include "core/seam.h"
#include "objects/control_classes.h"
#include "objects/group_internal.h"

using ky_group::MakeRect;

int32_t KyGroup::clampscroll(int32_t p_position, bool p_vertical) {
  const KyRectangle t_visible = getvisiblerect();
  const int32_t t_content = p_vertical ? m_content_rect.height : m_content_rect.width;
  const int32_t t_shown = p_vertical ? t_visible.height : t_visible.width;
  const int32_t t_limit = t_content > t_shown ? t_content - t_shown : 0;
  if (p_position < 0) return 0;
  return p_position > t_limit ? t_limit : p_position;
}

KyExecStatus KyGroup::scrollby(int32_t p_delta, bool p_redraw, bool p_vertical) {
  int32_t &x_position = p_vertical ? m_vscroll : m_hscroll;
  const uint32_t t_bar = p_vertical ? kKyGroupFlagVScrollbar : kKyGroupFlagHScrollbar;
  const uint32_t t_unbounded = p_vertical ? kKyGroupFlagUnboundedVScroll : kKyGroupFlagUnboundedHScroll;
  int64_t t_wanted = int64_t{x_position} + p_delta;
  if (t_wanted > INT32_MAX) t_wanted = INT32_MAX;
  if (t_wanted < INT32_MIN) t_wanted = INT32_MIN;
  int32_t t_new = static_cast<int32_t>(t_wanted);
  if (getflag(t_bar) || !getflag(t_unbounded)) t_new = clampscroll(t_new, p_vertical);
  if (t_new == x_position) return kKyExecStatusNormal;

  // Children move by whole coordinates; a jump wider than the coordinate
  // range cannot be shown, so the position keeps what the children did.
  int32_t t_step = t_new - x_position;
  if (t_step > 32767) t_step = 32767;
  if (t_step < -32767) t_step = -32767;
  x_position += t_step;
  if (p_vertical) {
    movechildren(0, static_cast<int16_t>(-t_step));
    m_content_rect = KyRectangleOffset(m_content_rect, 0, -t_step);
  } else {
    movechildren(static_cast<int16_t>(-t_step), 0);
    m_content_rect = KyRectangleOffset(m_content_rect, -t_step, 0);
  }
  if (!isopen()) return kKyExecStatusNormal;
  if (p_redraw) invalidateall();
  if (Kyname_scrollbarDrag != nullptr &&
      messagewithnumber(Kyname_scrollbarDrag, x_position) == kKyExecStatusError)
    return kKyExecStatusError;
  return kKyExecStatusNormal;
}

KyExecStatus KyGroup::hscroll(int32_t p_delta, bool p_redraw) { return scrollby(p_delta, p_redraw, false); }

KyExecStatus KyGroup::vscroll(int32_t p_delta, bool p_redraw) { return scrollby(p_delta, p_redraw, true); }

void KyGroup::readscrollbars() {
  KyScrollbarServices &t_bars = KySeam<KyScrollbarServices>();
  if (m_horizontal_scrollbar != nullptr) hscroll(t_bars.getposition(m_horizontal_scrollbar) - m_hscroll, true);
  if (m_vertical_scrollbar != nullptr) vscroll(t_bars.getposition(m_vertical_scrollbar) - m_vscroll, true);
}

void KyGroup::setscrollbarrects() {
  KyControl *t_h = m_horizontal_scrollbar;
  KyControl *t_v = m_vertical_scrollbar;
  if (t_h == nullptr && t_v == nullptr) return;
  int32_t t_x = m_rect.x;
  int32_t t_y = m_rect.y;
  int32_t t_width = m_rect.width;
  int32_t t_height = m_rect.height;
  if (getflag(kKyObjectFlagShowBorder)) {
    t_x += m_border_width;
    t_y += m_border_width;
    t_width -= 2 * m_border_width;
    t_height -= 2 * m_border_width;
  }
  if (getflag(kKyGroupFlagShowName)) {
    const int32_t t_band = labelfontheight() / 2;
    t_y += t_band;
    t_height -= t_band;
  }
  const int32_t t_thick = m_scrollbar_width;
  // Both shown: they overlap by one pixel in the corner.
  const int32_t t_corner = t_h != nullptr && t_v != nullptr ? t_thick - 1 : 0;
  if (t_h != nullptr) t_h->setrect(MakeRect(t_x, t_y + t_height - t_thick, t_width - t_corner, t_thick));
  if (t_v != nullptr) t_v->setrect(MakeRect(t_x + t_width - t_thick, t_y, t_thick, t_height - t_corner));
}

void KyGroup::resetscrollbars(bool p_redraw) {
  KyScrollbarServices &t_bars = KySeam<KyScrollbarServices>();
  const KyRectangle t_visible = getvisiblerect();
  const int32_t t_line = gettextheight() != 0 ? gettextheight() : 8;
  if (m_horizontal_scrollbar != nullptr) {
    const int32_t t_position = int32_t{t_visible.x} - m_content_rect.x;
    const int32_t t_rest = KyRectangleRight(m_content_rect) - t_visible.x;
    const int32_t t_extent = t_visible.width > t_rest ? t_visible.width : t_rest;
    t_bars.setvalues(m_horizontal_scrollbar, t_position, t_visible.width, t_line, t_position + t_extent, p_redraw);
  }
  if (m_vertical_scrollbar != nullptr) {
    const int32_t t_position = int32_t{t_visible.y} - m_content_rect.y;
    const int32_t t_rest = KyRectangleBottom(m_content_rect) - t_visible.y;
    const int32_t t_extent = t_visible.height > t_rest ? t_visible.height : t_rest;
    t_bars.setvalues(m_vertical_scrollbar, t_position, t_visible.height, t_line, t_position + t_extent, p_redraw);
  }
}
