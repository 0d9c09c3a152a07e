// KyGroup's radio behaviour and the hilited button: which button child is
// hilited on a card, and hiliting one by number, id or name.
//
// Kept here: with radioBehavior, a radio button child that is hilited, or
// released under the mouse, unhilites the group's other radio buttons on
// that card; a button still pressed under the mouse is not yet the hilited
// one.
#include "objects/group.h"

#include "core/geometry.h"
#include "core/seam.h"
#include "objects/control_classes.h"
#include "objects/group_internal.h"

using ky_group::NextChild;

namespace {

bool IsRadioButton(KyControl *p_control) {
  return p_control->gettype() == kKyObjectTypeButton &&
         KySeam<KyButtonHilites>().getstyle(p_control) == kKyButtonStyleRadio;
}

}  // namespace

void KyGroup::updateradio(KyCard *p_card, KyControl *p_button) {
  if (p_button == nullptr || !getflag(kKyGroupFlagRadioBehavior) || p_button->getparent() != this ||
      !IsRadioButton(p_button))
    return;
  KyButtonHilites &t_hilites = KySeam<KyButtonHilites>();
  if (!t_hilites.gethilite(p_button, p_card)) {
    // Not hilited yet: only a press released over it counts.
    if (!p_button->getstate(kKyControlStatePressed) ||
        !KyRectangleContainsPoint(p_button->getrect(), m_mouse_x, m_mouse_y))
      return;
  }
  KyControl *t_child = m_children.head();
  do {
    if (t_child != p_button && IsRadioButton(t_child) && t_hilites.gethilite(t_child, p_card))
      t_hilites.sethilite(t_child, p_card, false);
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
}

KyControl *KyGroup::gethilitedbutton(KyCard *p_card) {
  if (m_children.empty()) return nullptr;
  KyControl *t_child = m_children.head();
  do {
    if (t_child->gettype() == kKyObjectTypeButton) {
      const bool t_pressed_under_mouse =
          t_child->getstate(kKyControlStatePressed) &&
          KyRectangleContainsPoint(t_child->getrect(), t_child->getmousex(), t_child->getmousey());
      if (!t_pressed_under_mouse && KySeam<KyButtonHilites>().gethilite(t_child, p_card)) return t_child;
    }
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
  return nullptr;
}

uint32_t KyGroup::gethilitednumber(KyCard *p_card) {
  KyControl *t_hilited = gethilitedbutton(p_card);
  if (t_hilited == nullptr) return 0;
  uint32_t t_number = 0;
  KyControl *t_child = m_children.head();
  do {
    if (t_child->gettype() == kKyObjectTypeButton) t_number++;
    if (t_child == t_hilited) return t_number;
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
  return 0;
}

// Hilites the button children for which p_matches answers true and
// unhilites the others. Answers true: every build has buttons.
template <typename Matches>
static bool HiliteExactly(KyGroup *p_group, KyCard *p_card, Matches p_matches) {
  KyControl *t_first = p_group->peekchildren();
  if (t_first == nullptr) return true;
  uint32_t t_number = 0;
  KyControl *t_child = t_first;
  do {
    if (t_child->gettype() == kKyObjectTypeButton) {
      t_number++;
      KySeam<KyButtonHilites>().sethilite(t_child, p_card, p_matches(t_child, t_number));
    }
    t_child = static_cast<KyControl *>(t_child->next());
  } while (t_child != t_first);
  return true;
}

bool KyGroup::sethilitedbynumber(KyCard *p_card, uint32_t p_number) {
  return HiliteExactly(this, p_card, [p_number](KyControl *, uint32_t p_index) { return p_index == p_number; });
}

bool KyGroup::sethilitedbyid(KyCard *p_card, uint32_t p_id) {
  return HiliteExactly(this, p_card, [p_id](KyControl *p_button, uint32_t) { return p_button->getid() == p_id; });
}

bool KyGroup::sethilitedbyname(KyCard *p_card, KyName *p_name) {
  return HiliteExactly(this, p_card,
                       [p_name](KyControl *p_button, uint32_t) { return p_name != nullptr && p_button->hasname(p_name); });
}
