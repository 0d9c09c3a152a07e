// Card input and focus: the card finds the control under the mouse, keeps
// the mouse and focused references, walks the tab order, and sends the
// mouse, key and idle messages to itself when no control takes the event.
//
// Rules kept here:
// - the references walk in layer order: forward traversal goes bottom to
//   top and wraps; the mouse is asked from the top layer down;
// - a control losing the focus always has its reference cleared before its
//   focusout runs, so a handler that moves the focus finds it gone;
// - a click whose button is already up again when it is delivered gets its
//   release at once, with messages locked.
//
// Not here yet: rubber-band selections and the creation of controls with
// the object and paint tools other than the graphic tool (they need the
// selection list and the control classes), the tooltip; under those tools
// a click where no control is answers not handled.
//
// Main thread, script fiber only.
#include "core/event_loop.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/seam.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "script/global_settings.h"

namespace {

enum : uint32_t {
  kKeyReturn = 0xFF0D,
  kKeyEnter = 0xFF8D,
};

KyObjectPointer *NextRef(KyObjectPointer *p_ref) { return static_cast<KyObjectPointer *>(p_ref->next()); }
KyObjectPointer *PreviousRef(KyObjectPointer *p_ref) { return static_cast<KyObjectPointer *>(p_ref->previous()); }

KyControl *ControlOf(KyObjectPointer *p_ref) { return p_ref != nullptr ? p_ref->getref<KyControl>() : nullptr; }

bool IsGroup(KyObject *p_object) { return p_object != nullptr && p_object->gettype() == kKyObjectTypeGroup; }

// Button n has bit n - 1: button 3 tests 1u << 2, which is 4. Numbers outside 1 to 16 have no bit
// and count as up, which also keeps the shift in range.
bool ButtonIsUp(uint16_t p_button) {
  return p_button == 0 || p_button > 16 || (Kybuttonstate & (1u << (p_button - 1))) == 0;
}

}  // namespace

uint32_t KyCard::tool() {
  KyStack *t_stack = getstack();
  return t_stack != nullptr ? t_stack->gettool(this) : Kytool;
}

// ---------------------------------------------------------------------------
// Focus

void KyCard::losefocus(KyObjectPointer *p_ref) {
  // m_old_focused is not touched here; a caller that wants the focus given back later must record
  // it before calling.
  KyControl *t_control = ControlOf(p_ref);
  if (m_focused == p_ref) m_focused = nullptr;
  if (t_control == nullptr) return;
  if (Kyscreen != nullptr) Kyscreen->notifycontrolunfocused(getstack(), t_control->getid());
  t_control->focusout();
}

void KyCard::gainfocus(KyObjectPointer *p_ref) {
  // Does not set m_focused itself. Callers set it first, so that a handler run by focusin already
  // finds the new state.
  KyControl *t_control = ControlOf(p_ref);
  if (t_control == nullptr) return;
  if (Kyscreen != nullptr) Kyscreen->notifycontrolfocused(getstack(), t_control->getid());
  t_control->focusin();
}

void KyCard::settledefaultbutton() {
  if (m_old_default_button == nullptr || m_default_button == m_old_default_button) return;
  // Buttons take and drop the default look with their own class.
}

// Moves the focus one step along the ring. The focused control is asked first, as it may take the
// step within itself, and then its neighbours in turn. The answer is false only when the card is
// closed, has no controls, or a handler removed the control about to be focused; a round in which
// nobody accepts still answers true.
bool KyCard::focusstep(bool p_forward, bool p_from_top) {
  if (!isopen()) return false;
  if (m_objects.empty()) {
    m_focused = m_old_focused = nullptr;
    return false;
  }
  KyObjectPointer *t_start = m_focused;
  // The ring is circular with the bottom layer at its head, so the reference before the head is
  // the top one. With A, B, C from the bottom up, a forward walk starts at A and a backward one at
  // C.
  if (t_start == nullptr || p_from_top) t_start = p_forward ? m_objects.head() : PreviousRef(m_objects.head());
  m_default_button = nullptr;
  KyObjectPointer *t_ref = t_start;
  bool t_accepted = false;
  do {
    KyControl *t_control = ControlOf(t_ref);
    if (t_control != nullptr && (p_forward ? t_control->focusnext() : t_control->focusprev())) {
      if (t_ref != m_focused) {
        KyObjectPointer *t_old = m_focused;
        if (t_old != nullptr) {
          // Recorded before losefocus, which clears m_focused, so that focusin can come back to
          // this control.
          m_old_focused = t_old;
          losefocus(t_old);
          // The handler took the control away.
          if (findref(t_control) != t_ref) return false;
        }
        m_focused = t_ref;
      }
      // Also runs when the control already had the focus and took the step within itself; it then
      // gets a focusin with no focusout before it.
      gainfocus(t_ref);
      t_accepted = true;
      break;
    }
    t_ref = p_forward ? NextRef(t_ref) : PreviousRef(t_ref);
  } while (t_ref != t_start && !m_objects.empty());
  // Nobody took the step in a whole round, so the focused control is asked once more. It refused
  // at the start of the round, but this second request may find it ready to begin again from its
  // own other end.
  if (!t_accepted && m_focused != nullptr) {
    KyControl *t_focused = ControlOf(m_focused);
    if (t_focused != nullptr) t_accepted = p_forward ? t_focused->focusnext() : t_focused->focusprev();
  }
  if (t_accepted) {
    settledefaultbutton();
    return true;
  }
  // Without a taker the card itself gets the message, but only on a forward step.
  if (p_forward && Kyname_focusIn != nullptr) message(Kyname_focusIn, nullptr, true, false, false);
  return true;
}

