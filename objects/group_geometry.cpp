// KyGroup's geometry: the content rectangle around the visible children,
// the visible area inside the border, label band and scrollbars, and
// fitting the group's rectangle to them.
//
// Kept here: with lockUpdates nothing is refitted; with lockLoc or
// clipsToRect the rectangle stays and only the children move; otherwise
// the rectangle follows the content and the scroll is zero. Coordinates are
// clamped to the record's 16-bit range.
#include "objects/group.h"

#include "core/geometry.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/group_internal.h"

using ky_group::ClampCoordinate;
using ky_group::LabelMetrics;
using ky_group::LabelText;
using ky_group::MakeRect;
using ky_group::NextChild;
using ky_group::RectsEqual;
using ky_group::ShownLabel;

// Keeps three things in step: the content rectangle around the children, the group's own rectangle
// and the scroll offsets. computeminrect works outwards from the children: it recomputes the
// content, lets fitrectangle either follow it or hold the group still, then asks for the redraw
// the change needs. setrect works the other way, taking a new rectangle and deciding whether the
// children move along. Sums are done in 32 bits and clamped when a rectangle is stored. The label
// helpers here also serve the drawing code.
void ky_group::LabelMetrics(KyGroup *p_group, const LabelText &p_text, int16_t &r_ascent, int16_t &r_height,
                            int16_t &r_width) {
  KyRectangle t_bounds;
  if (p_group->measuretext(KyStringSliceMake(p_text.chars, p_text.length), p_text.unicode, t_bounds)) {
    // Text bounds are relative to the baseline, so the top is negative: y -11 means an ascent of
    // 11.
    r_ascent = static_cast<int16_t>(-t_bounds.y);
    r_height = static_cast<int16_t>(t_bounds.height);
    r_width = static_cast<int16_t>(t_bounds.width);
    return;
  }
  // Without a measurement, three quarters of the text height stands for the ascent: height 16
  // gives 12. The width is 0, so the border gap shrinks to its 4 units of padding.
  const int16_t t_height = static_cast<int16_t>(p_group->geteffectivetextheight());
  r_height = t_height;
  r_ascent = static_cast<int16_t>(t_height * 3 / 4);
  r_width = 0;
}

LabelText ky_group::ShownLabel(KyGroup *p_group) {
  // Length 0 means nothing to show, which is what the drawing code tests. The characters are not
  // copied here, so the result is for use at once. A name is passed on as non-Unicode text.
  LabelText t_text = {nullptr, 0, false};
  if (p_group->getlabel() != nullptr && p_group->getlabellength() != 0) {
    t_text.chars = p_group->getlabel();
    t_text.length = p_group->getlabellength();
    t_text.unicode = p_group->islabelunicode();
  } else if (p_group->getname() != nullptr && !KyNameIsEmpty(p_group->getname())) {
    t_text.chars = KyNameGetCString(p_group->getname());
    t_text.length = KyNameGetLength(p_group->getname());
  }
  return t_text;
}

int16_t KyGroup::labelfontheight() {
  int16_t t_ascent = 0;
  int16_t t_height = 0;
  int16_t t_width = 0;
  LabelMetrics(this, ShownLabel(this), t_ascent, t_height, t_width);
  return t_height;
}

// Joins the visible children, then adds margins and, if shown, the border. A single child at 50,
// 60 sized 100 by 20, with margins of 4 and a border of 2, gives 44, 54 sized 112 by 32. Hidden
// children do not count.
void KyGroup::computecontentrect() {
  bool t_any = false;
  KyRectangle t_union = KyRectangleSet(ClampCoordinate(m_rect.x + m_left_margin),
                                       ClampCoordinate(m_rect.y + m_top_margin), 0, 0);
  if (!m_children.empty()) {
    KyControl *t_child = m_children.head();
    do {
      if (t_child->getflag(kKyObjectFlagVisible)) {
        // The first visible child replaces the starting point instead of joining it; otherwise the
        // content would stretch back to the group's corner. That point is used only when no child
        // is visible, and the margins taken off below bring it back to the group's origin.
        t_union = t_any ? KyRectangleUnion(t_union, t_child->getrect()) : t_child->getrect();
        t_any = true;
      }
      t_child = NextChild(t_child);
    } while (t_child != m_children.head());
  }
  int32_t t_x = int32_t{t_union.x} - m_left_margin;
  int32_t t_y = int32_t{t_union.y} - m_top_margin;
  int32_t t_width = int32_t{t_union.width} + m_left_margin + m_right_margin;
  int32_t t_height = int32_t{t_union.height} + m_top_margin + m_bottom_margin;
  if (getflag(kKyObjectFlagShowBorder)) {
    t_x -= m_border_width;
    t_y -= m_border_width;
    t_width += 2 * m_border_width;
    t_height += 2 * m_border_width;
  }
  m_content_rect = MakeRect(t_x, t_y, t_width, t_height);
}

