// KyGroup's focus and keys: moving the focus through the children, tab
// group behaviour, and passing keys to the focused child.
//
// Kept here: the focused, old focused and pending focus children are
// children of this group or null (asserted where they are used); a child's
// focusOut handler that moves the focus to another child leaves the group
// holding it.
#include "objects/group.h"

#include "core/assert.h"
#include "objects/card.h"
#include "objects/group_internal.h"

using ky_group::IsChildOrNull;
using ky_group::NextChild;
using ky_group::PreviousChild;

namespace {

// Moves the focus among the children and passes keys to the child that has it. focusnext and
// focusprev go through focusmove to focusstep, which asks the children in ring order.
// m_focused_child is the current holder, m_old_focused_child is the one focusin returns to, and
// m_pending_focus_child is a one-time choice that the next focusmove takes before any search.
// focusout saves the current child as the old one, and keys fall back to it while no child is
// focused.
enum : uint32_t {
  kKeyTab = 65289,
  kKeyLeft = 65361,
  kKeyUp = 65362,
  kKeyRight = 65363,
  kKeyDown = 65364,
};

}  // namespace

// Asks children in turn until one accepts, beginning with the focused child, since that may be a
// nested group with more stops inside. The walk ends at the ring's last member in its direction
// and does not wrap: with A, B, C and the focus on B, a forward step asks B, then C, and then
// gives up.
bool KyGroup::focusstep(bool p_forward, bool p_from_top) {
  KY_ASSERT(IsChildOrNull(this, m_focused_child));
  if (m_children.empty()) return false;
  KyControl *const t_end = p_forward ? PreviousChild(m_children.head()) : m_children.head();
  KyControl *t_child = p_forward ? m_children.head() : PreviousChild(m_children.head());
  if (!p_from_top && m_focused_child != nullptr) t_child = m_focused_child;
  for (;;) {
    if (p_forward ? t_child->focusnext() : t_child->focusprev()) {
      if (m_focused_child == nullptr) {
        // The card gives the group the focus; focusin takes it from here.
        m_old_focused_child = t_child;
        return true;
      }
      // When the same child accepts again, the focus moved within it, so no focusout or focusin is
      // sent. Otherwise m_focused_child changes first, so the old child's focusout already sees
      // the new holder.
      if (t_child != m_focused_child) {
        KyControl *t_old = m_focused_child;
        m_focused_child = t_child;
        t_old->focusout();
        t_child->focusin();
      }
      m_state |= kKyGroupStateFocused;
      return true;
    }
    if (t_child == t_end) break;
    t_child = p_forward ? NextChild(t_child) : PreviousChild(t_child);
  }
  // No child accepted, so the current one loses the focus. m_focused_child stays set here;
  // KyGroup::focusout is what saves and clears it.
  if (getstate(kKyGroupStateFocused) && m_focused_child != nullptr) {
    m_focused_child->focusout();
    m_state &= ~kKyGroupStateFocused;
  }
  return false;
}

static bool MayTakeFocus(KyGroup *p_group) {
  // A focused tab group refuses another step, which makes it a single stop for Tab. The arrow keys
  // in keydown move within it.
  if (p_group->getstate(kKyGroupStateFocused) && p_group->getflag(kKyGroupFlagTabGroupBehavior)) return false;
  if (!p_group->getflag(kKyGroupFlagTraversalOn)) return false;
  return p_group->getflag(kKyObjectFlagVisible) || Kyshowinvisibles;
}

bool KyGroup::focusmove(bool p_forward) {
  if (!MayTakeFocus(this)) return false;
  // A mouse release or key press names its child here before the child's handler runs. If that
  // handler leads to a focus request, this child is taken without a search, and the choice is
  // cleared so it is used once.
  if (m_pending_focus_child != nullptr) {
    KyControl *t_pending = m_pending_focus_child;
    m_pending_focus_child = nullptr;
    m_focused_child = t_pending;
    m_state |= kKyGroupStateFocused;
    return true;
  }
  return focusstep(p_forward, false);
}

bool KyGroup::focusnext() { return focusmove(true); }

bool KyGroup::focusprev() { return focusmove(false); }