bool KyCard::focusnext() { return focusstep(true, false); }

bool KyCard::focusprev() { return focusstep(false, false); }

void KyCard::focusin() {
  if (m_old_focused != nullptr && m_focused == nullptr) {
    m_focused = m_old_focused;
    gainfocus(m_focused);
  }
  // A separate test and not an else, because a handler run by gainfocus above may already have
  // dropped the focus again.
  if (m_focused == nullptr) focusstep(true, true);
}

void KyCard::focusout() {
  if (m_focused != nullptr) {
    // Keeps the control for the next focusin. When no control has the focus, the card gets the
    // message instead and nothing is left to restore.
    m_old_focused = m_focused;
    losefocus(m_focused);
    return;
  }
  if (Kyname_focusOut != nullptr) message(Kyname_focusOut, nullptr, true, false, false);
  m_old_focused = nullptr;
}

void KyCard::setfocus(KyObject *p_object) {
  // The comparison is with the card's direct control. If p_object sits inside the focused group,
  // the group is not p_object, so it loses the focus here and can get it back from the walk below.
  if (m_focused != nullptr && ControlOf(m_focused) != p_object) losefocus(m_focused);
  // A reference still set means that p_object has the focus already, or that a focusout handler
  // moved the focus elsewhere; that choice then stands.
  if (m_focused != nullptr || m_objects.empty()) return;
  KyObjectPointer *t_ref = m_objects.head();
  do {
    KyControl *t_control = ControlOf(t_ref);
    if (t_control != nullptr && t_control->containsfocus(p_object)) {
      m_focused = t_ref;
      gainfocus(t_ref);
      if (t_control != m_old_default_button) settledefaultbutton();
      return;
    }
    t_ref = NextRef(t_ref);
  } while (!m_objects.empty() && t_ref != m_objects.head());
}

// m_focused names only a direct control of the card, so nested groups are followed down to the
// innermost one. A group without a focused child is itself the answer. The type test in the loop
// is what makes the cast to KyGroup valid.
KyControl *KyCard::getfocusedcontrol() {
  KyControl *t_control = ControlOf(m_focused);
  while (IsGroup(t_control)) {
    KyControl *t_child = static_cast<KyGroup *>(t_control)->getfocusedchild();
    if (t_child == nullptr) break;
    t_control = t_child;
  }
  return t_control;
}

KyControl *KyCard::getmousecontrol() {
  KyControl *t_control = ControlOf(m_mouse);
  while (IsGroup(t_control)) {
    KyControl *t_child = static_cast<KyGroup *>(t_control)->getmousechild();
    if (t_child == nullptr) break;
    t_control = t_child;
  }
  return t_control;
}

// Both members are plain pointers that activatedefaultbutton follows, so a button about to go has
// to be dropped from both.
void KyCard::forgetdefaultbutton(KyControl *p_button) {
  if (m_default_button == p_button) m_default_button = nullptr;
  if (m_old_default_button == p_button) m_old_default_button = nullptr;
}

// ---------------------------------------------------------------------------
// Keys

bool KyCard::keydown(const char *p_text, uint32_t p_keysym) {
  // Only under the browse tool does the focused control get the key; otherwise the card handles it
  // as an ordinary object. A key that nobody took can press the default button, again under the
  // browse tool only.
  KyControl *t_focused = ControlOf(m_focused);
  const bool t_browse = tool() == kKyToolBrowse;
  if (t_focused != nullptr && t_browse) {
    if (t_focused->keydown(p_text, p_keysym)) return true;
  } else if (KyObject::keydown(p_text, p_keysym)) {
    return true;
  }
  return t_browse && activatedefaultbutton(p_keysym, t_focused);
}

