// How a field draws itself: its group, its border or frame, its background,
// ruled lines, the visible paragraphs, grid lines below the text, the
// caret, its scrollbars, shadow, focus border and selection handles; and
// the answers paragraph drawing asks of it.
//
// Rules kept here:
// - the paragraphs are walked from the top paragraph, so a long text costs
//   only what shows;
// - lines that repeat down or across the field (ruled lines, grid lines)
//   are placed from the field's own geometry, never from the dirty
//   rectangle, so a partial redraw puts the same pixels as a full one;
// - drawing changes no field state but the deferred relayout, which runs
//   under render lock 3 with its flag tested again once the lock is held,
//   and with messages locked: no handler runs in the middle of a draw.
//   This build renders on the main thread only;
// - a scrollbar control in a slot draws itself; an empty slot with the
//   scrollbar flag set gets the field's own drawn scrollbar.
#include <algorithm>

#include "core/engine_init.h"
#include "core/event_loop.h"
#include "core/scoped_restore.h"
#include "core/threads.h"
#include "graphics/draw_context.h"
#include "graphics/gfx_image.h"
#include "objects/bitmap_effects.h"
#include "text/field.h"
#include "text/font.h"
#include "text/paragraph.h"

namespace {

constexpr uint32_t kRelayoutLock = 3;
constexpr uint32_t kWidgetStateHilited = 0x4;
constexpr uint32_t kWidgetStateHot = 0x10;
constexpr uint32_t kWidgetStateFocused = 0x20;
constexpr uint32_t kWidgetStateReadOnly = 0x40;
constexpr uint8_t kObjectStateHilited = 0x40;


KyRectangle Grow(const KyRectangle &p_rect, int32_t p_by) { return KyRectangleInset(p_rect, -p_by); }

int16_t Coordinate(int64_t p_value) {
  return static_cast<int16_t>(std::max<int64_t>(-32768, std::min<int64_t>(32767, p_value)));
}

// The first of a row of lines p_step apart from p_start that is not
// before p_from.
int64_t FirstAtOrAfter(int64_t p_start, int64_t p_step, int64_t p_from) {
  if (p_start >= p_from) return p_start;
  return p_start + (p_from - p_start + p_step - 1) / p_step * p_step;
}

}  // namespace

void KyFieldDrawDots(KyDrawContext *p_context, int64_t p_x, int64_t p_y, int64_t p_length, bool p_horizontal,
                     const KyRectangle &p_clip) {
  const int64_t t_across = p_horizontal ? p_y : p_x;
  const int64_t t_clip_across = p_horizontal ? p_clip.y : p_clip.x;
  if (t_across < t_clip_across || t_across >= t_clip_across + (p_horizontal ? p_clip.height : p_clip.width)) return;
  const int64_t t_start = p_horizontal ? p_x : p_y;
  const int64_t t_clip_start = p_horizontal ? p_clip.x : p_clip.y;
  const int64_t t_to = std::min<int64_t>(t_start + p_length,
                                         t_clip_start + (p_horizontal ? p_clip.width : p_clip.height));
  KyRectangle t_dots[64];
  uint16_t t_count = 0;
  for (int64_t v = FirstAtOrAfter(t_start, 2, std::max(t_start, t_clip_start)); v < t_to; v += 2) {
    t_dots[t_count++] = p_horizontal ? KyFieldRectangle(v, t_across, 1, 1) : KyFieldRectangle(t_across, v, 1, 1);
    if (t_count == 64) {
      p_context->fillrects(t_dots, t_count);
      t_count = 0;
    }
  }
  if (t_count != 0) p_context->fillrects(t_dots, t_count);
}

// ---------------------------------------------------------------------------
// What paragraph drawing asks of the field

void KyField::drawhilite3d(KyDrawContext *p_context, const KyRectangle &p_band) {
  if (!getflag(kKyFieldFlagThreeDHilite)) return;
  draw3d(p_context, p_band, kKyBevelRaised, m_border_width);
  setforeground(p_context, kKyColorSlotFore, false, false);
}

const uint16_t *KyField::getdrawingtabstops(uint16_t &r_count, bool &r_vgrid) {
  r_vgrid = getflag(kKyFieldFlagVGrid);
  if (m_tab_count != 0) {
    r_count = m_tab_count;
    return m_tabs.get();
  }
  // One stop of eight space widths, kept while the width stays.
  static uint16_t s_stop = 64;
  int32_t t_space = 0;
  KyFont *t_font = gettextfont();
  if (isopen() && t_font != nullptr) t_space = static_cast<int32_t>(KyFontMeasureText(t_font, " ", 1, false, getdevicetransform()));
  s_stop = static_cast<uint16_t>(8 * (t_space != 0 ? t_space : 8));
  r_count = 1;
  return &s_stop;
}

