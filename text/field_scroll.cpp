// Scrolling a field: the two offsets clamped to the text's extent, the
// paragraph at the top following the vertical offset, "scrollbarDrag" for
// every scroll that moves, the scrollbars placed along the edges and given
// the text's size, and the keyboard's scroll functions.
//
// Rules kept here:
// - an offset is never negative and never passes the text's extent less
//   the visible size; a text smaller than the visible area cannot scroll;
// - topy, focusy and starty move with the vertical offset, and toppara is
//   kept the paragraph whose band holds the top of the visible text, so
//   drawing and hit testing start there whatever the text's length;
// - scrollbar controls (own, or linked from the card) get their places
//   and values through the group hooks; the field's own drawn scrollbars
//   (field_scrollbar.h) get the same places and values whether or not a
//   control stands in the slot, and are drawn only when none does.
#include <algorithm>
#include <cstdint>

#include "core/assert.h"
#include "core/engine_init.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/text_utils.h"
#include "objects/group.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"
#include "core/seam.h"
#include "objects/control_classes.h"

namespace {

// Where a paragraph's band starts relative to the top of the content
// rectangle: the offsets count from 6 above it.
constexpr int32_t kOffsetOrigin = 6;


}  // namespace

// ---------------------------------------------------------------------------
// Geometry

int32_t KyField::getcontentwidth() {
  int32_t t_width = m_rect.width;
  if (m_border_width != 0) t_width += 4 - 2 * m_border_width;
  if (getflag(kKyObjectFlagShadow)) t_width -= m_shadow_offset;
  if (hasscrollbar(false)) t_width -= getscrollbarrect(false).width;
  return t_width <= 0 || t_width > 65534 ? 0 : t_width;
}

int32_t KyField::getcontentheight() {
  int32_t t_height = int32_t{m_rect.height} - 2 * m_border_width;
  if (getflag(kKyObjectFlagShadow)) t_height -= m_shadow_offset;
  if (hasscrollbar(true)) t_height -= getscrollbarrect(true).height;
  return t_height <= 0 || t_height > 65534 ? 0 : t_height;
}

bool KyField::hasscrollbar(bool p_horizontal) const {
  const KyControl *t_control = p_horizontal ? m_hscrollbar : m_vscrollbar;
  return t_control != nullptr || getflag(p_horizontal ? kKyFieldFlagHScrollbar : kKyFieldFlagVScrollbar);
}

KyRectangle KyField::getscrollbarrect(bool p_horizontal) const {
  const KyControl *t_control = p_horizontal ? m_hscrollbar : m_vscrollbar;
  if (t_control != nullptr) return t_control->getrect();
  const KyRectangle &t_rect = (p_horizontal ? m_hbar : m_vbar).rect;
  if (!KyRectangleIsEmpty(t_rect)) return t_rect;
  // Not placed yet: as thick as the field's scrollbar width.
  return p_horizontal ? KyRectangle{0, 0, 0, m_scrollbar_width} : KyRectangle{0, 0, m_scrollbar_width, 0};
}

KyRectangle KyField::getvisiblerect() {
  const KyRectangle c = getcontentrect();
  int64_t x = c.x, y = c.y, w = c.width, h = c.height;
  if (m_border_width == 0) {
    w -= 1;
    h -= 1;
  } else if (m_border_width > 1 && !getflag(kKyObjectFlagShowBorder)) {
    x -= 2;
    y -= 2;
    w += hasscrollbar(false) ? 2 : 4;
    h += hasscrollbar(true) ? 2 : 4;
  }
  return KyFieldRectangle(x, y, w, h);
}

// ---------------------------------------------------------------------------
// Scrolling

KyExecStatus KyField::hscroll(int32_t p_delta, bool p_redraw) { return scrollby(p_delta, p_redraw, false); }

KyExecStatus KyField::vscroll(int32_t p_delta, bool p_redraw) { return scrollby(p_delta, p_redraw, true); }

KyExecStatus KyField::scrollby(int32_t p_delta, bool p_redraw, bool p_vertical) {
  const int32_t t_old = p_vertical ? m_vscroll : m_hscroll;
  const KyRectangle t_visible = getvisiblerect();
  const int64_t t_shown = p_vertical ? t_visible.height : t_visible.width;
  const int64_t t_limit = p_vertical ? int64_t{m_text_height_sum} + m_top_margin + m_bottom_margin - 12
                                     : int64_t{m_text_width} + m_left_margin + m_right_margin - 4;
  int64_t t_new = int64_t{t_old} + p_delta;
  if (t_new < 0 || t_limit < t_shown)
    t_new = 0;
  else if (t_new > t_limit - t_shown)
    t_new = t_limit - t_shown;
  if (t_new == t_old) return kKyExecStatusNormal;

  if (p_vertical) {
    m_vscroll = static_cast<int32_t>(t_new);
    const int32_t t_moved = t_old - m_vscroll;
    m_top_y += t_moved;
    m_focus_y += t_moved;
    m_start_y += t_moved;
    settoppara();
  } else {
    m_hscroll = static_cast<int32_t>(t_new);
  }
  if (Kyfieldcaret.field == this) placecaret(false, false);
  if (isopen() && p_redraw) {
    KyRectangle t_area = t_visible;
    if (p_vertical && Kylookandfeel == kKyLookMacintosh && Kytheme == nullptr &&
        (m_state & kKyControlStateFocused) != 0 && m_border_width != 0 &&
        (m_display_bits & kKyDisplayBitNoFocusBorder) == 0)
      t_area = KyRectangleInset(t_area, 1);
    invalidaterect(t_area);
  }
  setlayerattrsdirty();
  if (Kyname_scrollbarDrag != nullptr &&
      messagewithnumber(Kyname_scrollbarDrag, p_vertical ? m_vscroll : m_hscroll) == kKyExecStatusError)
    return kKyExecStatusError;
  return kKyExecStatusNormal;
}