// Return and Enter that nothing took press the card's default button (as
// its accelerator with key 0); the focused control already had its turn.
bool KyCard::activatedefaultbutton(uint32_t p_keysym, KyControl *p_focused) {
  if (p_keysym != kKeyReturn && p_keysym != kKeyEnter) return false;
  // focusstep sets m_default_button to null at the start of its walk, so the older button stands
  // in when no new one has been set.
  KyControl *t_button = m_default_button != nullptr ? m_default_button : m_old_default_button;
  if (t_button == nullptr || t_button == p_focused || !t_button->isvisible() || t_button->getflag(kKyObjectFlagDisabled))
    return false;
  return KySeam<KyAcceleratorButtons>().handleaccelerator(t_button, 0);
}

bool KyCard::keyup(const char *p_text, uint32_t p_keysym) {
  KyControl *t_focused = ControlOf(m_focused);
  if (t_focused != nullptr && tool() == kKyToolBrowse) return t_focused->keyup(p_text, p_keysym);
  return KyObject::keyup(p_text, p_keysym);
}

// ---------------------------------------------------------------------------
// Mouse

void KyCard::losemouse() {
  KyControl *t_control = ControlOf(m_mouse);
  // Cleared before mouseleave runs, so that a handler which looks for the mouse control no longer
  // finds this one.
  m_mouse = nullptr;
  if (t_control != nullptr) t_control->mouseleave();
}

bool KyCard::mousemove(int16_t p_x, int16_t p_y) {
  // Control passes through three stages. While a button is held, the control that has the mouse
  // goes on getting the moves; a press on the bare card sends them to the card alone; otherwise
  // the layers are searched from the top for a control that accepts the point.
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousemove(p_x, p_y);
  KyName *t_move = Kydispatcher != nullptr && Kydispatcher->isdragging() ? Kyname_dragMove : Kyname_mouseMove;
  // With no button held, a move counts as inside. During a press the point must lie in the card,
  // so once mouseleave has cleared the flag it stays off until the mouse comes back; mouseup uses
  // it to ignore a release outside.
  if (m_pressed == 0 || KyRectangleContainsPoint(m_rect, p_x, p_y)) m_state |= kKyCardStateMouseInside;
  if (m_objects.empty()) {
    if (t_move != nullptr) messagewithtwonumbers(t_move, p_x, p_y);
    m_mouse = nullptr;
    return true;
  }
  if (m_pressed != 0 && m_mouse != nullptr) {
    KyControl *t_control = ControlOf(m_mouse);
    if (t_control != nullptr && t_control->mousemove(p_x, p_y)) return true;
  }
  if (m_pressed != 0 && m_mouse == nullptr) {
    if (t_move != nullptr) messagewithtwonumbers(t_move, p_x, p_y);
    return true;
  }
  // A press also ends here when its control refused the move; the search below then looks for
  // another taker.
  m_pressed = 0;
  // The walk from the top; reaching the current mouse control without a hit
  // makes it lose the mouse and starts again.
  for (int t_round = 0; t_round < 2 && !m_objects.empty(); t_round++) {
    // With layers C, B, A from the top and the mouse going from B to A, C and B refuse, B loses
    // the mouse, and the second round reaches A. The walk starts over because a mouseleave handler
    // may have changed the ring, and the limit of two rounds keeps such handlers from prolonging
    // it without end.
    KyObjectPointer *t_top = PreviousRef(m_objects.head());
    KyObjectPointer *t_ref = t_top;
    bool t_restart = false;
    do {
      KyControl *t_control = ControlOf(t_ref);
      if (t_control != nullptr && t_control->mousemove(p_x, p_y)) {
        if (t_ref != m_mouse) {
          KyObjectPointer *t_old = m_mouse;
          // Set before the old control's mouseleave, so that its handler already finds the new
          // mouse control.
          m_mouse = t_ref;
          KyControl *t_old_control = ControlOf(t_old);
          if (t_old_control != nullptr) t_old_control->mouseleave();
          // The move that served as the hit test came before enter, so it is sent again to give
          // the control a move after its enter. Groups get neither from here.
          if (!IsGroup(t_control)) {
            t_control->enter();
            t_control->mousemove(p_x, p_y);
          }
        }
        return true;
      }
      if (t_ref == m_mouse && m_mouse != nullptr) {
        losemouse();
        t_restart = true;
        break;
      }
      t_ref = PreviousRef(t_ref);
    } while (!m_objects.empty() && t_ref != t_top);
    if (!t_restart) break;
  }
  if (t_move != nullptr) messagewithtwonumbers(t_move, p_x, p_y);
  return true;
}

