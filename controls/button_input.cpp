// How a button answers the mouse and the keyboard: pressing, arming and
// hiliting, radio families, focus, keyboard activation, accelerators and
// mnemonics.
//
// Rules kept here:
// - every mouse entry first gives way to the object base while the
//   object's own menu is tracked, and to the menu branch while the button's
//   menu shows;
// - the hilite a press chose and the hilite before it live in file
//   globals, overwritten by every press: a grabbed release and the
//   follow-the-mouse tracking read them;
// - check boxes and radio buttons without icons change on release under
//   every look but Motif (a press only shows the pressed look), and on the
//   press under Motif;
// - the inside test uses the position the button recorded last, so a
//   release is judged where the last move left the pointer;
// - redrawing goes only through invalidatestate, invalidateall and
//   invalidatewithmargin, and the icon is chosen again after each change
//   that can alter it.
//
// Main thread only.
#include "controls/button.h"
#include "controls/button_accelerators.h"
#include "controls/button_menu_hooks.h"

#include "core/engine_init.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/seam.h"
#include "graphics/native_theme.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/menu_stack.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/host/charclass.h"

namespace {

// These values match the X11 keysym numbering, where the space key equals its ASCII code and the
// function keys start with 0xFF.
enum : uint32_t {
  kKeySpace = 0x20,
  kKeyTab = 0xFF09,
  kKeyReturn = 0xFF0D,
  kKeyRight = 0xFF53,
  kKeyDown = 0xFF54,
  kKeyEnter = 0xFF8D,
};

// The hilite chosen by the last press (for check boxes and radio buttons
// outside Motif: whether the pressed look shows) and the hilite before it.
uint8_t s_press_hilite = 0;
uint8_t s_hilite_before_press = 0;

// A loaded theme switches this off, so the Macintosh rules for focus and tab repainting below
// apply to the unthemed look alone.
bool IsMacintoshLook() { return Kylookandfeel == kKyLookMacintosh && Kytheme == nullptr; }

bool IsMotifLook() { return Kylookandfeel == kKyLookMotif; }

bool AltHeld() { return (Kymodifierstate & kKyModifierStateAlt) != 0; }

bool Dragging() { return Kydispatcher != nullptr && Kydispatcher->isdragging(); }

// The held modifiers as accelerator rows keep them.
uint8_t MenuModifiers() {
  // The Control key becomes the command bit. Shift and Alt held together give 1 | 4 = 5, and that
  // number is compared with the modifiers stored in accelerator rows.
  uint8_t t_bits = 0;
  if ((Kymodifierstate & kKyModifierStateShift) != 0) t_bits |= kKyMenuModifierShift;
  if ((Kymodifierstate & kKyModifierStateControl) != 0) t_bits |= kKyMenuModifierCommand;
  if ((Kymodifierstate & kKyModifierStateAlt) != 0) t_bits |= kKyMenuModifierAlt;
  return t_bits;
}

// Gives null both for a missing owner and for an owner that is not a card, so callers need a
// single null test before using the card.
KyCard *CardOf(KyObject *p_card) {
  return p_card != nullptr && p_card->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(p_card) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Small answers

uint32_t KyButton::getstyle() const { return m_flags & kKyButtonFlagStyleMask; }

bool KyButton::isindicator() const {
  return getstyle() == kKyButtonStyleCheckBox || getstyle() == kKyButtonStyleRadioButton;
}

bool KyButton::istabstrip() const { return getstyle() == kKyButtonStyleMenu && m_menu_mode == kKyMenuModeTabbed; }

bool KyButton::ishilited() const { return getstate(kKyButtonStateHilited); }

// The point is passed on as a 1 by 1 rectangle, so hitrect alone decides what counts as a hit.
bool KyButton::isinside(int16_t p_x, int16_t p_y) { return hitrect(KyRectangleSet(p_x, p_y, 1, 1)); }

// A menu name counts even on a button of another style. True does not mean a menu exists: callers
// still have to ask findmenu.
bool KyButton::hasmenusource() const {
  return m_menu_name != nullptr || getstyle() == kKyButtonStyleMenu;
}

// Under the Macintosh look only default, autoArm and combo-box buttons take
// the keyboard focus.
bool KyButton::refusesmacfocus() const {
  // The test reads the default look as it is now, not the default flag, so a button that has
  // handed its look to another one refuses the focus unless one of the other exceptions applies.
  return IsMacintoshLook() && !getstate(kKyButtonStateDefaultLook) && !getflag(kKyButtonFlagAutoArm) &&
         m_menu_mode != kKyMenuModeComboBox;
}

// Redraws only if sethilite reports a change. The icon is not chosen here; that stays with the
// caller.
void KyButton::storehilite(uint8_t p_value) {
  if (sethilite(0, p_value)) invalidatestate();
}

void KyButton::sendnumber(KyName *p_message, uint16_t p_number) {
  if (p_message != nullptr) messagewithnumber(p_message, p_number);
}

// ---------------------------------------------------------------------------
// Mouse

bool KyButton::mousedown(uint16_t p_button) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousedown(p_button);
  // Reached when trackautoarm has already set the pressed state on entry: the press then adds a
  // mouseDown message but starts nothing new. Code that wants a full press must clear the pressed
  // state first, as trackautoarm does for cascades.
  if (getstate(kKyControlStatePressed)) {
    chooseicon();
    invalidatestate();
    if (getflag(kKyButtonFlagAutoArm)) sendnumber(Kyname_mouseDown, p_button);
    return false;
  }
  // Set before any of the branches below, so that mouseup recognizes the release even if a menu, a
  // tool or the entry field took the press.
  m_state |= kKyControlStatePressed;
  // A menu button of 0 accepts every mouse button. With 3, a press of button 1 skips both menu
  // branches and is handled as an ordinary press.
  if (ismenushowing() && (m_menu_button == 0 || m_menu_button == p_button)) {
    // The scrollbar of a scrolling list lies at the button's right edge:
    // the press there is the list's to track.
    if (getstate(kKyButtonStateScrollingList) && m_mouse_x >= m_rect.x + m_rect.width - 20 && inmenustack()) {
      // With the button at x 100 and 80 wide, presses from x 160 rightwards come here, provided
      // they also fall within the menu's stack.
      m_state |= kKyButtonStateClickBelongs;
      m_menu->mousedown(p_button);
      return true;
    }
    // Elsewhere the press on an open menu is handled as a move to the recorded position, which
    // mousemove passes on to menumousemove.
    return mousemove(m_mouse_x, m_mouse_y);
  }

  const uint32_t t_tool = gettool();
  // A press in the entry field is left out, so that clicking a combo box's text edits it and does
  // not open the list.
  if (hasmenusource() && (m_menu_button == 0 || m_menu_button == p_button) && !inentryfield() &&
      (t_tool == kKyToolBrowse || t_tool == kKyToolHelp)) {
    // The message goes out before findmenu runs, so the menu is looked up as it stands after the
    // message was handled.
    sendnumber(Kyname_mouseDown, p_button);
    if (istabstrip())
      picktab(false);
    else if (findmenu())
      openmenu(true);
    // The press counts as handled even if findmenu found nothing to open.
    return true;
  }
  // Other mouse buttons send the message but change neither hilite nor focus. The pressed state
  // stays set so that their release is answered too.
  if (p_button != 1) {
    sendnumber(Kyname_mouseDown, p_button);
    return true;
  }
  switch (t_tool) {
    case kKyToolPointer:
    case kKyToolButton: mousedownselect(true); return true;
    // The help itself is sent on release, by mouseup.
    case kKyToolHelp: return true;
    case kKyToolBrowse: break;
    default: return false;
  }

  // The flag ties the release to the field: mouseup hands it over by the flag and not by position,
  // so a text selection dragged out of the field still ends there.
  if (inentryfield()) {
    m_state |= kKyButtonStateClickBelongs;
    m_entry->mousedown(p_button);
    return true;
  }
  // Must be read before the press changes the hilite below, since a grabbed release puts this
  // value back.
  s_hilite_before_press = ishilited() ? 1 : 0;
  // Membership in a radio family is enough to hilite on a press, even without autoHilite.
  if (getflag(kKyButtonFlagAutoHilite) || m_family != 0) {
    if (!IsMotifLook() && isindicator() && !getflag(kKyButtonFlagShowIcon)) {
      // The change waits for the release; only the pressed look shows.
      s_press_hilite = 1;
      chooseicon();
      invalidatestate();
    } else if (getstyle() == kKyButtonStyleRadioButton && ishilited()) {
      // Pressing a radio button that is already on must not turn it off. The 0 also makes
      // trackpress leave it alone while the pointer moves.
      s_press_hilite = 0;
    } else {
      // The press flips the hilite: a button at 0 gets 1, and trackpress later compares against
      // that 1 to tell which value belongs to the pointer being inside.
      s_press_hilite = ishilited() ? 0 : 1;
      sethilite(0, s_press_hilite);
      chooseicon();
      invalidatestate();
    }
  }
  // Under the Macintosh look a click moves the focus for combo boxes alone; a button that already
  // has the focus skips the step.
  if (getflag(kKyObjectFlagTraversalOn) && !getstate(kKyControlStateFocused) &&
      !(IsMacintoshLook() && m_menu_mode != kKyMenuModeComboBox)) {
    KyStack *t_stack = getstack();
    if (t_stack != nullptr) t_stack->clearfocus(this);
  }
  // Sent last, so that a handler reads the hilite this press has already set.
  sendnumber(Kyname_mouseDown, 1);
  return true;
}

// The hilite a left release with the browse tool leaves.
void KyButton::settlehilite(bool p_inside) {
  const bool t_auto_hilite = getflag(kKyButtonFlagAutoHilite);
  const bool t_auto_arm = getflag(kKyButtonFlagAutoArm);
  const bool t_armed = getstate(kKyButtonStateArmed);
  const uint32_t t_style = getstyle();
  // The result is worked out in a local copy and stored once at the end, so that storehilite can
  // compare it with the old value and redraw if they differ.
  uint8_t t_hilite = ishilited() ? 1 : 0;
  if (!IsMotifLook() && isindicator() && t_auto_hilite && !t_auto_arm && !getflag(kKyButtonFlagShowIcon)) {
    // Released inside, a check box at 1 goes to 0 and one at 0 goes to 1, while a radio button
    // ends at 1 whatever it was.
    if (p_inside) t_hilite = t_style == kKyButtonStyleCheckBox ? (t_hilite ^ 1) : 1;
    s_press_hilite = 0;
    // Needed even if the hilite ends up unchanged, because the pressed look has to be taken off
    // the screen.
    invalidatestate();
    // A release outside keeps what was there (a mixed hilite too).
    if (!p_inside) return;
  } else if ((ishilited() && (t_auto_hilite || m_family != 0)) || (t_armed && t_auto_arm)) {
    // Without autoArm a check box keeps the value here: the press already flipped it, and a second
    // flip would undo the click.
    if (t_style == kKyButtonStyleCheckBox) {
      if (t_auto_arm && t_armed && t_auto_hilite) t_hilite ^= 1;
    } else if (t_style == kKyButtonStyleRadioButton) {
      // An autoArm radio button takes its value from the arming: released while armed it turns on,
      // otherwise off.
      if (t_auto_arm && t_auto_hilite) t_hilite = t_armed ? 1 : 0;
    } else {
      // Any other style springs back to unhilited on release.
      t_hilite = 0;
    }
    // Cleared only after t_armed was read above, since the choices for autoArm buttons depend on
    // it.
    m_state &= ~kKyButtonStateArmed;
    chooseicon();
    invalidatestate();
  } else {
    // Nothing took part in the click: the hilite stays as it is.
    return;
  }
  storehilite(t_hilite);
  // The family is updated only if the button ends up on; a button turned off leaves the others as
  // they are.
  if (t_hilite == 1) updatefamily();
}

bool KyButton::mouseup(uint16_t p_button, bool p_released) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mouseup(p_button, p_released);
  // A button number of 0 belongs to the menu as well, whatever button the menu was opened with.
  if (ismenushowing() && (p_button == 0 || m_menu_button == 0 || p_button == m_menu_button))
    return menumouseup(p_button, p_released);