int32_t KyField::paragraphy(KyParagraph *p_paragraph) {
  if (m_top_paragraph == nullptr || p_paragraph == nullptr) return m_top_y;
  int32_t y = m_top_y;
  for (KyParagraph *p = m_top_paragraph; p != p_paragraph; p = p->next()) {
    y += p->getheight(m_fixed_height);
    if (p->next() == m_paragraphs) {
      // Above the top paragraph: counted back from it.
      y = m_top_y;
      for (KyParagraph *q = m_top_paragraph; q != p_paragraph && q != m_paragraphs;) {
        q = q->prev();
        y -= q->getheight(m_fixed_height);
      }
      return y;
    }
  }
  return y;
}

void KyField::settoppara() {
  if (m_top_paragraph == nullptr || m_paragraphs == nullptr) return;
  KY_ASSERT(KyParagraphRingHolds(m_paragraphs, m_top_paragraph));
  auto t_height = [this](KyParagraph *p) { return p->getheight(m_fixed_height); };
  while (m_top_paragraph != m_paragraphs && m_top_y > kOffsetOrigin) {
    m_top_paragraph = m_top_paragraph->prev();
    m_top_y -= t_height(m_top_paragraph);
  }
  while (m_top_paragraph->next() != m_paragraphs) {
    const int32_t h = t_height(m_top_paragraph);
    if (m_top_y + h > kOffsetOrigin) break;
    m_top_y += h;
    m_top_paragraph = m_top_paragraph->next();
  }
}

bool KyField::scrollkey(uint32_t p_function, bool p_shift) {
  const int32_t t_page = getcontentheight() - (m_fixed_height != 0 ? m_fixed_height : geteffectivetextheight());
  bool t_vertical = true;
  int32_t t_delta = 0;
  switch (p_function) {
    case 44:
    case 45:
    case 46:
    case 47: {
      const bool t_wheel_vertical = p_function <= 45;
      if (!hasscrollbar(!t_wheel_vertical)) return false;
      t_vertical = t_wheel_vertical != p_shift;
      const int32_t t_step = (t_vertical ? getcontentheight() : getcontentwidth()) * 15 / 100;
      t_delta = p_function == 45 || p_function == 46 ? t_step : -t_step;
      break;
    }
    case 48: t_delta = -m_vscroll; break;
    case 49: t_delta = -t_page; break;
    case 50: t_delta = m_text_height_sum - m_vscroll; break;
    case 51: t_delta = t_page; break;
    default: return false;
  }
  // The scroll itself sends "scrollbarDrag" when it moves.
  if (t_vertical)
    vscroll(t_delta, true);
  else
    hscroll(t_delta, true);
  resetscrollbars(true);
  return true;
}

void KyField::scrolltoindex(uint32_t p_index) {
  if (!isopen() || m_paragraphs == nullptr) return;
  uint32_t t_start = p_index, t_end = p_index;
  KyParagraph *t_paragraph = indextoparagraph(m_paragraphs, t_start, t_end);
  if (t_paragraph == nullptr) return;
  KyRectangle32 t_caret =
      caretincard(t_paragraph->getcursorrect(int32_t(t_start), m_fixed_height, false), paragraphy(t_paragraph));
  scrollcaretintoview(t_caret);
}

// ---------------------------------------------------------------------------
// Scrollbars

void KyField::readscrollbars() {
  hidecaret();
  KyScrollbarServices &t_bars = KySeam<KyScrollbarServices>();
  if (m_hscrollbar != nullptr) hscroll(t_bars.getposition(m_hscrollbar) - m_hscroll, true);
  if (m_vscrollbar != nullptr) vscroll(t_bars.getposition(m_vscrollbar) - m_vscroll, true);
  placecaret(false, false);
}