void KyCard::mousefocuschild(KyControl *p_control) {
  KyObjectPointer *t_ref = findref(p_control);
  if (t_ref != m_mouse) {
    if (m_mouse != nullptr)
      losemouse();
    else if (t_ref == nullptr)
      mouseleave();
  }
  m_mouse = t_ref;
  // Hands over the last known position at once, so the control need not wait for the mouse to move
  // again.
  if (p_control != nullptr) p_control->mousemove(Kymouseloc.x, Kymouseloc.y);
}

void KyCard::mouseleave() {
  m_state &= ~kKyCardStateMouseInside;
  // While a button is held m_mouse is kept, so the pressed control still gets the moves and the
  // release from outside the card. Only the card's own leave message is sent then.
  if (m_mouse == nullptr || m_pressed != 0) {
    KyName *t_leave =
        Kydispatcher != nullptr && Kydispatcher->isdragging() ? Kyname_dragLeave : Kyname_mouseLeave;
    if (t_leave != nullptr) message(t_leave, nullptr, true, false, false);
    return;
  }
  losemouse();
}

// The release of a click whose button went up before it was delivered.
bool KyCard::releaseatonce(uint16_t p_button, KyControl *p_control) {
  if (!ButtonIsUp(p_button)) return false;
  KyScopedRestore<bool> t_lock(Kylockmessages, true);
  // Going through the card's mouseup also clears m_pressed, which would otherwise tie later moves
  // to a press that is over. p_control is asked directly only when that call answered false.
  if (!mouseup(p_button, false) && p_control != nullptr) p_control->mouseup(p_button, false);
  return true;
}

bool KyCard::mousedown(uint16_t p_button) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mousedown(p_button);
  // Set before any handler runs, so that moves arriving meanwhile already go to the pressed
  // control.
  m_pressed = 1;
  const uint32_t t_tool = tool();
  KyControl *t_control = ControlOf(m_mouse);
  if (t_control != nullptr) {
    KyControl *t_inner = getmousecontrol();
    // The timer is for the innermost control, whose script has the handler, while the press itself
    // is given to the card's direct control.
    if (t_inner != nullptr && (t_inner->getscriptbits() & kKyScriptBitMouseStillDown) != 0 && Kyscreen != nullptr)
      Kyscreen->addtimer(t_inner, Kyname_idle, Kyidlerate);
    if (!t_control->mousedown(p_button) && t_tool == kKyToolBrowse && Kyname_mouseDown != nullptr)
      messagewithnumber(Kyname_mouseDown, 1);
    releaseatonce(p_button, t_control);
    return true;
  }
  if ((getscriptbits() & kKyScriptBitMouseStillDown) != 0 && Kyscreen != nullptr)
    Kyscreen->addtimer(this, Kyname_idle, Kyidlerate);
  if (p_button != 1) {
    // The answer is false although the message went out, and the focus stays where it was.
    if (Kyname_mouseDown != nullptr) messagewithnumber(Kyname_mouseDown, p_button);
    return false;
  }
  switch (t_tool) {
    case kKyToolBrowse:
      // Comes before the message, so a mouseDown handler finds no control focused. focusout
      // remembers the control, and a later focusin can return to it.
      focusout();
      if (Kyname_mouseDown != nullptr) messagewithnumber(Kyname_mouseDown, 1);
      releaseatonce(p_button, nullptr);
      return true;
    case kKyToolHelp: return true;
    case kKyToolPointer:
      if (Kyname_mouseDown != nullptr) messagewithnumber(Kyname_mouseDown, 1);
      return true;
    // The new graphic becomes m_mouse while m_pressed is already 1, so the moves that follow go
    // straight to it as it is drawn.
    case kKyToolGraphic: return creategraphicwithtool();
    default: return false;
  }
}

