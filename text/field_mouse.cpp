// The field under the mouse: a click places the caret, shift-click extends
// the selection from its anchor, a double click takes the word and a triple
// click the paragraph with its line end, and moving with the button down
// drags the selection. A locked field (or a control-click) leaves the text
// alone and lets the click become messages.
#include "core/names.h"
#include "core/screen.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "text/field.h"

namespace {

// The click in progress, shared by all fields: only one press is down.
struct KyFieldClick {
  KyField *field;
  uint32_t anchor_start;  // the range the selection grows from
  uint32_t anchor_end;
  bool selecting;
  bool words;  // double click: the selection grows by words
  bool lines;  // triple click: by paragraphs
};
KyFieldClick Kyfieldclick{};

bool TakesText(KyField *p_field) {
  return !p_field->getflag(kKyFieldFlagLockText) && (Kymodifierstate & kKyModifierStateControl) == 0;
}

}  // namespace

// The range at a point: a caret position (empty), a word or a paragraph.
bool KyField::rangeatpoint(int32_t p_x, int32_t p_y, bool p_word, bool p_line, uint32_t &r_start,
                           uint32_t &r_end) {
  r_start = r_end = 0;
  const KyPoint t_point{static_cast<int16_t>(p_x), static_cast<int16_t>(p_y)};
  if (p_line || p_word) {
    if (locateatpoint(t_point, p_line, p_word, false, true, r_start, r_end)) return true;
  }
  if (!isopen() || m_paragraphs == nullptr) return false;
  uint32_t t_end = 0;
  locateatpoint(t_point, false, false, false, false, r_start, t_end);
  r_end = r_start;
  return true;
}

void KyField::selecttoclick(int32_t p_x, int32_t p_y) {
  uint32_t s = 0, e = 0;
  if (!rangeatpoint(p_x, p_y, Kyfieldclick.words, Kyfieldclick.lines, s, e)) return;
  // The selection covers the anchor and the range under the mouse.
  const uint32_t t_start = s < Kyfieldclick.anchor_start ? s : Kyfieldclick.anchor_start;
  const uint32_t t_end = e > Kyfieldclick.anchor_end ? e : Kyfieldclick.anchor_end;
  seltext(t_start, t_end, false, true);
}

bool KyField::mousedown(uint16_t p_button) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousedown(p_button);
  KyStack *t_stack = getstack();
  if (p_button != 1 || t_stack == nullptr || t_stack->gettool(this) != kKyToolBrowse) return false;
  Kyclickfield = this;
  if (!TakesText(this) || !getflag(kKyObjectFlagTraversalOn) || getflag(kKyFieldFlagNoAutoHilite)) {
    if (Kyname_mouseDown != nullptr) messagewithnumber(Kyname_mouseDown, 1);
    return true;
  }
  if ((m_state & kKyControlStateFocused) == 0) {
    KyCard *t_card = static_cast<KyCard *>(t_stack->getcurrentcard());
    if (t_card != nullptr) t_card->setfocus(this);
  }
  const bool t_triple = Kyscreen != nullptr && Kyscreen->istripleclick();
  uint32_t s = 0, e = 0;
  if (!rangeatpoint(Kymouseloc.x, Kymouseloc.y, false, t_triple, s, e)) return true;
  uint32_t t_old_start = 0, t_old_end = 0;
  const bool t_extend = (Kymodifierstate & kKyModifierStateShift) != 0 && getactive() == this &&
                        selectedrange(false, t_old_start, t_old_end, false);
  Kyfieldclick = KyFieldClick{this, s, e, true, false, t_triple};
  if (t_extend) {
    // Shift keeps the end of the old selection away from the click.
    const bool t_before = s < t_old_start;
    Kyfieldclick.anchor_start = Kyfieldclick.anchor_end = t_before ? t_old_end : t_old_start;
    selecttoclick(Kymouseloc.x, Kymouseloc.y);
  } else {
    seltext(s, e, false, true);
  }
  return true;
}

bool KyField::mousedoubledown(uint16_t p_button) {
  KyStack *t_stack = getstack();
  if (p_button != 1 || t_stack == nullptr || t_stack->gettool(this) != kKyToolBrowse || !TakesText(this) ||
      getactive() != this)
    return KyControl::mousedoubledown(p_button);
  Kyclickfield = this;
  uint32_t s = 0, e = 0;
  if (!rangeatpoint(Kymouseloc.x, Kymouseloc.y, true, false, s, e)) return true;
  Kyfieldclick = KyFieldClick{this, s, e, true, true, false};
  seltext(s, e, false, true);
  return true;
}

bool KyField::mousemove(int16_t p_x, int16_t p_y) {
  if (Kyfieldclick.selecting && Kyfieldclick.field == this) {
    selecttoclick(p_x, p_y);
    return true;
  }
  return KyControl::mousemove(p_x, p_y);
}

bool KyField::endmouseselect() {
  if (!Kyfieldclick.selecting || Kyfieldclick.field != this) return false;
  Kyfieldclick = KyFieldClick{};
  if (Kyname_selectionChanged != nullptr) message(Kyname_selectionChanged, nullptr, true, false, false);
  return true;
}

bool KyField::mouseup(uint16_t p_button, bool p_released) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mouseup(p_button, p_released);
  if (endmouseselect()) return true;
  KyName *t_message = p_released ? Kyname_mouseRelease : Kyname_mouseUp;
  if (t_message != nullptr) messagewithnumber(t_message, p_button);
  return true;
}

bool KyField::mousedoubleup(uint16_t p_button) {
  if (endmouseselect()) return true;
  return KyControl::mousedoubleup(p_button);
}