// What is left for the children inside label, scrollbars and border. With height 100, label height
// 15, a horizontal scrollbar of 16 and a border of 2, the top moves down by 7 + 2 and the height
// becomes 100 - 14 - 16 - 4 = 66. A group too small for its parts gets size 0 from MakeRect.
KyRectangle KyGroup::getvisiblerect() {
  int32_t t_x = m_rect.x;
  int32_t t_y = m_rect.y;
  int32_t t_width = m_rect.width;
  int32_t t_height = m_rect.height;
  if (getflag(kKyGroupFlagShowName)) {
    const int32_t t_half = labelfontheight() / 2;
    t_y += t_half;
    t_height -= 2 * t_half;
  }
  // Only the size shrinks, so the vertical bar takes its space at the right and the horizontal one
  // at the bottom.
  if (getflag(kKyGroupFlagVScrollbar)) t_width -= m_scrollbar_width;
  if (getflag(kKyGroupFlagHScrollbar)) t_height -= m_scrollbar_width;
  if (getflag(kKyObjectFlagShowBorder)) {
    t_x += m_border_width;
    t_y += m_border_width;
    t_width -= 2 * m_border_width;
    t_height -= 2 * m_border_width;
  }
  return MakeRect(t_x, t_y, t_width, t_height);
}