bool KyCard::mouseup(uint16_t p_button, bool p_released) {
  if (getstate(kKyObjectStateMenuShowing)) return KyObject::mouseup(p_button, p_released);
  KyControl *t_control = ControlOf(m_mouse);
  if (t_control != nullptr) {
    // Cleared before the control's handler runs, so that a move arriving during it searches the
    // layers afresh.
    m_pressed = 0;
    return t_control->mouseup(p_button, p_released);
  }
  // A press on the bare card that is let go outside it ends without a message, unless a rubber
  // band is being drawn.
  if (!getstate(kKyCardStateMouseInside) && !getstate(kKyCardStateRubberBand)) {
    m_pressed = 0;
    return false;
  }
  const uint32_t t_tool = tool();
  KyName *t_message = p_released ? Kyname_mouseRelease : Kyname_mouseUp;
  if (p_button == 1) {
    if (t_tool == kKyToolBrowse || t_tool == kKyToolPointer) {
      if (t_message != nullptr) messagewithnumber(t_message, 1);
    } else if (t_tool == kKyToolHelp) {
      sendhelp();
    }
  } else if (t_message != nullptr) {
    messagewithnumber(t_message, p_button);
  }
  m_pressed = 0;
  return true;
}

bool KyCard::mousedoubledown(uint16_t p_button) {
  KyControl *t_control = ControlOf(m_mouse);
  const uint32_t t_tool = tool();
  if (t_control != nullptr) {
    m_pressed = 1;
    if (!t_control->mousedoubledown(p_button) && t_tool == kKyToolBrowse && Kyname_mouseDoubleDown != nullptr)
      messagewithnumber(Kyname_mouseDoubleDown, 1);
    // The counterpart of releaseatonce for the second click: if the button is already up, the
    // double release follows immediately, with messages locked.
    if (ButtonIsUp(p_button)) {
      KyScopedRestore<bool> t_lock(Kylockmessages, true);
      if (!mousedoubleup(p_button)) t_control->mousedoubleup(p_button);
    }
    return true;
  }
  if (Kyname_mouseDoubleDown == nullptr) return true;
  if (p_button == 1) {
    // Other tools get no message for button 1, yet the click still counts as handled.
    if (t_tool == kKyToolBrowse || t_tool == kKyToolPointer) messagewithnumber(Kyname_mouseDoubleDown, 1);
  } else {
    messagewithnumber(Kyname_mouseDoubleDown, p_button);
  }
  return true;
}

bool KyCard::mousedoubleup(uint16_t p_button) {
  KyControl *t_control = ControlOf(m_mouse);
  if (t_control != nullptr) {
    m_pressed = 0;
    return t_control->mousedoubleup(p_button);
  }
  if (Kyname_mouseDoubleUp == nullptr) return true;
  const uint32_t t_tool = tool();
  if (p_button == 1) {
    if (t_tool == kKyToolBrowse) {
      messagewithnumber(Kyname_mouseDoubleUp, 1);
    } else if (t_tool == kKyToolPointer) {
      KyStack *t_stack = getstack();
      if (t_stack != nullptr) t_stack->clearfocus(nullptr);
      messagewithnumber(Kyname_mouseDoubleUp, 1);
    }
  } else {
    messagewithnumber(Kyname_mouseDoubleUp, p_button);
  }
  return true;
}

void KyCard::dragstart() {
  // A drag needs a press that is still held, which m_pressed tells. With no control under it, the
  // card itself is the source.
  if (m_pressed == 0 || tool() != kKyToolBrowse) return;
  KyControl *t_control = ControlOf(m_mouse);
  if (t_control != nullptr)
    t_control->dragstart();
  else
    KyObject::dragstart();
}

void KyCard::timer(KyName *p_message, KyParameter *p_parameters) {
  if (p_message == nullptr || Kyname_idle == nullptr || !KyNameIsEqualTo(p_message, Kyname_idle, true)) {
    KyObject::timer(p_message, p_parameters);
    return;
  }
  // Returning before the timer is added again ends the repetition for a closed card.
  if (!isopen()) return;
  const bool t_browse = tool() == kKyToolBrowse;
  bool t_again = false;
  // Only for a press on the bare card; when a control has the mouse, mousedown gave the timer to
  // that control instead.
  if (m_mouse == nullptr && Kybuttonstate != 0 && t_browse && Kyname_mouseStillDown != nullptr) {
    KyExecStatus t_status = message(Kyname_mouseStillDown, nullptr, true, false, false);
    if (t_status == kKyExecStatusError)
      reporterror();
    else
      t_again = true;
  }
  if ((getscriptbits() & kKyScriptBitIdle) != 0 && t_browse) {
    KyExecStatus t_status = message(Kyname_idle, nullptr, true, false, false);
    if (t_status == kKyExecStatusError)
      reporterror();
    else
      t_again = true;
  }
  // The repetition lives only by adding the timer anew each time. It goes on if at least one of
  // the two messages ran without an error, so a failing handler on its own is reported once and
  // not at every tick.
  if (t_again && Kyscreen != nullptr) Kyscreen->addtimer(this, Kyname_idle, Kyidlerate);
}