void KyGroup::focusin() {
  if (getstate(kKyGroupStateFocused)) return;
  // With no remembered child, focusstep searches from the first one. While no child is focused it
  // only stores its find in m_old_focused_child, which the block below then picks up. If none
  // accepts, the card is asked to move on.
  if (m_old_focused_child == nullptr && !focusstep(true, true)) {
    KyObject *t_card = getowningcard();
    if (t_card != nullptr) t_card->focusnext();
    return;
  }
  if (m_focused_child == nullptr && m_old_focused_child != nullptr) {
    KY_ASSERT(IsChildOrNull(this, m_old_focused_child));
    m_focused_child = m_old_focused_child;
    m_state |= kKyGroupStateFocused;
    m_focused_child->focusin();
  }
}

void KyGroup::focusout() {
  KyControl *t_child = m_focused_child;
  if (t_child != nullptr) {
    // m_focused_child is left in place during this call, so a change made by the handler can be
    // told apart from an ordinary loss of focus.
    t_child->focusout();
    // The child's focusOut handler may have moved the focus to another
    // child; then the group keeps it.
    if (m_focused_child != t_child) return;
  }
  m_state &= ~kKyGroupStateFocused;
  if (t_child != nullptr) m_old_focused_child = t_child;
  m_focused_child = nullptr;
}

// This query also changes state: a child that contains the object becomes the one to return to,
// and a failed search clears the focused state. Asking about the group itself changes nothing.
bool KyGroup::containsfocus(KyObject *p_object) {
  if (p_object == this) return true;
  if (!m_children.empty()) {
    KyControl *t_child = m_children.head();
    do {
      if (t_child->containsfocus(p_object)) {
        m_old_focused_child = t_child;
        return true;
      }
      t_child = NextChild(t_child);
    } while (t_child != m_children.head());
  }
  m_state &= ~kKyGroupStateFocused;
  return false;
}

bool KyGroup::keydown(const char *p_text, uint32_t p_keysym) {
  if (getstate(kKyGroupStateMenuOpen)) return KyObject::keydown(p_text, p_keysym);
  // The old child still receives keys while no child holds the focus. With neither set, the key is
  // reported as unused.
  KyControl *t_child = m_focused_child != nullptr ? m_focused_child : m_old_focused_child;
  if (t_child == nullptr) return false;
  KY_ASSERT(IsChildOrNull(this, t_child));
  if (!getflag(kKyGroupFlagTabGroupBehavior)) return t_child->keydown(p_text, p_keysym);

  KyObject *t_card = getowningcard();
  switch (p_keysym) {
    case kKeyTab:
      if (t_card != nullptr) {
        if ((Kymodifierstate & kKyModifierStateShift) != 0)
          t_card->focusprev();
        else
          t_card->focusnext();
      }
      return true;
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown: {
      // Unlike focusstep this walk wraps: in A, B, C with the focus on C, Right asks A and then B,
      // and stops on reaching C again. A lone child is not asked. The key counts as used even when
      // the focus stays put.
      const bool t_forward = p_keysym == kKeyRight || p_keysym == kKeyDown;
      // Round the ring from the focused child until another takes it.
      for (KyControl *t_next = t_forward ? NextChild(t_child) : PreviousChild(t_child); t_next != t_child;
           t_next = t_forward ? NextChild(t_next) : PreviousChild(t_next)) {
        if (!(t_forward ? t_next->focusnext() : t_next->focusprev())) continue;
        t_child->focusout();
        m_focused_child = t_next;
        m_state |= kKyGroupStateFocused;
        t_next->focusin();
        break;
      }
      return true;
    }
    default: {
      // Offers this child to focusmove while its key handler runs. Afterwards the offer is
      // withdrawn only if it is still this child, so one already taken or replaced is left alone.
      m_pending_focus_child = t_child;
      const bool t_used = t_child->keydown(p_text, p_keysym);
      if (m_pending_focus_child == t_child) m_pending_focus_child = nullptr;
      if (t_used) updateradio(t_card != nullptr && t_card->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(t_card)
                                                                                      : nullptr,
                              t_child);
      return t_used;
    }
  }
}

bool KyGroup::keyup(const char *p_text, uint32_t p_keysym) {
  KyControl *t_child = m_focused_child != nullptr ? m_focused_child : m_old_focused_child;
  KY_ASSERT(IsChildOrNull(this, t_child));
  return t_child != nullptr && t_child->keyup(p_text, p_keysym);
}