  const bool t_pressed = getstate(kKyControlStatePressed);
  // A release without a press goes no further, except on an armed item while a menu pick is under
  // way: that item is completed like a normal click.
  if (!t_pressed && (!Kymenupicking || !getstate(kKyButtonStateArmed))) {
    if (getflag(kKyButtonFlagAutoHilite)) {
      sethilite(0, 0);
      chooseicon();
      invalidatestate();
    }
    // An item of an open menu hears the release of the pick.
    if (Kymenupicking) sendnumber(Kyname_mouseUp, p_button);
    return false;
  }
  // While another mouse button is still down the pressed state is kept here; it goes when the last
  // one comes up, or at once for button number 0.
  if (Kybuttonstate == 0 || p_button == 0) {
    m_state &= ~kKyControlStatePressed;
    if (p_button == 0 && getflag(kKyButtonFlagAutoHilite)) sethilite(0, ishilited() ? 0 : 1);
    chooseicon();
    invalidatestate();
  }
  // After a grab the click does not count: the hilite returns to its value before the press, and
  // the inside test and settlehilite are skipped.
  if (getstate(kKyControlStateGrabbed)) {
    storehilite(s_hilite_before_press);
    sendmouseup(p_button);
    return true;
  }

  // Taken once, before any message is sent, so that the hilite and the choice of message rest on
  // the same answer.
  const bool t_inside = isinside(m_mouse_x, m_mouse_y);
  if (p_button == 1) {
    switch (gettool()) {
      case kKyToolPointer:
      case kKyToolButton: endmoveresize(true, p_released); return true;
      case kKyToolHelp:
        m_state &= ~kKyControlStatePressed;
        sendhelp();
        return true;
      case kKyToolBrowse: break;
      default: return false;
    }
    if (m_entry != nullptr && getstate(kKyButtonStateClickBelongs)) {
      // Both states are cleared before the field gets the release, so that the next click starts
      // fresh.
      m_state &= ~(kKyButtonStateClickBelongs | kKyControlStatePressed);
      return m_entry->mouseup(p_button, p_released);
    }
    // A tab strip is told twice, with false on the press and true on the release, and has no
    // hilite to settle.
    if (istabstrip())
      picktab(true);
    else
      settlehilite(t_inside);
    // By now the hilite is final, so a mouseUp handler reads the new value. With p_released set,
    // the message is mouseRelease even for a pointer inside, although settlehilite judged the
    // position alone.
    if (!p_released && t_inside) {
      m_state |= kKyButtonStateVisited;
      chooseicon();
      sendnumber(Kyname_mouseUp, 1);
    } else {
      sendnumber(Kyname_mouseRelease, 1);
    }
  } else if (!p_released && t_inside) {
    m_state |= kKyButtonStateVisited;
    chooseicon();
    sendnumber(Kyname_mouseUp, p_button);
  } else {
    sendnumber(Kyname_mouseRelease, p_button);
  }

