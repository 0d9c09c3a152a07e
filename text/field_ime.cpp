// Input-method composition in the active field: the provisional text the
// input method shows while a character is being composed is typed into the
// field like any text, replaced as it changes, and taken out again when the
// composition ends; the result then arrives as ordinary typing.
//
// Rules kept here:
// - one composition exists for the whole runtime (Kyfieldcomposition), and
//   only the active field composes; start and length are bytes over the
//   open card's text, the length 0 until provisional text is there;
// - provisional text is no edit of the user's: it leaves no undo record and
//   sends no "textChanged" (typetext tests the composing flag for both);
// - cancelling tells the window's input method through the screen
//   (KyScreen::clearime), the one way down from here to the input method.
#include "core/screen.h"
#include "graphics/draw_context.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "text/field.h"
#include "text/paragraph.h"

KyFieldComposition Kyfieldcomposition;

namespace {

void ClearComposition() { Kyfieldcomposition = KyFieldComposition{}; }

// The stack window's input method drops what it was composing.
void CancelWindowComposition(KyField *p_field) {
  KyStack *t_stack = p_field->getstack();
  if (t_stack == nullptr || Kyscreen == nullptr) return;
  KyWindow t_window = t_stack->getwindow();
  if (t_window != nullptr && t_window != kKyWindowlessWindow) Kyscreen->clearime(t_window);
}

}  // namespace

void KyField::startcomposition() {
  if (Kyfieldcomposition.composing) return;
  ClearComposition();
  Kyfieldcomposition.composing = true;
}

void KyField::setcompositioncursor(uint32_t p_offset) {
  Kyfieldcomposition.cursor = static_cast<uint16_t>(p_offset > 0xFFFF ? 0xFFFF : p_offset);
}

bool KyField::getcompositionrect(KyRectangle32 &r_rect, int32_t p_offset) {
  r_rect = KyRectangle32{};
  if (!Kyfieldcomposition.composing || !isopen() || m_focus_paragraph == nullptr) return false;
  if (p_offset > int32_t{Kyfieldcomposition.length}) return false;
  KyParagraph *t_paragraph = m_focus_paragraph;
  int32_t t_index = -1;
  if (Kyfieldcomposition.length != 0) {
    uint32_t t_at = Kyfieldcomposition.start + (p_offset < 0 ? Kyfieldcomposition.cursor : uint32_t(p_offset));
    uint32_t t_end = t_at;
    t_paragraph = indextoparagraph(m_paragraphs, t_at, t_end);
    if (t_paragraph == nullptr) return false;
    t_index = static_cast<int32_t>(t_at);
  }
  const KyRectangle32 t_caret = t_paragraph->getcursorrect(t_index, m_fixed_height, false);
  r_rect = t_caret;
  r_rect.x = t_caret.x + m_left_margin + m_rect.x + m_border_width - m_hscroll - 2;
  r_rect.y = t_caret.y + paragraphy(t_paragraph) + m_rect.y + m_border_width - 6;
  return true;
}

void KyField::removecomposition() {
  if (Kyfieldcomposition.composing && Kyfieldcomposition.length != 0) {
    const uint32_t t_start = Kyfieldcomposition.start;
    replacekeepingundos(t_start, t_start + Kyfieldcomposition.length, KyStringSlice{}, false);
    selectindices(t_start, t_start);
    m_state |= kKyFieldStateEdited;
  }
  Kyfieldcomposition.length = 0;
  Kyfieldcomposition.cursor = 0;
}

void KyField::stopcomposition(bool p_remove, bool p_cancel) {
  if (!Kyfieldcomposition.composing) return;
  if (p_cancel) CancelWindowComposition(this);
  // Cancelling may have had the input method take its text back already.
  if (Kyfieldcomposition.composing && p_remove && isopen()) {
    hidecaret();
    removecomposition();
    placecaret(true, true);
  }
  ClearComposition();
}

bool KyField::compositioncovers(uint32_t p_start, uint32_t p_end) {
  if (!Kyfieldcomposition.composing) return false;
  const uint32_t t_start = Kyfieldcomposition.start, t_end = t_start + Kyfieldcomposition.length;
  return p_start >= t_start && p_end <= t_end;
}

// The provisional text is underlined in the text colour, line by line, the
// way input methods ask their clients to mark it.
void KyField::drawcomposition(KyDrawContext *p_context) {
  if (!Kyfieldcomposition.composing || Kyfieldcomposition.length == 0 || Kyactivefield != this) return;
  uint32_t s = Kyfieldcomposition.start, e = s + Kyfieldcomposition.length;
  KyParagraph *p = indextoparagraph(m_paragraphs, s, e);
  if (p == nullptr) return;
  if (e > p->gettextlength()) e = p->gettextlength();
  if (e <= s) return;
  setforeground(p_context, kKyColorSlotFore, false, false);
  const int32_t t_top = paragraphy(p) + m_rect.y + m_border_width - 6;
  auto t_underline = [&](const KyRectangle32 &p_from, int32_t p_to_x) {
    const int32_t x = p_from.x + gettextleft();
    const int32_t w = p_to_x - p_from.x;
    if (w <= 0) return;
    p_context->fillrect(KyRectangle{static_cast<int16_t>(x), static_cast<int16_t>(t_top + p_from.y + p_from.height),
                                    static_cast<uint16_t>(w), 1});
  };
  KyRectangle32 t_from = p->getcursorrect(int32_t(s), m_fixed_height, false);
  KyRectangle32 t_last = t_from;
  for (uint32_t i = s + 1; i <= e; i++) {
    const KyRectangle32 t_at = p->getcursorrect(int32_t(i), m_fixed_height, false);
    if (t_at.y != t_from.y) {
      // Wrapped: this line's part ends at the last place on it.
      t_underline(t_from, t_last.x);
      t_from = t_at;
    }
    t_last = t_at;
  }
  t_underline(t_from, t_last.x);
}
