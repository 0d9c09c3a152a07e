// The field under the mouse: a click places the caret, shift-click extends
// the selection from its anchor, a double click takes the word and a triple
// click the paragraph with its line end, and moving with the button down
// drags the selection, scrolling while the mouse is outside. A locked field
// (or a control-click) leaves the text alone and lets the click become
// messages, and "linkClicked" when it was on a link. A list field's click
// hilites lines. The middle button pastes the system selection, which the
// end of a mouse selection publishes.
//
// Rules kept here:
// - a press inside the selection of the active unlocked field keeps the
//   selection (a drag of it may follow, field_drag.cpp); released without
//   a drag it puts the caret at the click;
// - the link under a press counts only when the release is inside the
//   link's rectangle; a handled "linkClicked" takes the place of "mouseUp".
#include "core/eval_context.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "script/transfer.h"
#include "text/block.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"

namespace {

// The click in progress, shared by all fields: only one press is down.
struct KyFieldClick {
  KyField *field;
  uint32_t anchor_start;  // the range the selection grows from
  uint32_t anchor_end;
  bool selecting;
  bool words;  // double click: the selection grows by words
  bool lines;  // triple click: by paragraphs
  // The link under the press.
  bool link;
  uint32_t link_start;
  uint32_t link_end;
  KyRectangle link_rect;
};
KyFieldClick Kyfieldclick{};

}  // namespace

void KyField::forgetclick(KyField *p_field) {
  if (Kyfieldclick.field == p_field) Kyfieldclick = KyFieldClick{};
}