  // Still armed if settlehilite returned early, took its first branch, or was not called because
  // another mouse button was released.
  if (getstate(kKyButtonStateArmed)) {
    m_state &= ~kKyButtonStateArmed;
    chooseicon();
    invalidatestate();
  }
  // An autoArm button keeps the pressed state if the step near the top left it set, that is while
  // another mouse button is still held.
  if (!getflag(kKyButtonFlagAutoArm)) m_state &= ~kKyControlStatePressed;
  return true;
}

// An armed autoArm button goes back to rest: the pointer left it.
void KyButton::disarm() {
  // The margin must be read before the states change, because it depends on them. Read afterwards,
  // it could miss the ring just given up and leave it on the screen.
  const int16_t t_old_margin = gettransientmargin();
  m_state &= ~(kKyButtonStateArmed | kKyControlStatePressed | kKyControlStateFocused);
  m_hover = 0;
  chooseicon();
  KyCard *t_card = CardOf(getowningcard());
  // The focused state is already cleared, so if the card's focusout leads back to this button's
  // own, no focusOut message is sent.
  if (t_card != nullptr && t_card->getfocusedcontrol() == this) t_card->focusout();
  invalidatewithmargin(t_old_margin);
}

bool KyButton::trackautoarm(int16_t p_x, int16_t p_y) {
  KyObject *t_card = getowningcard();
  // The pointer must be within the card too: a part of the button that sticks out past the card's
  // edge does not arm it.
  const bool t_inside =
      isinside(p_x, p_y) && (t_card == nullptr || KyRectangleContainsPoint(t_card->getrect(), p_x, p_y));
  if (!t_inside) {
    if (getstate(kKyButtonStateArmed)) disarm();
    return false;
  }
  if (!getstate(kKyButtonStateArmed)) {
    m_state |= kKyButtonStateArmed | kKyControlStatePressed;
    KyCard *t_owner = CardOf(t_card);
    // The armed and pressed states are set before the card moves the focus here.
    if (t_owner != nullptr) t_owner->setfocus(this);
    chooseicon();
    invalidatestate();
    if (m_menu_mode == kKyMenuModeCascade && findmenu()) {
      // mousedown returns early on a button that is already pressed, so the state set just above
      // has to go or the submenu would not open. Passing m_menu_button makes the button test there
      // succeed whatever its value.
      m_state &= ~kKyControlStatePressed;
      mousedown(m_menu_button);
    }
  } else if (m_menu_mode == kKyMenuModeCascade && !ismenushowing() && !getstate(kKyControlStatePressed) &&
             findmenu()) {
    // Armed by the focus alone (a menu opened from the keyboard or kept
    // open by a release): the pointer arriving opens the submenu all the same.
    mousedown(m_menu_button);
  }
  // Sent on every move inside, the one that arms the button included.
  if (Kyname_mouseMove != nullptr) messagewithtwonumbers(Kyname_mouseMove, p_x, p_y);
  return true;
}

