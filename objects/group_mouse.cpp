// KyGroup's mouse input: tracking the child under the pointer, passing
// presses and releases to it, and the clicks the group takes itself.
//
// Kept here: the mouse child is a child of this group or null (asserted
// where a press or release goes to it); a release updates the radio
// buttons only when the child survived the handler.
#include "objects/group.h"

#include "core/assert.h"
#include "core/geometry.h"
#include "core/names.h"
#include "objects/card.h"
#include "objects/group_internal.h"
#include "objects/stack.h"

using ky_group::IsChildOrNull;
using ky_group::IsGroup;
using ky_group::PreviousChild;

// Under the pointer tool a click goes to the group itself when its children
// cannot be selected one by one.
static bool TakesClicksItself(KyGroup *p_group, uint32_t p_tool) {
  // With no child under the pointer the group takes the click too, so pressing its bare area
  // selects the group.
  return p_tool == kKyToolPointer && (p_group->getmousechild() == nullptr || !Kyselectgroupedcontrols ||
                                      p_group->getflag(kKyGroupFlagNoSelectGrouped));
}

static KyCard *CardOf(KyObject *p_object) {
  return p_object != nullptr && p_object->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(p_object) : nullptr;
}

// Returns true when the group or something in it claims the pointer. A pressed child is asked
// first, then the scrollbars, then the children from the top layer down, so where children overlap
// the one drawn last wins.
bool KyGroup::mousemove(int16_t p_x, int16_t p_y) {
  const uint32_t t_tool = gettool();
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return false;
  // A disabled group ignores the pointer only under the browse tool; the other tools can still
  // work on it.
  if (getflag(kKyObjectFlagDisabled) && t_tool == kKyToolBrowse) return false;
  if (getstate(kKyGroupStateMenuOpen)) return KyObject::mousemove(p_x, p_y);
  if (t_tool != kKyToolBrowse && t_tool != kKyToolHelp && t_tool != kKyToolPointer)
    return KyControl::mousemove(p_x, p_y);
  // While the group itself is being grabbed, scrolled or moved, the base class follows the pointer
  // and the children are not searched.
  if (getstate(kKyGroupStateGrab) || getstate(kKyGroupStateScrollDrag) ||
      (t_tool == kKyToolPointer && m_mouse_child == nullptr && getstate(kKyControlStatePressed)))
    return KyControl::mousemove(p_x, p_y);
  setmouseposition(p_x, p_y);

  // A pressed child is offered each move first, even one outside its area, so a drag is not lost
  // to a neighbour. If it declines, the normal search follows.
  if (m_mouse_pressed != 0 && m_mouse_child != nullptr && m_mouse_child->mousemove(p_x, p_y)) return true;
  if (scrollbarmousemove(p_x, p_y, m_horizontal_scrollbar, m_vertical_scrollbar)) {
    if (m_mouse_child != nullptr) {
      KyControl *t_old = m_mouse_child;
      // Cleared before mouseleave is called, so whatever the old child does in response no longer
      // finds it recorded as the child under the pointer.
      m_mouse_child = nullptr;
      t_old->mouseleave();
    }
    return true;
  }
  if (!KyRectangleContainsPoint(m_rect, p_x, p_y)) {
    if (m_mouse_child != nullptr) {
      KyControl *t_old = m_mouse_child;
      m_mouse_child = nullptr;
      t_old->mouseleave();
    }
    return false;
  }
  if (!m_children.empty()) {
    KyControl *t_child = PreviousChild(m_children.head());
    for (;;) {
      if (t_child->mousemove(p_x, p_y)) {
        if (t_child != m_mouse_child) {
          KyControl *t_old = m_mouse_child;
          m_mouse_child = t_child;
          if (t_old != nullptr) t_old->mouseleave();
          // The new child claimed the move before it was entered, so it gets enter and then the
          // same move again. A nested group does this for its own children, so it is skipped here.
          if (!IsGroup(t_child)) {
            t_child->enter();
            t_child->mousemove(p_x, p_y);
          }
        }
        return true;
      }
      if (t_child == m_children.head()) break;
      t_child = PreviousChild(t_child);
    }
  }
  if (m_mouse_child != nullptr) {
    KyControl *t_old = m_mouse_child;
    m_mouse_child = nullptr;
    t_old->mouseleave();
  }
  // Over bare area an opaque group claims the pointer, while a transparent one returns false and
  // lets the caller look further.
  return getflag(kKyObjectFlagOpaque);
}

// The leave goes to the child under the pointer if there is one; only otherwise does the group get
// its own mouseLeave message. The press is forgotten in both cases.
void KyGroup::mouseleave() {
  m_mouse_pressed = 0;
  KyControl *t_child = m_mouse_child;
  m_mouse_child = nullptr;
  if (t_child != nullptr)
    t_child->mouseleave();
  else if (Kyname_mouseLeave != nullptr)
    message(Kyname_mouseLeave, nullptr, true, false, false);
  m_state &= ~kKyGroupStateChildPressed;
}

void KyGroup::dragstart() {
  // A drag starts only from a press that a child accepted, with the browse tool and no scrollbar
  // held. If that child is no longer under the pointer, the group handles the drag.
  if (m_mouse_pressed == 0 ||
      getstate(kKyControlStateHScrollbarPressed | kKyControlStateVScrollbarPressed) ||
      gettool() != kKyToolBrowse)
    return;
  if (m_mouse_child != nullptr)
    m_mouse_child->dragstart();
  else
    KyObject::dragstart();
}