void KyField::setscrollbarrects() {
  const bool t_horizontal = hasscrollbar(true), t_vertical = hasscrollbar(false);
  const KyRectangle t_inner = KyRectangleInset(m_rect, m_border_width > 0 ? m_border_width - 1 : 0);
  const int32_t s = getflag(kKyObjectFlagShadow) ? m_shadow_offset : 0;
  const uint16_t t_bar_border = Kylookandfeel == kKyLookWindows95 ? 0 : 2;
  // A thickness of 16 or 20 follows the scrollbar's own.
  auto t_follow = [this](uint16_t p_thickness) {
    if ((m_scrollbar_width == 20 || m_scrollbar_width == 16) && (p_thickness == 20 || p_thickness == 16))
      m_scrollbar_width = p_thickness;
  };
  auto t_place = [&](bool p_horizontal) {
    KyControl *t_control = p_horizontal ? m_hscrollbar : m_vscrollbar;
    const uint32_t t_linked = p_horizontal ? kKyFieldStateLinkedHScrollbar : kKyFieldStateLinkedVScrollbar;
    if (t_control != nullptr && (m_state & t_linked) != 0) return;
    KyFieldScrollbar &x_bar = p_horizontal ? m_hbar : m_vbar;
    x_bar.border_width = t_bar_border;
    if (t_control != nullptr) t_control->setborderwidth(static_cast<uint8_t>(t_bar_border));
    const KyRectangle t_old = getscrollbarrect(p_horizontal);
    t_follow(p_horizontal ? t_old.height : t_old.width);
    const int32_t w = m_scrollbar_width;
    // Along the edge and across it: a shadow below and right (s > 0) lifts
    // the bar off the field's far edge, one above and left moves it back.
    const int64_t t_start = p_horizontal ? t_inner.x : t_inner.y;
    const int64_t t_extent = p_horizontal ? t_inner.width : t_inner.height;
    int64_t t_along = t_start;
    int64_t t_across = (p_horizontal ? KyRectangleBottom(t_inner) : KyRectangleRight(t_inner)) - w;
    if (s > 0)
      t_across -= s;
    else
      t_along += s;
    int64_t t_length = std::max<int64_t>(0, t_extent - s);
    if (p_horizontal ? t_vertical : t_horizontal) t_length = std::max<int64_t>(0, t_length - (w - 1));
    const KyRectangle t_rect =
        p_horizontal ? KyFieldRectangle(t_along, t_across, t_length, w) : KyFieldRectangle(t_across, t_along, w, t_length);
    x_bar.rect = t_rect;
    if (t_control != nullptr) t_control->setrect(t_rect);
  };
  if (t_horizontal) t_place(true);
  if (t_vertical) t_place(false);
  resetscrollbars(false);
}

void KyField::resetscrollbars(bool p_thumbs_only) {
  struct Values {
    int32_t position, size, line, end;
  };
  auto t_publish = [&](bool p_horizontal, const Values &v) {
    KyControl *t_control = p_horizontal ? m_hscrollbar : m_vscrollbar;
    if (t_control != nullptr) {
      KySeam<KyScrollbarServices>().setvalues(t_control, v.position, v.size, v.line, v.end, p_thumbs_only);
      const uint32_t t_linked = p_horizontal ? kKyFieldStateLinkedHScrollbar : kKyFieldStateLinkedVScrollbar;
      if ((m_state & t_linked) != 0) t_control->invalidateall();
    }
    KyFieldScrollbar &x_bar = p_horizontal ? m_hbar : m_vbar;
    const KyFieldScrollbar t_before = x_bar;
    if (p_thumbs_only)
      x_bar.setthumb(v.position);
    else
      x_bar.setvalues(v.position, v.size, v.line, v.end);
    if (t_control == nullptr && (t_before.position != x_bar.position || t_before.thumb_size != x_bar.thumb_size ||
                                 t_before.end_value != x_bar.end_value))
      invalidaterect(x_bar.rect);
  };
  const int32_t t_line = geteffectivetextheight();
  if (hasscrollbar(true)) {
    hscroll(0, true);
    const int32_t t_end = std::max(0, int32_t{m_text_width} + m_right_margin + m_left_margin - 8);
    const int32_t t_width = getcontentwidth();
    if (t_end < t_width)
      t_publish(true, Values{0, t_end, t_line, t_end});
    else
      t_publish(true, Values{m_hscroll, t_width, t_line, t_end});
  }
  if (hasscrollbar(false)) {
    vscroll(0, true);
    const int32_t t_end = std::max(0, m_text_height_sum + m_top_margin + m_bottom_margin - 12);
    const int32_t t_height = getcontentheight();
    if (t_end <= t_height)
      t_publish(false, Values{0, t_end, t_line, t_end});
    else
      t_publish(false, Values{m_vscroll, t_height, t_line, t_end});
  }
}

void KyField::forgetscrollbar(KyControl *p_scrollbar) {
  if (p_scrollbar == nullptr) return;
  if (p_scrollbar == m_hscrollbar) {
    m_hscrollbar = nullptr;
    m_state &= ~kKyFieldStateLinkedHScrollbar;
  }
  if (p_scrollbar == m_vscrollbar) {
    m_vscrollbar = nullptr;
    m_state &= ~kKyFieldStateLinkedVScrollbar;
  }
}

KyExecStatus KyField::setscrollbarprop(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_changed) {
  return setscrollprop(p_which, p_value, m_hscroll, m_vscroll, m_scrollbar_width, m_hscrollbar, m_vscrollbar,
                       r_changed);
}