// While button 1 is held the hilite (or, for indicators outside Motif,
// the pressed look) follows the pointer in and out.
void KyButton::trackpress(bool p_inside) {
  if (IsMotifLook() || getflag(kKyButtonFlagShowIcon) || !isindicator()) {
    const uint8_t t_hilite = ishilited() ? 1 : 0;
    // Example for a button pressed at 0: the press set both values to 1. Moving out finds them
    // equal and flips the hilite to 0; moving back in finds 0 against 1 and flips it to 1 again.
    bool t_toggle = p_inside ? t_hilite != s_press_hilite : t_hilite == s_press_hilite;
    if (getstyle() == kKyButtonStyleRadioButton && s_press_hilite != 1) t_toggle = false;
    if (t_toggle) {
      sethilite(0, t_hilite ^ 1);
      chooseicon();
      invalidatestate();
    }
  } else if (p_inside != (s_press_hilite != 0)) {
    // The real hilite is not touched here, so a press dragged out and released leaves the
    // indicator's value as it was.
    s_press_hilite = p_inside ? 1 : 0;
    invalidatestate();
  }
}

bool KyButton::mousemove(int16_t p_x, int16_t p_y) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousemove(p_x, p_y);
  if (ismenushowing()) return menumousemove(p_x, p_y);
  const uint32_t t_tool = gettool();
  // Invisible buttons are skipped under every tool unless invisibles are shown; disabled ones are
  // skipped under the browse tool alone, so editing tools still reach them.
  if ((!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) ||
      (getflag(kKyObjectFlagDisabled) && t_tool == kKyToolBrowse))
    return false;
  const bool t_browse = t_tool == kKyToolBrowse || t_tool == kKyToolHelp;
  if (!t_browse) return KyControl::mousemove(p_x, p_y);
  // Recorded before anything else looks at the pointer: the entry field tests and the inside test
  // in mouseup read this position.
  setmouseposition(p_x, p_y);
  if (m_entry != nullptr && m_entry->mousemove(p_x, p_y)) return true;

  if (istabstrip() && getstate(kKyControlStatePressed) && IsMacintoshLook()) invalidateall();
  // Arming replaces the rest of the method, so autoArm buttons reach neither press tracking nor
  // the hover code below.
  if (getflag(kKyButtonFlagAutoArm)) return trackautoarm(p_x, p_y);

  const bool t_inside = isinside(p_x, p_y);
  // Bit 1 of Kybuttonstate is mouse button 1; a press held with another button does not move the
  // hilite.
  if ((Kybuttonstate & 1) != 0 && getflag(kKyButtonFlagAutoHilite) && !istabstrip() &&
      getstate(kKyControlStatePressed) && !getstate(kKyControlStateSelected)) {
    trackpress(t_inside);
  } else if (!Dragging() && t_inside && (m_hover == 0 || istabstrip()) && hashoverlook()) {
    // A plain button needs one redraw, on entry. A tab strip comes here on every move inside,
    // since the pointer may pass from tab to tab, and redraws when trackhovertab reports a change.
    const bool t_changed = m_hover == 0;
    m_hover = 1;
    chooseicon();
    if (istabstrip()) {
      if (trackhovertab()) invalidateall();
    } else if (t_changed) {
      invalidatestate();
    }
  }
  return KyControl::mousemove(p_x, p_y);
}

// A hover icon, or a loaded theme that shows the control under the mouse.
bool KyButton::hashoverlook() const {
  return (m_icons != nullptr && geticonid(kKyButtonIconHover) != 0) ||
         (Kytheme != nullptr && Kytheme->getoption(0));
}

bool KyButton::inentryfield() const {
  return m_entry != nullptr && KyRectangleContainsPoint(m_entry->getrect(), m_mouse_x, m_mouse_y);
}

bool KyButton::inmenustack() {
  KyStack *t_stack = getstack();
  if (m_menu == nullptr || t_stack == nullptr) return false;
  // The test runs in the menu's own coordinates, with its origin at 0,0, so the menu's width and
  // height matter and its place on the screen does not.
  const KyPoint t_point = t_stack->mappointfrom(*m_menu, KyPoint{m_mouse_x, m_mouse_y});
  const KyRectangle &t_menu = m_menu->getrect();
  return KyRectangleContainsPoint(KyRectangle{0, 0, t_menu.width, t_menu.height}, t_point.x, t_point.y);
}