// Moves hidden children as well, so they keep their place among the others when shown later. Sizes
// are unchanged.
void KyGroup::movechildren(int16_t p_dx, int16_t p_dy) {
  if ((p_dx == 0 && p_dy == 0) || m_children.empty()) return;
  KyControl *t_child = m_children.head();
  do {
    KyRectangle t_rect = t_child->getrect();
    t_child->setrect(MakeRect(int32_t{t_rect.x} + p_dx, int32_t{t_rect.y} + p_dy, t_rect.width, t_rect.height));
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
}

// Closes an empty strip at the left or top of a scrollable group: content starting at x 30 in a
// group at x 20 moves back by 10. Content that starts left of or above the group is simply
// scrolled, and stays.
void KyGroup::alignchildren() {
  if (!getflag(kKyGroupFlagHScrollbar | kKyGroupFlagVScrollbar) || getflag(kKyGroupFlagBoundingRectLocked)) return;
  const int32_t t_dx = m_content_rect.x > m_rect.x ? int32_t{m_content_rect.x} - m_rect.x : 0;
  const int32_t t_dy = m_content_rect.y > m_rect.y ? int32_t{m_content_rect.y} - m_rect.y : 0;
  if (t_dx == 0 && t_dy == 0) return;
  movechildren(ClampCoordinate(-t_dx), ClampCoordinate(-t_dy));
  // The same shift is applied to the content rectangle, which keeps it true without another walk
  // over the children.
  m_content_rect = KyRectangleOffset(m_content_rect, -t_dx, -t_dy);
}

// The part of the rectangle computation that places the group.
void KyGroup::fitrectangle(bool p_scrolling) {
  if (getflag(kKyGroupFlagLockLocation) || (m_group_bits & kKyGroupBitClipsToRect) != 0) {
    alignchildren();
    // Scrolls towards a pointer that is outside the visible area by half its distance: with the
    // left edge at 100 and the pointer at 80 the step is -10. A distance of 1 rounds to 0 and does
    // not scroll.
    if (p_scrolling && getflag(kKyGroupFlagBoundingRectLocked)) {
      const KyRectangle t_visible = getvisiblerect();
      int32_t t_dx = 0;
      int32_t t_dy = 0;
      if (m_mouse_x < t_visible.x) t_dx = (int32_t{m_mouse_x} - t_visible.x) / 2;
      else if (m_mouse_x > KyRectangleRight(t_visible)) t_dx = (int32_t{m_mouse_x} - KyRectangleRight(t_visible)) / 2;
      if (m_mouse_y < t_visible.y) t_dy = (int32_t{m_mouse_y} - t_visible.y) / 2;
      else if (m_mouse_y > KyRectangleBottom(t_visible)) t_dy = (int32_t{m_mouse_y} - KyRectangleBottom(t_visible)) / 2;
      if (t_dx != 0) hscroll(t_dx, true);
      if (t_dy != 0) vscroll(t_dy, true);
    }
    resetscrollbars(false);
    return;
  }

  int32_t t_x = m_content_rect.x;
  int32_t t_y = m_content_rect.y;
  int32_t t_width = m_content_rect.width;
  int32_t t_height = m_content_rect.height;
  if (getflag(kKyGroupFlagShowName)) {
    // The label must fit in the top border; the border already grew the
    // content by its width.
    int32_t t_extra = labelfontheight();
    // Only the part of the label that the border does not already cover is added at the top: label
    // height 16 with a border of 2 adds 14. A border at least as thick adds nothing.
    if (getflag(kKyObjectFlagShowBorder)) t_extra -= m_border_width;
    if (t_extra > 0) {
      t_y -= t_extra;
      t_height += t_extra;
    }
  }
  if (getflag(kKyGroupFlagHScrollbar)) t_height += m_scrollbar_width;
  if (getflag(kKyGroupFlagVScrollbar)) t_width += m_scrollbar_width;
  // The rectangle now covers all the content, so there is nothing left to scroll.
  m_hscroll = 0;
  m_vscroll = 0;
  m_rect = MakeRect(t_x, t_y, t_width, t_height);
  setscrollbarrects();
}

// Returns true only when the group's rectangle changed. The old rectangles are saved first because
// both the comparisons and the redraw of the vacated area need them.
bool KyGroup::computeminrect(bool p_scrolling) {
  if ((m_group_bits & kKyGroupBitLockUpdates) != 0) return false;
  const KyRectangle t_old_rect = m_rect;
  const KyRectangle t_old_content = m_content_rect;
  if (!getflag(kKyGroupFlagBoundingRectLocked)) computecontentrect();
  fitrectangle(p_scrolling);

  // A scrolling layer is told only how far the content's origin moved; a change of size alone does
  // not shift it.
  const bool t_content_moved = t_old_content.x != m_content_rect.x || t_old_content.y != m_content_rect.y;
  if (t_content_moved && geteffectivelayerkind() == kKyLayerModeScrolling && isopen())
    scrolllayercontent(int32_t{m_content_rect.x} - t_old_content.x, int32_t{m_content_rect.y} - t_old_content.y);

  if (RectsEqual(t_old_rect, m_rect)) {
    // The group kept its place, but with scrollbars a different content rectangle still changes
    // what is seen inside, so an open group is redrawn.
    if (!RectsEqual(t_old_content, m_content_rect) && getflag(kKyGroupFlagHScrollbar | kKyGroupFlagVScrollbar) &&
        isopen())
      invalidateall();
    return false;
  }
  // Unless resizeparent reports true, the group itself invalidates both the area it left and the
  // one it now covers.
  if (!resizeparent() && isopen()) {
    invalidaterect(t_old_rect);
    invalidateall();
  }
  return true;
}

void KyGroup::setrect(const KyRectangle &p_rect) {
  const KyRectangle t_old = m_rect;
  const bool t_resized = p_rect.width != t_old.width || p_rect.height != t_old.height;
  const int32_t t_dx = int32_t{p_rect.x} - t_old.x;
  const int32_t t_dy = int32_t{p_rect.y} - t_old.y;
  bool t_rubber_band = false;
  KyObject *t_card = getowningcard();
  if (t_card != nullptr && t_card->gettype() == kKyObjectTypeCard)
    t_rubber_band = t_card->getstate(kKyCardStateRubberBand);

  // While resizing, a group with children keeps them in place and records the shift as scroll:
  // dragging the left edge from 100 to 120 adds 20 to m_hscroll. A plain move takes the other
  // branch and leaves the scroll offsets alone.
  if (!m_children.empty() && (t_resized || t_rubber_band || getstate(kKyControlStateSizing))) {
    // The children stay; the visible area moves over them.
    m_hscroll += t_dx;
    m_vscroll += t_dy;
    m_rect = p_rect;
    setscrollbarrects();
    resetscrollbars(false);
  } else {
    // A move takes the children along, scrolled or not.
    movechildren(ClampCoordinate(t_dx), ClampCoordinate(t_dy));
    m_content_rect = KyRectangleOffset(m_content_rect, t_dx, t_dy);
    m_rect = p_rect;
    setscrollbarrects();
  }
  // Sent last, so the handler sees the finished geometry. A move without a change of size sends
  // nothing, nor does a group with locked updates.
  if (t_resized && (m_group_bits & kKyGroupBitLockUpdates) == 0 && Kyname_resizeControl != nullptr)
    conditionalmessage(kKyScriptBitResizeControl, Kyname_resizeControl);
}

void KyGroup::setmarginsflag() {
  // One margin that differs from the default is enough to set the flag; it is cleared again once
  // all four match.
  const bool t_default = m_left_margin == Kydefaultgroupmargin && m_right_margin == Kydefaultgroupmargin &&
                         m_top_margin == Kydefaultgroupmargin && m_bottom_margin == Kydefaultgroupmargin;
  setflag(!t_default, kKyGroupFlagMargins);
}