namespace {

bool LockedClick(KyField *p_field) {
  return p_field->getflag(kKyFieldFlagLockText) || (Kymodifierstate & kKyModifierStateControl) != 0;
}

bool Inside(const KyRectangle &p_rect, KyPoint p_point) {
  return p_point.x >= p_rect.x && p_point.y >= p_rect.y && p_point.x < int32_t{p_rect.x} + p_rect.width &&
         p_point.y < int32_t{p_rect.y} + p_rect.height;
}

// The runs of the pressed link drawn pressed or normal, and its
// rectangle redrawn; the answer is whether they changed.
bool HiliteLink(KyField *p_field, const KyFieldClick &p_click, bool p_on) {
  uint32_t t_local = p_click.link_start, t_ignored = p_click.link_start;
  KyParagraph *p = p_field->indextoparagraph(p_field->getparagraphs(), t_local, t_ignored);
  if (p == nullptr) return false;
  const uint32_t t_end = t_local + (p_click.link_end - p_click.link_start);
  KyBlock *t_first = p->getruns();
  bool t_changed = false;
  for (KyBlock *r = t_first; r != nullptr;) {
    if (r->getindex() >= t_local && r->getindex() < t_end && r->getflag(kKyBlockFlagLinkHilite) != p_on) {
      r->sethilite(p_on);
      t_changed = true;
    }
    r = r->next();
    if (r == t_first) break;
  }
  if (t_changed) p_field->invalidaterect(p_click.link_rect);
  return t_changed;
}

constexpr uint32_t kScrollbarPressed = kKyControlStateHScrollbarPressed | kKyControlStateVScrollbarPressed;

void MouseMessage(KyField *p_field, KyName *p_name, uint16_t p_button) {
  if (p_name != nullptr) p_field->messagewithnumber(p_name, p_button);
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

void KyField::clickhilite(uint32_t p_index) {
  uint32_t t_local = p_index, t_ignored = p_index;
  KyParagraph *t_line = indextoparagraph(m_paragraphs, t_local, t_ignored);
  if (t_line == nullptr) return;
  const bool t_multiple = getflag(kKyFieldFlagMultipleHilites);
  const bool t_shift = (Kymodifierstate & kKyModifierStateShift) != 0;
  const bool t_control = (Kymodifierstate & kKyModifierStateControl) != 0;
  const bool t_toggle = getflag(kKyFieldFlagToggleHilites) || (t_control && getflag(kKyFieldFlagNoncontiguousHilites));
  auto t_clear = [this]() { KyParagraphRingForEach(m_paragraphs, [](KyParagraph *p) { p->sethilite(false); }); };
  KyParagraph *t_anchor = m_focus_paragraph;
  if (t_shift && t_multiple && t_anchor != nullptr && t_anchor->gethilite()) {
    // Every line between the line clicked before and this one.
    bool t_after = false;
    for (KyParagraph *p = m_paragraphs;; p = p->next()) {
      if (p == t_anchor) break;
      if (p == t_line) {
        t_after = true;
        break;
      }
    }
    // t_after: the line clicked comes first.
    KyParagraph *t_from = t_after ? t_line : t_anchor;
    KyParagraph *t_to = t_after ? t_anchor : t_line;
    t_clear();
    for (KyParagraph *p = t_from;; p = p->next()) {
      p->sethilite(true);
      if (p == t_to) break;
    }
    // The anchor stays where the extension started.
    t_line = t_anchor;
  } else if (t_toggle && t_line->gethilite()) {
    t_line->sethilite(false);
  } else {
    if (!t_toggle || !t_multiple) t_clear();
    t_line->sethilite(true);
  }
  m_focus_paragraph = t_line;
  m_focus_y = paragraphy(t_line);
  m_start_paragraph = m_end_paragraph = nullptr;
  if (getflag(kKyObjectFlagTraversalOn)) Kyactivefield = this;
  invalidateall();
}

bool KyField::mousedown(uint16_t p_button) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousedown(p_button);
  KyStack *t_stack = getstack();
  if (t_stack == nullptr) return false;
  // A second press while one is down is not taken.
  if ((m_state & kKyControlStatePressed) != 0) return false;
  const uint32_t t_tool = t_stack->gettool(this);
  if (t_tool == kKyToolHelp) return true;
  if (t_tool == kKyToolPointer || t_tool == kKyToolField) {
    if (p_button != 1) return false;
    m_state |= kKyControlStatePressed;
    // Editing the field as an object ends its text selection.
    KyField *t_active = getactive();
    if (t_active != nullptr) {
      t_active->dropselection();
      Kyactivefield = nullptr;
    }
    if (getflag(kKyFieldFlagListBehavior))
      KyParagraphRingForEach(m_paragraphs, [](KyParagraph *p) { p->sethilite(false); });
    mousedownselect(true);
    return true;
  }
  if (t_tool != kKyToolBrowse) return false;
  // A press on a scrollbar is that scrollbar's to track.
  if (scrollbarmousedown(p_button, m_hscrollbar, m_vscrollbar)) return true;
  m_state |= kKyControlStatePressed;
  if (p_button == 2 || p_button == 3) {
    // An unlocked field pastes the system selection on release.
    if (p_button == 2 && !getflag(kKyFieldFlagLockText)) return true;
    Kyclickfield = this;
    MouseMessage(this, Kyname_mouseDown, p_button);
    return true;
  }
  if (p_button != 1) return true;
  Kyclickfield = this;
  Kyfieldclick = KyFieldClick{};
  m_state &= ~kKyFieldStatePendingDrag;
  const bool t_list = getflag(kKyFieldFlagListBehavior);
  const bool t_locked = LockedClick(this);
  if (t_locked) {
    uint32_t s = 0, e = 0;
    KyRectangle t_rect{};
    if (locatelink(Kymouseloc, s, e, t_rect)) {
      Kyfieldclick.field = this;
      Kyfieldclick.link = true;
      Kyfieldclick.link_start = s;
      Kyfieldclick.link_end = e;
      Kyfieldclick.link_rect = t_rect;
      HiliteLink(this, Kyfieldclick, true);
      if (!t_list) {
        MouseMessage(this, Kyname_mouseDown, 1);
        return true;
      }
    }
  }
  if (t_list) {
    if (!getflag(kKyObjectFlagTraversalOn) && !t_locked) {
      MouseMessage(this, Kyname_mouseDown, 1);
      return true;
    }
    uint32_t s = 0, e = 0;
    // Below the last line nothing is hilited.
    if (!locateatpoint(Kymouseloc, true, false, true, false, s, e)) {
      if (t_locked) MouseMessage(this, Kyname_mouseDown, 1);
      return true;
    }
    if (getflag(kKyObjectFlagTraversalOn) && (m_state & kKyControlStateFocused) == 0) {
      KyCard *t_card = static_cast<KyCard *>(t_stack->getcurrentcard());
      if (t_card != nullptr) t_card->setfocus(this);
    }
    clickhilite(s);
    Kyfieldclick.field = this;
    Kyfieldclick.selecting = true;
    MouseMessage(this, Kyname_mouseDown, 1);
    return true;
  }
  if (t_locked || !getflag(kKyObjectFlagTraversalOn) || getflag(kKyFieldFlagNoAutoHilite)) {
    MouseMessage(this, Kyname_mouseDown, 1);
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
  const bool t_shift = (Kymodifierstate & kKyModifierStateShift) != 0;
  // A caret counts as what shift extends from.
  const bool t_has_selection = getactive() == this && selectedrange(false, t_old_start, t_old_end, false);
  if (!t_shift && !t_triple && t_has_selection && !getflag(kKyFieldFlagLockText) && s >= t_old_start &&
      s < t_old_end) {
    // A drag of the selection may follow.
    m_state |= kKyFieldStatePendingDrag;
    Kyfieldclick.field = this;
    return true;
  }
  Kyfieldclick = KyFieldClick{this, s, e, true, false, t_triple, false, 0, 0, KyRectangle{}};
  if (t_shift && t_has_selection) {
    // Shift keeps the end of the old selection away from the click.
    const bool t_before = s < t_old_start;
    Kyfieldclick.anchor_start = Kyfieldclick.anchor_end = t_before ? t_old_end : t_old_start;
    selecttoclick(Kymouseloc.x, Kymouseloc.y);
  } else {
    seltext(s, e, false, true);
  }
  if (Kyscreen != nullptr && Kyname_internal2 != nullptr) Kyscreen->addtimer(this, Kyname_internal2, Kysyncrate);
  return true;
}

bool KyField::mousedoubledown(uint16_t p_button) {
  // A list that toggles takes each press of a double click as a click.
  if (getflag(kKyFieldFlagListBehavior) && getflag(kKyFieldFlagToggleHilites) && p_button == 1)
    return mousedown(p_button);
  KyStack *t_stack = getstack();
  if (t_stack != nullptr && t_stack->gettool(this) == kKyToolBrowse &&
      scrollbarmousedoubledown(p_button, m_hscrollbar, m_vscrollbar))
    return true;
  if (p_button != 1 || t_stack == nullptr || t_stack->gettool(this) != kKyToolBrowse || LockedClick(this) ||
      getactive() != this || getflag(kKyFieldFlagListBehavior))
    return KyControl::mousedoubledown(p_button);
  Kyclickfield = this;
  m_state &= ~kKyFieldStatePendingDrag;
  m_state |= kKyControlStatePressed;
  uint32_t s = 0, e = 0;
  if (!rangeatpoint(Kymouseloc.x, Kymouseloc.y, true, false, s, e)) return true;
  Kyfieldclick = KyFieldClick{this, s, e, true, true, false, false, 0, 0, KyRectangle{}};
  seltext(s, e, false, true);
  // A drag by words scrolls outside the field as one by characters does.
  if (Kyscreen != nullptr && Kyname_internal2 != nullptr) Kyscreen->addtimer(this, Kyname_internal2, Kysyncrate);
  return true;
}

bool KyField::mousemove(int16_t p_x, int16_t p_y) {
  if ((m_state & kScrollbarPressed) != 0 && scrollbarmousemove(p_x, p_y, m_hscrollbar, m_vscrollbar)) return true;
  if (Kyfieldclick.selecting && Kyfieldclick.field == this && !getflag(kKyFieldFlagListBehavior)) {
    selecttoclick(p_x, p_y);
    return true;
  }
  if (Kyfieldclick.link && Kyfieldclick.field == this)
    HiliteLink(this, Kyfieldclick, Inside(Kyfieldclick.link_rect, KyPoint{p_x, p_y}));
  const bool t_handled = KyControl::mousemove(p_x, p_y);
  if ((m_state & kKyControlStateDropCaret) != 0)
    trackdrop();
  else if (t_handled && !getflag(kKyFieldFlagLockText) && getactive() == this && gettool() == kKyToolBrowse)
    setcursorshape();
  return t_handled;
}

void KyField::autoscroll() {
  if (!isopen()) return;
  const KyRectangle t_content = getcontentrect();
  const bool t_outside = !Inside(t_content, Kymouseloc);
  const bool t_selecting = Kyfieldclick.selecting && Kyfieldclick.field == this;
  const bool t_dropping = (m_state & kKyControlStateDropCaret) != 0;
  if (!t_selecting && !t_dropping) return;
  if (t_outside) {
    if (t_selecting && !getflag(kKyFieldFlagListBehavior)) selecttoclick(Kymouseloc.x, Kymouseloc.y);
    if (t_dropping) trackdrop();
  }
  if (Kyscreen != nullptr && Kyname_internal2 != nullptr) Kyscreen->addtimer(this, Kyname_internal2, Kysyncrate);
}

void KyField::publishselection() {
  if (Kyselectiondata == nullptr) return;
  KyEvalContext t_text;
  if (!selectedvalue(kDescribeText, t_text, true) || t_text.gettextorempty().length == 0) return;
  KySharedData *t_item = KySharedDataCreate(t_text.gettextorempty());
  if (t_item == nullptr) return;
  Kyselectiondata->store(kKyTransferTypeText, t_item);
  KySharedDataRelease(t_item);
}

bool KyField::endmouseselect() {
  if (!Kyfieldclick.selecting || Kyfieldclick.field != this) return false;
  Kyfieldclick.selecting = false;
  // A new selection by the mouse ends what undo could take back.
  KyControlUndoClear();
  uint32_t s = 0, e = 0;
  if (selectedrange(false, s, e, true) && s < e) publishselection();
  if (Kyname_selectionChanged != nullptr) message(Kyname_selectionChanged, nullptr, true, false, false);
  return true;
}

void KyField::setcursorshape() {
  KyStack *t_stack = getstack();
  if (t_stack == nullptr) return;
  if ((m_state & kKyFieldStateIBeam) == 0) {
    m_state |= kKyFieldStateIBeam;
    t_stack->beginfieldcursor();
  }
  uint32_t s = 0, e = 0, t_at = 0, t_ignored = 0;
  const bool t_over = selectedrange(false, s, e, false) && s < e &&
                      locateatpoint(Kymouseloc, false, false, true, false, t_at, t_ignored) && t_at >= s && t_at < e;
  t_stack->setcursor(t_over ? kKyStackCursorArrow : kKyStackCursorText, false);
}

void KyField::endtextcursor() {
  if ((m_state & kKyFieldStateIBeam) == 0) return;
  m_state &= ~kKyFieldStateIBeam;
  KyStack *t_stack = getstack();
  if (t_stack != nullptr) t_stack->updatecursor();
}

void KyField::pasteselection(const KyStringSlice &p_text) {
  KyStringSlice t_rest = p_text;
  char t_kept[32];
  uint32_t t_kept_length = 0;
  if (p_text.length < 32) {
    // Short text goes through the key messages; a handled key is dropped.
    for (uint32_t i = 0; i < p_text.length; i++) {
      const char t_char[2] = {p_text.chars[i], 0};
      const KyStringSlice t_one = KyStringSliceMake(t_char, 1);
      const bool t_taken =
          Kyname_keyDown != nullptr && messagewithstring(Kyname_keyDown, t_one) == kKyExecStatusNormal;
      if (Kyname_keyUp != nullptr) messagewithstring(Kyname_keyUp, t_one);
      if (!t_taken) t_kept[t_kept_length++] = p_text.chars[i];
    }
    t_rest = KyStringSliceMake(t_kept, t_kept_length);
  }
  if (t_rest.length == 0) return;
  KyParagraphRing t_ring = texttoparagraphs(t_rest, false);
  if (!t_ring.empty() && insertparagraphs(std::move(t_ring))) textchanged();
}

void KyField::mouseleave() {
  if (Kyfieldclick.field == this && Kyfieldclick.link) {
    HiliteLink(this, Kyfieldclick, false);
    Kyfieldclick.link = false;
  }
  KyControl::mouseleave();
  if (Kymousecontrol != this) endtextcursor();
}

bool KyField::mouseup(uint16_t p_button, bool p_released) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mouseup(p_button, p_released);
  // Only the release of a press this field took: a press released before
  // it was delivered comes up once, not again with its own event.
  KyStack *t_stack = getstack();
  const uint32_t t_tool = t_stack != nullptr ? t_stack->gettool(this) : kKyToolBrowse;
  if (t_tool == kKyToolHelp && p_button == 1) {
    sendhelp();
    return true;
  }
  if (t_tool == kKyToolBrowse && scrollbarmouseup(p_button, m_hscrollbar, m_vscrollbar)) return true;
  if ((m_state & (kKyControlStatePressed | kKyFieldStateDragOver)) == 0) return false;
  m_state &= ~kKyControlStatePressed;
  if ((m_state & kKyControlStateGrabbed) != 0) {
    sendmouseup(p_button);
    return true;
  }
  if (t_tool == kKyToolPointer || t_tool == kKyToolField) {
    if (p_button == 1) endmoveresize(true, p_released);
    return true;
  }
  const bool t_browse = t_tool == kKyToolBrowse;
  if (p_button == 2 && t_browse && !getflag(kKyFieldFlagLockText)) {
    KySharedData *t_item = Kyselectiondata != nullptr && Kyselectiondata->hastext()
                               ? Kyselectiondata->fetch(kKyTransferTypeText)
                               : nullptr;
    if (t_item != nullptr) {
      uint32_t s = 0, e = 0;
      KyField *t_active = getactive();
      if (t_active != nullptr && t_active != this) t_active->dropselection();
      if (rangeatpoint(Kymouseloc.x, Kymouseloc.y, false, false, s, e)) selectindices(s, s);
      pasteselection(KySharedDataGetSlice(*t_item));
      KySharedDataRelease(t_item);
      return true;
    }
  }
  if (p_button != 1) {
    MouseMessage(this, p_released ? Kyname_mouseRelease : Kyname_mouseUp, p_button);
    return true;
  }
  if ((m_state & kKyFieldStatePendingDrag) != 0) {
    // No drag came: the click puts the caret where it was.
    m_state &= ~kKyFieldStatePendingDrag;
    uint32_t s = 0, e = 0;
    if (rangeatpoint(Kymouseloc.x, Kymouseloc.y, false, false, s, e)) seltext(s, s, false, true);
    Kyfieldclick.field = this;
    Kyfieldclick.selecting = true;
  }
  const KyFieldClick t_click = Kyfieldclick;
  const bool t_selected = endmouseselect();
  Kyfieldclick = KyFieldClick{};
  if (t_selected && !LockedClick(this)) return true;
  // Only a link still drawn pressed counts.
  const bool t_link = t_click.link && t_click.field == this && HiliteLink(this, t_click, false);
  if (!p_released && t_link && Inside(t_click.link_rect, Kymouseloc)) {
    KyEvalContext t_visited;
    t_visited.copychars("true", 4);
    settextatts(0, kKyPropertyVisited, t_visited, nullptr, t_click.link_start, t_click.link_end, false, false);
    KyEvalContext t_target;
    gettextatts(0, kKyPropertyLinkText, t_target, nullptr, false, t_click.link_start, t_click.link_end, false);
    if (t_target.gettextorempty().length == 0) exportplaintext(0, t_target, t_click.link_start, t_click.link_end, false, false);
    if (Kyname_linkClicked != nullptr &&
        messagewithstring(Kyname_linkClicked, t_target.gettextorempty()) == kKyExecStatusNormal)
      return true;
  }
  MouseMessage(this, p_released ? Kyname_mouseRelease : Kyname_mouseUp, 1);
  return true;
}

bool KyField::mousedoubleup(uint16_t p_button) {
  if (scrollbarmousedoubleup(p_button, m_hscrollbar, m_vscrollbar)) return true;
  m_state &= ~kKyControlStatePressed;
  if (getflag(kKyFieldFlagListBehavior) && getflag(kKyFieldFlagToggleHilites) && p_button == 1)
    return mouseup(p_button, false);
  if (endmouseselect()) {
    Kyfieldclick = KyFieldClick{};
    return true;
  }
  return KyControl::mousedoubleup(p_button);
}