// The entry field counts as part of the button, so focus moving between the two stays within it.
bool KyButton::containsfocus(KyObject *p_object) {
  return p_object == this || (m_entry != nullptr && p_object == m_entry.get());
}

void KyButton::cleargrouppress() {
  // Nested groups are cleared from the innermost outwards, up to the first parent that is not a
  // group.
  for (KyObject *t_parent = getparent(); t_parent != nullptr && t_parent->gettype() == kKyObjectTypeGroup;
       t_parent = t_parent->getparent())
    static_cast<KyGroup *>(t_parent)->clearpresstracking();
}

void KyButton::mouseleave() {
  if (m_entry != nullptr) m_entry->mouseleave();
  // Lighter than disarm: the focus and the pressed state stay, and the card is not told.
  if (getflag(kKyButtonFlagAutoArm) && getstate(kKyButtonStateArmed)) {
    m_state &= ~kKyButtonStateArmed;
    m_hover = 0;
    chooseicon();
    invalidatestate();
  } else if (m_hover != 0 && hashoverlook()) {
    m_hover = 0;
    chooseicon();
    if (istabstrip()) clearhovertab();
    invalidatestate();
  }
  if (getstate(kKyControlStatePressed)) {
    // Unpressed for a moment: the hilite the press showed goes.
    m_state &= ~kKyControlStatePressed;
    if (getflag(kKyButtonFlagAutoHilite) && ishilited()) {
      m_state &= ~kKyButtonStateHilited;
      invalidatestate();
    }
    storehilite(ishilited() ? 1 : 0);
    s_press_hilite = 0;
    // The press itself is not over: mouseup and mousemove must still find this state once the
    // pointer has left.
    m_state |= kKyControlStatePressed;
  }
  KyControl::mouseleave();
}

bool KyButton::mousedoubledown(uint16_t p_button) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousedoubledown(p_button);
  if (gettool() == kKyToolBrowse) {
    if (inentryfield()) {
      m_state |= kKyButtonStateClickBelongs;
      return m_entry->mousedoubledown(p_button);
    }
    if (ismenushowing() && inmenustack()) {
      m_state |= kKyButtonStateClickBelongs;
      return m_menu->mousedoubledown(p_button);
    }
  }
  return KyControl::mousedoubledown(p_button);
}

bool KyButton::mousedoubleup(uint16_t p_button) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousedoubleup(p_button);
  if (gettool() == kKyToolBrowse && getstate(kKyButtonStateClickBelongs)) {
    // Cleared before the click is passed on, so that it is used up once. An open menu comes before
    // the entry field.
    m_state &= ~kKyButtonStateClickBelongs;
    if (ismenushowing() && m_menu != nullptr) return m_menu->mousedoubleup(p_button);
    if (m_entry != nullptr) return m_entry->mousedoubleup(p_button);
  }
  return KyControl::mousedoubleup(p_button);
}

// ---------------------------------------------------------------------------
// Focus and the default look

bool KyButton::cantakefocus() {
  return KyObject::focusnext() && !refusesmacfocus();
}

bool KyButton::focusnext() { return cantakefocus(); }

bool KyButton::focusprev() { return cantakefocus(); }

void KyButton::focusin() {
  // A button that already has the focus returns here, so one gain of focus sends one focusIn
  // message.
  if (refusesmacfocus() || !getflag(kKyObjectFlagTraversalOn) || getstate(kKyControlStateFocused)) return;
  const int16_t t_old_margin = gettransientmargin();
  // The focus arms the button as well; keydown and trackautoarm look at that state.
  m_state |= kKyButtonStateArmed | kKyControlStateFocused;
  chooseicon();
  // Only a bordered standard button takes over the role of default button. It gets the look only
  // if the card has a default button of its own to take it from.
  if (getstyle() == kKyButtonStyleStandard && getflag(kKyObjectFlagShowBorder)) {
    KyCard *t_card = CardOf(getowningcard());
    if (t_card != nullptr) {
      KyControl *t_default = t_card->getolddefaultbutton();
      t_card->setdefaultbutton(this);
      if (t_default != nullptr) {
        // The look moves from the card's default button to this one.
        if (KyButton *t_other = KyButtonOf(t_default); t_other != nullptr && t_other != this) t_other->setdefault(false);
        m_state |= kKyButtonStateDefaultLook;
      }
    }
  }
  if (m_entry != nullptr) {
    m_entry->focusin();
    invalidateall();
  } else if (!istabstrip()) {
    invalidatewithmargin(t_old_margin);
  }
  if (Kyname_focusIn != nullptr) message(Kyname_focusIn, nullptr, true, false, false);
}