bool KyGroup::mousedown(uint16_t p_button) {
  if (getstate(kKyGroupStateMenuOpen)) return KyObject::mousedown(p_button);
  const uint32_t t_tool = gettool();
  if (t_tool == kKyToolBrowse && scrollbarmousedown(p_button, m_horizontal_scrollbar, m_vertical_scrollbar))
    return true;
  if (TakesClicksItself(this, t_tool)) {
    if (p_button == 1) {
      // A second press of button 1 before the release is refused, so a move or resize is not
      // started twice.
      if (getstate(kKyControlStatePressed)) return false;
      m_state |= kKyControlStatePressed;
      mousedownselect(true);
    } else if (Kyname_mouseDown != nullptr) {
      messagewithnumber(Kyname_mouseDown, p_button);
    }
    return true;
  }
  return pressmousechild(&KyControl::mousedown, p_button);
}

// Shared by single and double presses, with p_press choosing which handler of the child to call.
// Returns false when no child is under the pointer or the child refuses.
bool KyGroup::pressmousechild(bool (KyControl::*p_press)(uint16_t), uint16_t p_button) {
  if (m_mouse_child == nullptr) return false;
  KY_ASSERT(IsChildOrNull(this, m_mouse_child));
  // Marked as pressed before the call, so moves that arrive while the handler runs already go to
  // this child first. A refusal takes both marks back.
  m_mouse_pressed = 1;
  m_state |= kKyGroupStateChildPressed;
  if (!(m_mouse_child->*p_press)(p_button)) {
    m_mouse_pressed = 0;
    m_state &= ~kKyGroupStateChildPressed;
    return false;
  }
  return true;
}

bool KyGroup::mouseup(uint16_t p_button, bool p_released) {
  if (getstate(kKyGroupStateMenuOpen)) return KyObject::mouseup(p_button, p_released);
  if (getstate(kKyGroupStateGrab)) {
    m_state &= ~kKyGroupStateGrab;
    if (m_mouse_child == nullptr) return false;
    // A grabbed child gets the last known pointer position first, so that its release happens at
    // the right place.
    m_mouse_child->mousemove(m_mouse_x, m_mouse_y);
    return m_mouse_child->mouseup(p_button, p_released);
  }
  if (scrollbarmouseup(p_button, m_horizontal_scrollbar, m_vertical_scrollbar)) return true;
  const uint32_t t_tool = gettool();
  // A press that a child accepted has m_mouse_pressed set, so its release goes on to the child
  // below even if the tool or the grouping option has changed in between.
  if (TakesClicksItself(this, t_tool) && m_mouse_pressed == 0) {
    if (p_button == 1) {
      if (getstate(kKyControlStatePressed)) {
        m_state &= ~kKyControlStatePressed;
        endmoveresize(true, p_released);
      }
    } else {
      KyName *t_message = p_released ? Kyname_mouseRelease : Kyname_mouseUp;
      if (t_message != nullptr) messagewithnumber(t_message, p_button);
    }
    return true;
  }
  m_mouse_pressed = 0;
  m_state &= ~kKyGroupStateChildPressed;
  KyControl *t_child = m_mouse_child;
  if (t_child == nullptr) return false;
  KY_ASSERT(IsChildOrNull(this, t_child));
  // If the release leads the child to ask for the focus, focusmove takes this child directly
  // instead of searching the ring.
  m_pending_focus_child = t_child;
  KyCard *t_card = CardOf(getowningcard());
  // The radio buttons are updated before the handler, so it sees the new state, and again
  // afterwards in case it changed them. The pointer tool skips both.
  if (t_tool != kKyToolPointer) updateradio(t_card, t_child);
  const bool t_used = t_child->mouseup(p_button, p_released);
  // The child's handler may have deleted other children or moved the mouse.
  if (t_tool != kKyToolPointer && m_mouse_child == t_child) updateradio(t_card, t_child);
  return t_used;
}

bool KyGroup::mousedoubledown(uint16_t p_button) {
  if (scrollbarmousedoubledown(p_button, m_horizontal_scrollbar, m_vertical_scrollbar)) return true;
  if (TakesClicksItself(this, gettool())) {
    if (Kyname_mouseDoubleDown != nullptr) messagewithnumber(Kyname_mouseDoubleDown, p_button);
    return true;
  }
  return pressmousechild(&KyControl::mousedoubledown, p_button);
}

bool KyGroup::mousedoubleup(uint16_t p_button) {
  if (scrollbarmousedoubleup(p_button, m_horizontal_scrollbar, m_vertical_scrollbar)) return true;
  if (TakesClicksItself(this, gettool())) {
    if (Kyname_mouseDoubleUp != nullptr) messagewithnumber(Kyname_mouseDoubleUp, p_button);
    return true;
  }
  // The press ends here even when no child is left under the pointer to receive the double click.
  m_mouse_pressed = 0;
  m_state &= ~kKyGroupStateChildPressed;
  return m_mouse_child != nullptr && m_mouse_child->mousedoubleup(p_button);
}