void KyField::setpatternorigin(KyDrawContext *p_context, uint16_t p_slot) {
  KyObjectPaint t_paint;
  getcolorpattern(p_context, p_slot, false, false, t_paint);
  if (!t_paint.is_pattern || t_paint.pattern == nullptr) return;
  uint32_t t_width = 0, t_height = 0;
  KyGfxPatternGetTileSize(t_paint.pattern, t_width, t_height);
  int64_t x = int64_t{m_rect.x} - m_hscroll, y = int64_t{m_rect.y} - m_vscroll;
  if (t_width != 0) x %= t_width;
  if (t_height != 0) y %= t_height;
  p_context->setfillmode(kKyFillModeTiled, t_paint.pattern, Coordinate(x), Coordinate(y));
}

int16_t KyField::gettransientmargin() {
  if ((m_state & kKyControlStateFocused) != 0 && Kylookandfeel != kKyLookWindows95 && m_border_width != 0 &&
      (m_display_bits & kKyDisplayBitNoFocusBorder) == 0)
    return Kyfocusborderwidth;
  return 0;
}

void KyField::getwidgetinfo(KyWidgetInfo &r_info) {
  KyControl::getwidgetinfo(r_info);
  if ((m_state & kObjectStateHilited) != 0) r_info.state |= kWidgetStateHilited;
  if ((m_state & kKyControlStateSelected) == 0 && KyRectangleContainsPoint(m_rect, m_mouse_x, m_mouse_y))
    r_info.state |= kWidgetStateHot;
  if ((m_state & kKyControlStateFocused) != 0 && gettransientmargin() != 0) r_info.state |= kWidgetStateFocused;
  if (getflag(kKyFieldFlagLockText)) r_info.state |= kWidgetStateReadOnly;
}

// ---------------------------------------------------------------------------
// Drawing

void KyField::draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) {
  KyRectangle t_dirty = p_dirty;
  if (!p_isolated) {
    if (!p_sprite) {
      p_context->setopacity(static_cast<uint8_t>(m_opacity * 255u / 100u));
      p_context->setink(m_ink);
    }
    if (m_bitmap_effects != nullptr) {
      if (!p_context->beginwitheffects(m_bitmap_effects, Grow(m_rect, gettransientmargin()))) return;
      t_dirty = p_context->getclip();
    } else if (!p_context->begin(false)) {
      return;
    }
  }

  if ((m_state & (kKyControlStateMoving | kKyControlStateSizing)) != 0 && (hasscrollbar(true) || hasscrollbar(false)))
    setscrollbarrects();

  if (m_relayout_pending) {
    KyMutex *t_lock = Kyrenderlocks[kRelayoutLock];
    if (t_lock != nullptr) KyMutexLock(t_lock);
    if (m_relayout_pending) {
      KyScopedRestore<bool> t_locked(Kylockmessages, true);
      if ((m_state & kKyControlStateSizing) != 0) {
        resetselection();
        relayout(true);
      } else if ((m_state & kKyControlStateSelected) != 0 && (m_hscroll != 0 || m_vscroll != 0)) {
        resetselection();
        relayout(false);
      }
      m_relayout_pending = 0;
    }
    if (t_lock != nullptr) KyMutexUnlock(t_lock);
  }

  p_context->save();
  p_context->cliprect(t_dirty);
  if (getflag(kKyObjectFlagShowBorder) && m_border_width > 0) {
    KyRectangle t_border = Grow(getcontentrect(), m_border_width);
    const int32_t t_extra = Kylookandfeel == kKyLookMotif ? m_scrollbar_width : m_scrollbar_width - 1;
    if (hasscrollbar(true) && m_scrollbar_width < t_border.height)
      t_border.height = static_cast<uint16_t>(std::min(65535, t_border.height + t_extra));
    if (hasscrollbar(false) && m_scrollbar_width < t_border.width)
      t_border.width = static_cast<uint16_t>(std::min(65535, t_border.width + t_extra));
    // No native theme is loaded in this build (the text-field and list
    // widgets would draw the frame): the field draws it.
    if (getflag(kKyObjectFlagThreeD))
      draw3d(p_context, t_border, kKyBevelSunken, m_border_width);
    else
      drawborder(p_context, t_border, m_border_width);
  }
  p_context->restore();

  const bool t_opaque = getflag(kKyObjectFlagOpaque);
  bool t_was_opaque = false;
  if (t_opaque) t_was_opaque = p_context->exchangeopaque(true);
  drawcontent(p_context, t_dirty);
  if (t_opaque) p_context->exchangeopaque(t_was_opaque);

  if (getflag(kKyObjectFlagShadow)) drawshadow(p_context, m_rect, m_shadow_offset);
  if ((m_state & kKyControlStateFocused) != 0 && m_border_width > 0 &&
      (m_display_bits & kKyDisplayBitNoFocusBorder) == 0)
    drawfocusborder(p_context, t_dirty);

  if (!p_isolated) p_context->end();
  if ((m_state & kKyControlStateSelected) != 0) drawselection(p_context);
}