void KyButton::focusout() {
  // Comes before the focus test, so the submenu closes even if this button does not hold the
  // focus.
  if (m_menu_mode == kKyMenuModeCascade && ismenushowing()) closemenu(false, true);
  if (!getstate(kKyControlStateFocused)) return;
  const int16_t t_old_margin = gettransientmargin();
  if (getflag(kKyButtonFlagAutoArm) && getstate(kKyButtonStateArmed) && !ismenushowing())
    m_state &= ~kKyControlStatePressed;
  m_state &= ~(kKyButtonStateArmed | kKyControlStateFocused);
  chooseicon();
  if (m_entry != nullptr) {
    // Focused first, so the field's own focus-out runs whatever it had.
    m_entry->focusin();
    m_entry->focusout();
    KySeam<KyButtonMenuServices>().unselectfield(m_entry.get());
  }
  if (!istabstrip()) {
    // A button that is the default by its own flag keeps the look; one that borrowed it in focusin
    // gives it back here.
    if (!getflag(kKyButtonFlagDefault) && getstate(kKyButtonStateDefaultLook)) {
      m_state &= ~kKyButtonStateDefaultLook;
      // The card's own default button shows the look again.
      KyCard *t_card = CardOf(getowningcard());
      KyControl *t_default = t_card != nullptr ? t_card->getolddefaultbutton() : nullptr;
      // Done only while the card still points at this button, so that a default chosen in the
      // meantime is not overwritten.
      if (t_card != nullptr && t_card->getdefaultbutton() == this) t_card->setdefaultbutton(t_default);
      if (KyButton *t_other = KyButtonOf(t_default); t_other != nullptr && t_other != this) t_other->setdefault(true);
    }
    invalidatewithmargin(t_old_margin);
  }
  if (Kyname_focusOut != nullptr) message(Kyname_focusOut, nullptr, true, false, false);
}

// Changes the look and its margin, but neither the button's default flag nor the card's record of
// its default button.
void KyButton::setdefault(bool p_on) {
  if (getstate(kKyButtonStateDefaultLook) == p_on) return;
  const int16_t t_old_margin = gettransientmargin();
  setstate(p_on, kKyButtonStateDefaultLook);
  invalidatewithmargin(t_old_margin);
}

void KyButton::defaultchanged() {
  // A closed button is left alone, since openinput applies the flag later. Nothing happens either
  // if the look already agrees with the flag.
  if (!isopen() || getstate(kKyButtonStateDefaultLook) == getflag(kKyButtonFlagDefault)) return;
  const int16_t t_old_margin = gettransientmargin();
  KyCard *t_card = CardOf(getowningcard());
  if (getflag(kKyButtonFlagDefault)) {
    if (t_card != nullptr) t_card->setdefaultbutton(this);
    m_state |= kKyButtonStateDefaultLook;
  } else {
    if (t_card != nullptr) t_card->forgetdefaultbutton(this);
    m_state &= ~kKyButtonStateDefaultLook;
  }
  invalidatewithmargin(t_old_margin);
}

int16_t KyButton::gettransientmargin() {
  int16_t t_margin = 0;
  // Example: under Motif a button with the default look and the focus border, at a
  // Kyfocusborderwidth of 2, needs 4 + 2 = 6; without the focus it needs 4.
  if (getstate(kKyButtonStateDefaultLook)) t_margin = Kylookandfeel == kKyLookWindows95 ? 1 : 4;
  if (IsMotifLook() && getstate(kKyControlStateFocused) &&
      (getflag(kKyObjectFlagShowBorder) || !getflag(kKyButtonFlagAutoArm)) && !istabstrip() &&
      (getdisplaybits() & kKyDisplayBitNoFocusBorder) == 0)
    t_margin = static_cast<int16_t>(t_margin + Kyfocusborderwidth);
  return t_margin;
}

// ---------------------------------------------------------------------------
// Keys and activation

bool KyButton::keydown(const char *p_text, uint32_t p_keysym) {
  // The order matters: an open menu takes the key first, then the entry field, then the object
  // base, and only then the button's own keys.
  if (ismenushowing()) return menukeydown(p_text, p_keysym);
  if (m_entry != nullptr) return m_entry->keydown(p_text, p_keysym);
  if (KyObject::keydown(p_text, p_keysym)) return true;

  const bool t_focused = getstate(kKyControlStateFocused);
  const bool t_opens_menu =
      ((p_keysym == kKeySpace || p_keysym == kKeyReturn || p_keysym == kKeyRight || p_keysym == kKeyEnter) &&
       (m_menu_mode == kKyMenuModeCascade || m_menu_mode == kKyMenuModeOption)) ||
      (p_keysym == kKeyDown && getstyle() == kKyButtonStyleMenu && m_menu_mode != kKyMenuModeCascade);
  // Without the focus these keys open nothing, and a failed findmenu lets the key go on to the
  // activation test below.
  if (t_focused && t_opens_menu && findmenu()) {
    sendnumber(Kyname_mouseDown, m_menu_button);
    openmenu(true);
    return true;
  }
  const bool t_activates =
      p_keysym == kKeySpace || ((p_keysym == kKeyReturn || p_keysym == kKeyEnter) &&
                                getstate(kKyButtonStateDefaultLook | kKyButtonStateArmed));
  // With Alt held the key is reported as not handled, so that it stays free for others.
  if (t_activates && !AltHeld()) {
    // Key 0 stands for an activation by no particular key.
    activateaccelerator(0);
    return true;
  }
  return false;
}

bool KyButton::keyup(const char *p_text, uint32_t p_keysym) {
  const bool t_handled = m_entry != nullptr ? m_entry->keyup(p_text, p_keysym) : KyObject::keyup(p_text, p_keysym);
  if (!t_handled && ismenushowing() && m_menu != nullptr) return m_menu->keyup(p_text, p_keysym);
  return t_handled;
}

