// The text caret, its blinking, the keyboard focus's effect on it, and the
// found text a find leaves in a field.
//
// Rules kept here:
// - one caret exists for the whole runtime (Kyfieldcaret): its field is
//   set exactly while it is drawn, so a field that closes, or a caret
//   placed again, never leaves a stale bar behind: the old place is
//   redrawn before the new one is taken;
// - a caret placed with scrolling brings itself into view first; one
//   placed without (the blink, a scroll) only shows where it is;
// - the blink is the timer "internal", queued again every "blinkrate"
//   milliseconds while the field has the focus; it stops with the focus;
// - found text is drawn by the paragraphs (a box) until the field takes
//   the focus, its text is set or another find starts.
#include <algorithm>

#include "core/engine_init.h"
#include "core/names.h"
#include "core/screen.h"
#include "graphics/draw_context.h"
#include "objects/card.h"
#include "objects/interface_state.h"
#include "script/global_properties.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

KyFieldCaret Kyfieldcaret = {0, 0, 0, 0, nullptr, false, 0};

namespace {

constexpr uint32_t kInkSrcCopy = 3;
constexpr uint32_t kInkSrcXor = 6;

KyRectangle Rect32(const KyRectangle32 &r) { return KyFieldRectangle(r.x, r.y, r.width, r.height); }

KyRectangle CaretRect() {
  return {Kyfieldcaret.x, Kyfieldcaret.y, Kyfieldcaret.width, Kyfieldcaret.height};
}

bool IsNamed(KyName *p_message, KyName *p_name) {
  return p_name != nullptr && KyNameIsEqualTo(p_message, p_name, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Placing the caret

void KyField::placecaret(bool p_scroll, bool p_remember_x) {
  if (!isopen() || m_focus_paragraph == nullptr) return;
  setcaret(p_scroll, p_remember_x, m_focus_paragraph->getcursorrect(-1, m_fixed_height, false), m_focus_y);
}

KyRectangle32 KyField::caretincard(const KyRectangle32 &p_caret, int32_t p_offset) {
  KyRectangle32 r = p_caret;
  if (getflag(kKyFieldFlagListBehavior) && Kylookandfeel != kKyLookWindows95) {
    r.y -= 2;
    r.height += 4;
  } else {
    r.y -= 1;
    r.height += 2;
  }
  r.x = int32_t{m_rect.x} + r.x + m_left_margin + m_border_width - m_hscroll - 2;
  r.y = int32_t{m_rect.y} + r.y + m_border_width + p_offset - 6;
  return r;
}

void KyField::scrollcaretintoview(KyRectangle32 &x_caret) {
  const KyRectangle c = getcontentrect();
  bool t_scrolled = false;
  auto t_scroll = [&](int32_t p_delta, bool p_vertical) {
    const int32_t t_before = p_vertical ? m_vscroll : m_hscroll;
    if (p_vertical)
      vscroll(p_delta, true);
    else
      hscroll(p_delta, true);
    const int32_t t_moved = (p_vertical ? m_vscroll : m_hscroll) - t_before;
    (p_vertical ? x_caret.y : x_caret.x) -= t_moved;
    t_scrolled = t_scrolled || t_moved != 0;
  };
  const int32_t t_below = int32_t{c.y} + c.height - x_caret.height - x_caret.y;
  if (x_caret.y < c.y + 1 && t_below > 0) {
    // A caret on the first line scrolls the whole way up, not to a pixel
    // short of it.
    const int32_t t_top = x_caret.y - c.y - 1;
    t_scroll(m_vscroll + t_top < x_caret.height / 2 ? -m_vscroll : t_top, true);
  } else if (t_below < 0) {
    t_scroll(-t_below, true);
  }
  if (!getflag(kKyFieldFlagListBehavior)) {
    const int32_t t_left = int32_t{c.x} + m_left_margin - 2;
    const int32_t t_right = int32_t{c.x} + c.width - x_caret.width;
    const int32_t t_text_end =
        int32_t{m_rect.x} + m_left_margin + m_right_margin + m_border_width + m_text_width - m_hscroll;
    const int32_t t_content_end = int32_t{c.x} + c.width + 4;
    if (x_caret.x < t_left)
      t_scroll(x_caret.x - t_left, false);
    else if (x_caret.x > t_right)
      t_scroll(x_caret.x - t_right, false);
    else if (t_text_end < t_content_end && m_hscroll > 0)
      t_scroll(-std::min(t_content_end - t_text_end, m_hscroll), false);
  }
  if (t_scrolled) resetscrollbars(true);
}

void KyField::setcaret(bool p_scroll, bool p_remember_x, const KyRectangle32 &p_caret, int32_t p_offset) {
  if (p_remember_x) Kyfieldcaret.remembered_x = p_caret.x;
  KyRectangle32 t_card = caretincard(p_caret, p_offset);
  if (p_scroll) scrollcaretintoview(t_card);

  const bool t_list = getflag(kKyFieldFlagListBehavior);
  const bool t_drag = (m_state & kKyFieldStateDragOver) != 0;
  bool t_show = ((m_state & kKyControlStateFocused) != 0 || t_drag) && !(getflag(kKyFieldFlagLockText) && !t_list);
  if (t_show && !t_drag && Kylookandfeel == kKyLookMacintosh && m_focus_paragraph != nullptr &&
      m_focus_paragraph->isselected())
    t_show = false;
  const KyRectangle c = getcontentrect();
  KyRectangle t_rect = KyRectangleIntersect(Rect32(t_card), c);
  if (KyRectangleIsEmpty(t_rect) || !isopen()) t_show = false;
  if (t_list) {
    const bool t_win95 = Kylookandfeel == kKyLookWindows95;
    t_rect.x = static_cast<int16_t>(c.x + (t_win95 ? 2 : 1));
    t_rect.width = static_cast<uint16_t>(std::max(0, c.width - (t_win95 ? 4 : 2)));
  }

  // The old place goes before the new one shows.
  if (Kyfieldcaret.field == this && Kyfieldcaret.shown) invalidaterect(CaretRect());
  if (!t_show) {
    if (Kyfieldcaret.field == this) {
      Kyfieldcaret.field = nullptr;
      Kyfieldcaret.shown = false;
    }
    return;
  }
  if (Kyfieldcaret.field != nullptr && Kyfieldcaret.field != this) Kyfieldcaret.field->hidecaret();
  Kyfieldcaret.x = t_rect.x;
  Kyfieldcaret.y = t_rect.y;
  Kyfieldcaret.width = t_rect.width;
  Kyfieldcaret.height = t_rect.height;
  Kyfieldcaret.field = this;
  Kyfieldcaret.shown = true;
  invalidaterect(t_rect);
}

void KyField::hidecaret() {
  if (!isopen() || Kyfieldcaret.field != this) return;
  if (!Kyfieldcaret.shown && !getflag(kKyFieldFlagListBehavior)) return;
  Kyfieldcaret.field = nullptr;
  Kyfieldcaret.shown = false;
  invalidaterect(CaretRect());
}

void KyField::drawcaret(KyDrawContext *p_context) {
  const KyRectangle t_caret = CaretRect();
  setforeground(p_context, kKyColorSlotFore, false, false);
  if (getflag(kKyFieldFlagListBehavior)) {
    if (m_focus_paragraph == nullptr) return;
    m_focus_paragraph->gettext();
    if (m_focus_paragraph->gettextlength() == 0 || Kylookandfeel == kKyLookMacintosh ||
        (m_state & kKyFieldStateMenuList) != 0)
      return;
    if (Kylookandfeel == kKyLookWindows95) {
      // A dotted frame that inverts what it covers; the corners once each.
      p_context->setink(kInkSrcXor);
      p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
      p_context->setforecolor(p_context->getwhitecolor());
      const KyRectangle t_clip = p_context->getclip();
      const int64_t x = t_caret.x, y = t_caret.y, w = t_caret.width, h = t_caret.height;
      if (w > 0 && h > 0) {
        KyFieldDrawDots(p_context, x, y, w, true, t_clip);
        if (h > 1) KyFieldDrawDots(p_context, x, y + h - 1, w, true, t_clip);
        KyFieldDrawDots(p_context, x, y + 2, h - 3, false, t_clip);
        if (w > 1) KyFieldDrawDots(p_context, x + w - 1, y + 2, h - 3, false, t_clip);
      }
      p_context->setink(kInkSrcCopy);
    } else {
      p_context->drawrect(t_caret, true);
    }
    return;
  }
  // Over an opaque background the caret inverts what it covers.
  const bool t_opaque = p_context->exchangeopaque(true);
  p_context->exchangeopaque(t_opaque);
  bool t_group = false;
  if (t_opaque) {
    p_context->setforecolor(p_context->getwhitecolor());
    p_context->setink(kInkSrcXor);
    t_group = p_context->begin(false);
  } else {
    p_context->setforecolor(p_context->getblackcolor());
  }
  p_context->setstrokestyle(1, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  const int16_t t_bottom = static_cast<int16_t>(KyRectangleBottom(t_caret) - 1);
  p_context->drawline(t_caret.x, t_caret.y, t_caret.x, t_bottom);
  p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  if (t_opaque) {
    if (t_group) p_context->end();
    p_context->setink(kInkSrcCopy);
  }
}

// ---------------------------------------------------------------------------
// Blinking and the focus

void KyField::timer(KyName *p_message, KyParameter *p_parameters) {
  if (IsNamed(p_message, Kyname_internal2)) {
    autoscroll();
    return;
  }
  if (!IsNamed(p_message, Kyname_internal)) {
    KyControl::timer(p_message, p_parameters);
    return;
  }
  if (!isopen() || (m_state & kKyControlStateFocused) == 0 || (m_state & kKyFieldStateDragOver) != 0) return;
  if (Kyfieldcaret.field == this && Kyfieldcaret.shown)
    hidecaret();
  else
    placecaret(false, false);
  // A blink rate of 0 keeps the caret steady.
  if (Kyscreen != nullptr && Kyblinkrate != 0) Kyscreen->addtimer(this, Kyname_internal, Kyblinkrate);
}

void KyField::focusin() {
  if (!isopen() || (m_state & kKyControlStateFocused) != 0 || !getflag(kKyObjectFlagTraversalOn)) return;
  const int16_t t_old_margin = gettransientmargin();
  m_state |= kKyControlStateFocused;
  if (getflag(kKyFieldFlagListBehavior)) {
    if (!getflag(kKyFieldFlagToggleHilites) && m_focus_paragraph != nullptr) {
      const bool t_single = m_focus_paragraph->next() == m_focus_paragraph;
      if (!(t_single && (m_focus_paragraph->gethilite() || m_focus_paragraph->gettextlength() == 0)))
        m_focus_paragraph->sethilite(true);
    }
    invalidatewithmargin(t_old_margin);
    placecaret(false, false);
    if (Kyname_focusIn != nullptr) message(Kyname_focusIn, nullptr, true, false, false);
    return;
  }
  // One text selection at a time: the field the focus came from, which
  // kept its selection while it had one, loses it now.
  KyField *t_previous = getactive();
  if (t_previous != nullptr && t_previous != this) t_previous->dropselection();
  Kyactivefield = this;
  clearfound();
  invalidatewithmargin(t_old_margin);
  if (Kyscreen != nullptr && Kyname_internal != nullptr && Kyblinkrate != 0)
    Kyscreen->addtimer(this, Kyname_internal, Kyblinkrate);
  KyName *t_message = getflag(kKyFieldFlagLockText) ? Kyname_focusIn : Kyname_openField;
  if (t_message != nullptr) message(t_message, nullptr, true, false, false);
  placecaret(true, true);
}

void KyField::focusout() {
  if ((m_state & kKyControlStateFocused) == 0) return;
  // Leaving the field ends a composition; what was composed stays.
  if (Kyactivefield == this) stopcomposition(false, true);
  const int16_t t_old_margin = gettransientmargin();
  m_state &= ~kKyControlStateFocused;
  if (getflag(kKyFieldFlagListBehavior)) {
    if (Kyactivefield == this) Kyactivefield = nullptr;
    invalidatewithmargin(t_old_margin);
    hidecaret();
    if (Kyname_focusOut != nullptr) message(Kyname_focusOut, nullptr, true, false, false);
  } else {
    if (Kyscreen != nullptr && Kyname_internal != nullptr) Kyscreen->cancelmessages(this, Kyname_internal);
    hidecaret();
    invalidatewithmargin(t_old_margin);
    if (getflag(kKyFieldFlagLockText)) {
      if (Kyname_focusOut != nullptr) message(Kyname_focusOut, nullptr, true, false, false);
    } else if ((m_state & kKyFieldStateEdited) != 0) {
      if (Kyname_closeField != nullptr) message(Kyname_closeField, nullptr, true, false, false);
      if ((m_state & kKyControlStateFocused) == 0) m_state &= ~kKyFieldStateEdited;
    } else if (Kyname_exitField != nullptr) {
      message(Kyname_exitField, nullptr, true, false, false);
    }
    if ((m_state & kKyControlStateFocused) == 0 && Kyactivefield == this &&
        (m_focus_paragraph == nullptr || !m_focus_paragraph->isselected()))
      Kyactivefield = nullptr;
  }
  if ((m_state & kKyControlStateSelected) != 0) m_relayout_pending = 0;
}

// ---------------------------------------------------------------------------
// Found text

void KyField::setfound(uint32_t p_index, uint16_t p_length) {
  if (Kyfoundfield != nullptr && Kyfoundfield != this && Kyfoundfield->gettype() == kKyObjectTypeField)
    static_cast<KyField *>(Kyfoundfield)->clearfound();
  m_found_index = static_cast<int32_t>(p_index);
  m_found_length = p_length;
  Kyfoundfield = p_length != 0 ? this : nullptr;
  if (isopen()) invalidateall();
}

void KyField::clearfound() {
  if (m_found_length == 0) return;
  m_found_index = 0;
  m_found_length = 0;
  if (Kyfoundfield == this) Kyfoundfield = nullptr;
  if (isopen()) invalidateall();
}

void KyField::showfound() {
  if (!isopen() || m_found_length == 0 || m_paragraphs == nullptr) return;
  hidecaret();
  uint32_t t_start = static_cast<uint32_t>(m_found_index) + m_found_length / 2, t_end = t_start;
  KyParagraph *t_paragraph = indextoparagraph(m_paragraphs, t_start, t_end);
  int32_t t_x = 0, t_y = 0;
  t_paragraph->indextoloc(t_start, m_fixed_height, t_x, t_y);
  int32_t t_point_y = int32_t{m_rect.y} + t_y + m_border_width + paragraphy(t_paragraph) - 6;
  const KyRectangle c = getcontentrect();
  if (t_point_y < c.y || t_point_y >= KyRectangleBottom(c)) {
    // Towards the middle of the content rectangle.
    const int32_t t_before = m_vscroll;
    vscroll(t_point_y - (int32_t{c.y} + c.height / 2), false);
    t_point_y -= m_vscroll - t_before;
    resetscrollbars(true);
  }
  // The caret goes to the middle of the found text, as a click there puts
  // it.
  if (!getflag(kKyFieldFlagListBehavior)) {
    KyParagraphRingForEach(m_paragraphs, [](KyParagraph *p) {
      p->setselectionindices(kKyParagraphNoIndex, kKyParagraphNoIndex, kKyParagraphNoIndex);
      p->setstate(3, false);
    });
    m_start_paragraph = m_end_paragraph = nullptr;
  }
  m_focus_paragraph = t_paragraph;
  m_focus_y = paragraphy(t_paragraph);
  t_paragraph->setfocusedindex(static_cast<uint16_t>(t_start));
  invalidateall();
  placecaret(true, true);
}