void KyField::drawcontent(KyDrawContext *p_context, const KyRectangle &p_dirty) {
  const KyRectangle c = getcontentrect();
  const bool t_bordered = getflag(kKyObjectFlagShowBorder) && m_border_width != 0;
  const KyRectangle t_whole = t_bordered ? c : Grow(c, 2);
  const KyRectangle t_area = KyRectangleIntersect(t_whole, p_dirty);
  if (!KyRectangleIsEmpty(t_area)) {
    p_context->save();
    p_context->cliprect(t_area);
    if (getflag(kKyObjectFlagOpaque)) {
      const bool t_menu_list = getflag(kKyFieldFlagAutoArm) && getflag(kKyFieldFlagListBehavior);
      // A menu's list takes a bordered field's colour though it draws no border.
      const bool t_framed = t_bordered || (m_state & kKyFieldStateMenuList) != 0;
      setforeground(p_context, kKyColorSlotBack, false,
                    t_framed && !(t_menu_list && Kylookandfeel != kKyLookWindows95));
      setpatternorigin(p_context, kKyColorSlotBack);
      p_context->fillrect(t_area);
    }
    const int32_t t_text_x = int32_t{t_whole.x} + m_left_margin;
    const int32_t t_text_width = std::max(0, int32_t{t_whole.width} - m_left_margin - m_right_margin);

    if (getflag(kKyFieldFlagFixedLineHeight) &&
        (getflag(kKyFieldFlagShowLines) || (m_state & kKyControlStateSizing) != 0))
      drawruledlines(p_context, t_area, t_text_x, t_text_width);

    // The paragraphs whose bands meet the area, from the top paragraph.
    setforeground(p_context, kKyColorSlotFore, false, false);
    const uint16_t t_style = gettextstyle();
    const uint16_t t_ascent = getflag(kKyFieldFlagFixedLineHeight) ? m_line_ascent : 0;
    const uint16_t t_descent = getflag(kKyFieldFlagFixedLineHeight) ? m_line_descent : 0;
    KyParagraph *t_found = nullptr;
    uint32_t t_found_start = 0, t_found_end = 0;
    if (m_found_length != 0 && m_paragraphs != nullptr) {
      t_found_start = static_cast<uint32_t>(m_found_index);
      t_found_end = t_found_start + m_found_length;
      t_found = indextoparagraph(m_paragraphs, t_found_start, t_found_end);
    }
    const int32_t t_origin_x = gettextleft();
    const int32_t t_wrap = getwrapwidth();
    const int32_t t_bottom = KyRectangleBottom(t_area);
    KyParagraph *p = m_top_paragraph != nullptr ? m_top_paragraph : m_paragraphs;
    int64_t y = int64_t{m_rect.y} + m_border_width + (m_top_paragraph != nullptr ? m_top_y : m_top_margin) - 6;
    auto t_height = [this](KyParagraph *q) { return q->getheight(m_fixed_height); };
    // A top paragraph below the area's top (a stale offset) draws from the
    // first paragraph that reaches up to it.
    while (p != nullptr && p != m_paragraphs && y > t_area.y) {
      p = p->prev();
      y -= t_height(p);
    }
    int32_t t_last_height = 0;
    bool t_reached_end = p == nullptr;
    while (p != nullptr) {
      const int32_t h = t_height(p);
      if (y < t_bottom && y + h > t_area.y) {
        const bool t_has_found = p == t_found;
        p->draw(p_context, t_origin_x, static_cast<int32_t>(y), t_ascent, t_descent, t_has_found ? t_found_start : 0,
                t_has_found ? t_found_end : 0, 0, 0, 0, 0, t_wrap, h, t_area.y, t_area.height, t_style);
        t_last_height = h;
      }
      y += h;
      if (p->next() == m_paragraphs) {
        t_reached_end = true;
        break;
      }
      if (y >= t_bottom) break;
      p = p->next();
    }
    if (t_reached_end) drawgrid(p_context, c, static_cast<int32_t>(std::min<int64_t>(y, 32767)), t_last_height);

    drawcomposition(p_context);
    if (Kyfieldcaret.field == this && Kyfieldcaret.shown) drawcaret(p_context);
    p_context->restore();
  }
  drawscrollbars(p_context, p_dirty);
}