// A push button flashes its hilite for a moment; a check box keeps the
// new value; a radio button goes on.
void KyButton::activatehilite() {
  if (getstyle() == kKyButtonStyleRadioButton) {
    // The group and the family are updated even if this button was already on; just the redraw
    // depends on a change.
    const bool t_changed = sethilite(0, 1);
    KyObject *t_parent = getparent();
    if (t_parent != nullptr && t_parent->gettype() == kKyObjectTypeGroup)
      static_cast<KyGroup *>(t_parent)->updateradio(CardOf(getowningcard()), this);
    chooseicon();
    if (t_changed) invalidatestate();
    updatefamily();
    return;
  }
  {
    // Button 1 is made to look held while the icon is chosen and the redraw requested; the real
    // value returns at the end of the block.
    KyScopedRestore<uint16_t> t_held(Kybuttonstate);
    Kybuttonstate = 1;
    m_state ^= kKyButtonStateHilited;
    chooseicon();
    invalidatestate();
  }
  if (getstyle() == kKyButtonStyleCheckBox) {
    const uint8_t t_hilite = ishilited() ? 1 : 0;
    // Flipped back so that sethilite sees a real change. From 0: the block above made it 1,
    // t_hilite keeps that 1, the state returns to 0, and storing 1 is then reported as a change
    // and redrawn.
    m_state ^= kKyButtonStateHilited;
    storehilite(t_hilite);
  } else {
    m_state ^= kKyButtonStateHilited;
    KyRedrawUpdateScreen();
    if (Kyscreen != nullptr) Kyscreen->wait(0.2, false, false);
  }
  m_state |= kKyButtonStateVisited;
  chooseicon();
  invalidatestate();
}

void KyButton::activateaccelerator(uint16_t p_key) {
  if (getflag(kKyObjectFlagDisabled)) return;
  // If findmenu fails, the button is activated like one without a menu.
  if (hasmenusource() && findmenu()) {
    if (pickaccelerator(p_key, MenuModifiers())) return;
    // No menu item took the key: with Alt held the whole menu opens, as a mnemonic does, and
    // otherwise nothing happens.
    if (AltHeld()) {
      sendnumber(Kyname_mouseDown, m_menu_button);
      openmenu(true);
    }
    return;
  }
  if (getflag(kKyButtonFlagAutoHilite)) activatehilite();
  sendnumber(Kyname_mouseUp, 1);
  // Closes a menu still being tracked, after the mouseUp message has been sent.
  if (Kydispatcher != nullptr && Kydispatcher->gettrackedmenu() != nullptr) Kydispatcher->closetrackedmenu();
}

// ---------------------------------------------------------------------------
// Mnemonics

bool KyButton::mnemonickey(uint8_t &r_key) {
  // Mnemonic positions count from 1, and 0 means there is none. r_key is set only if the position
  // lies within the text.
  if (m_mnemonic == 0) return false;
  const uint32_t t_index = m_mnemonic - 1u;
  if (m_label != nullptr) {
    if (isunicode()) {
      // Lengths are in bytes. Mnemonic 3 gives index 2, which uses bytes 4 and 5 and so needs a
      // label of at least 6 bytes.
      if ((t_index + 1) * 2 > m_label_length) return false;
      const uint16_t t_unit = static_cast<uint16_t>(static_cast<uint8_t>(m_label.get()[t_index * 2]) |
                                                    static_cast<uint8_t>(m_label.get()[t_index * 2 + 1]) << 8);
      // Keys are single bytes, so a character above 0xFF cannot be a mnemonic.
      if (t_unit > 0xFF) return false;
      r_key = static_cast<uint8_t>(t_unit);
    } else {
      if (t_index >= m_label_length) return false;
      r_key = static_cast<uint8_t>(m_label.get()[t_index]);
    }
  } else {
    const KyStringSlice t_name = getname() != nullptr ? KyNameGetSlice(getname()) : KyStringSlice{};
    if (t_index >= t_name.length) return false;
    r_key = static_cast<uint8_t>(t_name.chars[t_index]);
  }
  // The tables receive the folded key, so anything looked up there has to be folded the same way.
  r_key = KyCharFold(r_key);
  return true;
}

void KyButton::addmnemonic() {
  uint8_t t_key = 0;
  // Leaving out closed and disabled buttons here lets callers add without testing first.
  if (!isopen() || getflag(kKyObjectFlagDisabled) || !mnemonickey(t_key)) return;
  KyStack *t_stack = getstack();
  if (t_stack != nullptr) t_stack->addmnemonic(this, t_key);
  // Buttons with menu text or a menu name are also entered in the list shared by the stacks,
  // beside the one of their own stack.
  if ((m_text != nullptr || m_menu_name != nullptr) && Kystacks != nullptr) Kystacks->addmnemonic(this, t_key);
}

// Works by button and not by key, so it also clears an entry whose label or name has changed
// since.
void KyButton::removemnemonic() {
  KyStack *t_stack = getstack();
  if (t_stack != nullptr) t_stack->removemnemonic(this);
  if (Kystacks != nullptr) Kystacks->removemnemonic(this);
}

// ---------------------------------------------------------------------------
// Opening, closing and the hooks

void KyButton::updateaccelerator() {
  if (Kystacks == nullptr || !isopen()) return;
  KyStack *t_stack = getstack();
  // A key of 0 means no accelerator: the old entry has to go, or the former key would keep
  // working.
  if (m_accelerator_key == 0) {
    Kystacks->removeaccelerator(this, t_stack);
    return;
  }
  Kystacks->setaccelerator(this, t_stack, m_accelerator_key, m_accelerator_modifiers);
}

void KyButton::installaccelerators(KyStack *p_stack) {
  if (m_accelerator_key != 0 && Kystacks != nullptr)
    Kystacks->addaccelerator(this, p_stack, m_accelerator_key, m_accelerator_modifiers);
}

void KyButton::removeaccelerators(KyStack *p_stack) {
  if (m_accelerator_key != 0 && Kystacks != nullptr) Kystacks->removeaccelerator(this, p_stack);
}

void KyButton::openinput() {
  if (getflag(kKyButtonFlagDefault)) {
    KyCard *t_card = CardOf(getowningcard());
    if (t_card != nullptr) t_card->setdefaultbutton(this);
    m_state |= kKyButtonStateDefaultLook;
  }
  // addmnemonic does nothing unless isopen() is true, so openinput has to run after the button
  // counts as open.
  addmnemonic();
  installaccelerators(getstack());
}

void KyButton::closeinput() {
  m_state &= ~kKyButtonStateDefaultLook;
  KyCard *t_card = CardOf(getowningcard());
  if (t_card != nullptr) t_card->forgetdefaultbutton(this);
  removemnemonic();
  // Removed without testing m_accelerator_key and with no stack named, unlike removeaccelerators.
  if (Kystacks != nullptr) Kystacks->removeaccelerator(this, nullptr);
  m_hover = 0;
}

// Wraps a property change: the constructor runs before it and the destructor after it, so the
// button must outlive the scope.
KyButton::InputPropertyScope::InputPropertyScope(KyButton *p_button, KyPropertyCode p_which)
    : m_button(p_button), m_which(p_which), m_mnemonic(false) {
  switch (p_which) {
    case kKyPropertyMnemonic:
    case kKyPropertyLabel:
    case kKyPropertyUnicodeLabel:
    case kKyPropertyName:
    case kKyPropertyDisabled:
    case kKyPropertyEnabled:
      m_mnemonic = true;
      // Taken out before the change and put back afterwards, so the tables hold the key of the new
      // label, name or enabled state.
      m_button->removemnemonic();
      break;
    // For this property m_mnemonic holds the old default flag, which the destructor compares with
    // the new one.
    case kKyPropertyDefault: m_mnemonic = m_button->getflag(kKyButtonFlagDefault); break;
    default: break;
  }
}

KyButton::InputPropertyScope::~InputPropertyScope() {
  switch (m_which) {
    case kKyPropertyDefault:
      if (m_mnemonic != m_button->getflag(kKyButtonFlagDefault)) m_button->defaultchanged();
      break;
    case kKyPropertyAcceleratorKey:
    case kKyPropertyAcceleratorModifiers: m_button->updateaccelerator(); break;
    default:
      // addmnemonic tests the button again, so one that was just disabled or lost its mnemonic is
      // not put back.
      if (m_mnemonic) m_button->addmnemonic();
      break;
  }
}

namespace {


// No card gives 0, the same id the mouse code in this file passes.
uint32_t CardId(KyCard *p_card) { return p_card != nullptr ? p_card->getid() : 0; }

}  // namespace

// The table's modifier bits are shift 1, control 2, alt 4.
uint8_t KyButtonAccelerators::getmodifiers() { return MenuModifiers(); }

void KyButtonAccelerators::setmodifiers(uint8_t p_bits) {
  // Modifier bits other than these three are kept. A value of 5 sets Shift and Alt and clears
  // Control.
  uint32_t t_state = Kymodifierstate & ~(kKyModifierStateShift | kKyModifierStateControl | kKyModifierStateAlt);
  if ((p_bits & kKyMenuModifierShift) != 0) t_state |= kKyModifierStateShift;
  if ((p_bits & kKyMenuModifierCommand) != 0) t_state |= kKyModifierStateControl;
  if ((p_bits & kKyMenuModifierAlt) != 0) t_state |= kKyModifierStateAlt;
  Kymodifierstate = t_state;
}

bool KyButtonAccelerators::handleaccelerator(KyObject *p_button, uint16_t p_key) {
  KyButton *t_button = KyButtonOf(p_button);
  if (t_button == nullptr) return false;
  t_button->activateaccelerator(p_key);
  // True means the object was a button, not that it acted: a disabled one ignores the key and
  // still gives true.
  return true;
}

bool KyButtonHiliteServices::gethilite(KyControl *p_button, KyCard *p_card) {
  KyButton *t_button = KyButtonOf(p_button);
  // Only a value of exactly 1 counts as hilited, so a mixed hilite reads as false.
  return t_button != nullptr && t_button->gethilite(CardId(p_card)) == 1;
}

void KyButtonHiliteServices::sethilite(KyControl *p_button, KyCard *p_card, bool p_hilite) {
  KyButton *t_button = KyButtonOf(p_button);
  if (t_button == nullptr) return;
  // Neither the family nor the group is updated from here, so a caller that switches one radio
  // button on has to switch the others off itself.
  if (t_button->sethilite(CardId(p_card), p_hilite ? 1 : 0)) {
    t_button->chooseicon();
    t_button->invalidatestate();
  }
}

uint32_t KyButtonHiliteServices::getstyle(KyControl *p_button) {
  KyButton *t_button = KyButtonOf(p_button);
  return t_button != nullptr ? t_button->getstyle() : 0;
}

bool KyButtonMenuItems::getinfo(KyObject *p_item, KyMenuItemInfo &r_info) {
  KyButton *t_button = KyButtonOf(p_item);
  return t_button != nullptr && t_button->getmenuiteminfo(r_info);
}

// The modifiers argument is not used: activateaccelerator reads the current modifier state itself.
void KyButtonMenuItems::activateaccelerator(KyObject *p_button, uint8_t, uint16_t p_key) {
  KyButton *t_button = KyButtonOf(p_button);
  if (t_button != nullptr) t_button->activateaccelerator(p_key);
}