void KyField::drawruledlines(KyDrawContext *p_context, const KyRectangle &p_area, int32_t p_text_x,
                             int32_t p_text_width) {
  if (m_fixed_height == 0) return;
  const KyRectangle c = getcontentrect();
  p_context->setforecolor(p_context->getblackcolor());
  p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
  // One pixel on, one off from each line's start.
  const int64_t t_x = int64_t{p_text_x} - m_hscroll - 2;
  const int64_t t_end = t_x + std::max<int64_t>(m_text_width, int64_t{p_text_width} + 4);
  const int64_t t_first = int64_t{m_top_y} + m_line_ascent + c.y - 6;
  const int64_t t_bottom = KyRectangleBottom(p_area);
  for (int64_t y = FirstAtOrAfter(t_first, m_fixed_height, p_area.y); y <= t_bottom; y += m_fixed_height)
    KyFieldDrawDots(p_context, t_x, y, t_end - t_x, true, p_area);
}

void KyField::drawgrid(KyDrawContext *p_context, const KyRectangle &p_content, int32_t p_text_end,
                       int32_t p_last_height) {
  const int32_t t_bottom = KyRectangleBottom(p_content);
  if (getflag(kKyFieldFlagHGrid) && p_text_end >= p_content.y) {
    const int32_t t_step = p_last_height != 0 ? p_last_height : m_fixed_height;
    if (t_step > 0) {
      setforeground(p_context, kKyColorSlotBorder, false, false);
      for (int32_t y = p_text_end + t_step; y < t_bottom; y += t_step)
        p_context->fillrect(KyFieldRectangle(p_content.x, y, p_content.width, 1));
    }
  }
  if (getflag(kKyFieldFlagVGrid) && p_text_end < t_bottom) {
    uint16_t t_count = 0;
    bool t_vgrid = false;
    const uint16_t *t_stops = getdrawingtabstops(t_count, t_vgrid);
    if (t_count == 0) return;
    setforeground(p_context, kKyColorSlotBorder, false, false);
    const int64_t x0 = int64_t{m_rect.x} + m_left_margin + m_border_width - m_hscroll - 3;
    const int64_t t_right = KyRectangleRight(p_content);
    const int32_t t_step = t_count == 1 ? t_stops[0] : t_stops[t_count - 1] - t_stops[t_count - 2];
    int64_t t_stop = t_stops[0];
    for (uint32_t k = 1;; k++) {
      const int64_t x = x0 + t_stop;
      if (x > t_right) break;
      if (x >= p_content.x) p_context->fillrect(KyFieldRectangle(x, p_content.y, 1, p_content.height));
      if (k < t_count) {
        t_stop = t_stops[k];
      } else {
        if (t_step <= 0) break;
        t_stop += t_step;
      }
    }
  }
}

void KyField::drawscrollbars(KyDrawContext *p_context, const KyRectangle &p_dirty) {
  for (bool t_horizontal : {true, false}) {
    if (!hasscrollbar(t_horizontal)) continue;
    KyControl *t_control = t_horizontal ? m_hscrollbar : m_vscrollbar;
    const uint32_t t_linked = t_horizontal ? kKyFieldStateLinkedHScrollbar : kKyFieldStateLinkedVScrollbar;
    // A linked scrollbar is the card's and draws with the card.
    if (t_control != nullptr && (m_state & t_linked) != 0) continue;
    const KyRectangle t_clip = KyRectangleIntersect(getscrollbarrect(t_horizontal), p_dirty);
    if (KyRectangleIsEmpty(t_clip)) continue;
    p_context->save();
    p_context->cliprect(t_clip);
    if (t_control != nullptr)
      t_control->draw(p_context, t_clip, false, false);
    else
      (t_horizontal ? m_hbar : m_vbar).draw(p_context, *this);
    p_context->restore();
  }
}
