// KyGroup's children: taking, adding and removing them, relayering inside
// the ring, setting a property on all of them, and finding, counting and
// hit-testing them.
//
// Kept here: the ring stays circular and each member's parent is the group
// (asserted wherever the ring is relinked); a child that leaves the group
// takes no focus, old focus, pending focus or mouse reference with it; hit
// tests go top layer first, finding and counting bottom layer first.
#include "objects/group.h"

#include "core/assert.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/numeric.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "objects/card.h"
#include "objects/group_internal.h"
#include "objects/stack.h"

using ky_group::AsGroup;
using ky_group::ChildRingHolds;
using ky_group::IsGroup;
using ky_group::NextChild;
using ky_group::PreviousChild;

namespace {

// Object-level chunk forms getchild understands.
enum : uint32_t {
  // Codes 11 to 20 are consecutive ordinals, so getchild gets a zero-based counter by subtracting
  // this one: 13 gives 2, the third match.
  kFormFirst = 11,
  kFormTenth = 20,
  kFormLast = 21,
  kFormMiddle = 24,
  kFormAny = 25,
  kFormId = 27,
  kFormNameOrNumber = 28,
};

// The first child p_find answers for, in layer order; null when none.
template <typename Find>
KyControl *FindInChildren(KyControl *p_children, Find p_find) {
  if (p_children == nullptr) return nullptr;
  KyControl *t_child = p_children;
  do {
    // p_find may carry state between calls, such as the counter findbynumber lowers as it passes
    // objects. Each child is therefore asked once, in ring order, and none after a hit.
    KyControl *t_found = p_find(t_child);
    if (t_found != nullptr) return t_found;
    t_child = NextChild(t_child);
  } while (t_child != p_children);
  return nullptr;
}

// Links p_control into the ring directly below p_before, or on top when
// p_before is null or the ring is empty.
void LinkBelow(KyRing<KyControl> &x_children, std::unique_ptr<KyControl> p_control, KyControl *p_before) {
  if (p_before == nullptr || x_children.empty())
    x_children.append(std::move(p_control));
  else
    x_children.insertbefore(p_before, std::move(p_control));
}

bool RectsMeet(const KyRectangle &p_a, const KyRectangle &p_b) {
  return !KyRectangleIsEmpty(KyRectangleIntersect(p_a, p_b));
}

}  // namespace

KyControl *KyGroup::getchildren() {
  // makegroup reads m_layer to put the group at its recorded layer, so the layer has to be
  // recorded through this call. peekchildren leaves it as it was.
  m_layer = static_cast<int16_t>(getlayer());
  return m_children.head();
}

KyRing<KyControl> KyGroup::takechildren() {
  // Only the ring moves. The children still name this group as their parent until a new owner sets
  // another, as setchildren does.
  KyRing<KyControl> t_children = std::move(m_children);
  return t_children;
}

void KyGroup::setchildren(KyRing<KyControl> p_children) {
  // The assignment below would displace children still held, so the group must be empty first.
  KY_ASSERT(m_children.empty());
  m_children = std::move(p_children);
  if (m_children.empty()) return;
  KyControl *t_child = m_children.head();
  do {
    // The members arrive with their old parents. Nothing is refitted or opened here; makegroup,
    // for one, calls computeminrect itself afterwards.
    t_child->setparent(this);
    t_child->resetlayerattrs();
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
  KY_ASSERT(ChildRingHolds(this));
}

void KyGroup::appendcontrol(KyControl *p_control) {
  p_control->setparent(this);
  // The ring owns the control from here on, so the caller must not delete it and it must not still
  // be linked elsewhere.
  m_children.append(std::unique_ptr<KyControl>(p_control));
  KY_ASSERT(m_children.last() == p_control && ChildRingHolds(this));
  computeminrect(false);
  // The child is opened once for each time the group is open, so that the counts agree: a group
  // open twice opens it twice.
  for (uint32_t i = 0; i < getopencount(); i++) p_control->open();
  if (isopen()) p_control->invalidateall();
}

void KyGroup::removecontrol(KyControl *p_control, bool p_forget_references) {
  KY_ASSERT(p_control->getparent() == this);
  // Taken while the child is still a member, because the redraw at the end needs the area it
  // covered.
  const KyRectangle t_area = p_control->getrect();
  if (isopen())
    while (p_control->isopen()) p_control->close();
  // This also clears the enclosing groups and the card, where dropreferencesto below reaches this
  // group only.
  if (p_forget_references) forgetchild(p_control);
  // Even unasked, no reference may outlive the child's membership.
  dropreferencesto(p_control);
  // release hands the control to the caller. Without it the temporary pointer returned by take
  // would delete the control at the end of the statement.
  m_children.take(p_control).release();
  KY_ASSERT(ChildRingHolds(this));
  p_control->setparent(getstack());
  // The vacated area is invalidated here only when computeminrect answers false; a true answer is
  // taken to mean the refit has dealt with it.
  if (!computeminrect(false) && isopen()) invalidaterect(t_area);
}

void KyGroup::dropreferencesto(KyControl *p_control) {
  if (m_focused_child == p_control) m_focused_child = nullptr;
  if (m_old_focused_child == p_control) m_old_focused_child = nullptr;
  if (m_pending_focus_child == p_control) m_pending_focus_child = nullptr;
  if (m_mouse_child == p_control) m_mouse_child = nullptr;
}

void KyGroup::forgetchild(KyControl *p_control) {
  // Climbs from this group through the groups around it and stops at the first parent that is not
  // a group.
  for (KyObject *t_object = this; IsGroup(t_object); t_object = t_object->getparent()) {
    KyGroup *t_group = static_cast<KyGroup *>(t_object);
    // Must come before dropreferencesto, which nulls m_mouse_child; the comparison would then fail
    // and the press would stay recorded.
    if (t_group->m_mouse_child == p_control) t_group->m_mouse_pressed = 0;
    t_group->dropreferencesto(p_control);
  }
  KyObject *t_card = getowningcard();
  // The type is checked as well as null because the cast below is unchecked.
  if (t_card != nullptr && t_card->gettype() == kKyObjectTypeCard)
    static_cast<KyCard *>(t_card)->forgetcontrolref(p_control);
}

void KyGroup::makegroup(KyRing<KyControl> p_children, KyCard *p_card) {
  // Read before m_parent changes below, so this is the stack the group comes from, and the card's
  // stack can be compared with it.
  KyStack *t_stack = getstack();
  if (p_card == nullptr && t_stack != nullptr) p_card = static_cast<KyCard *>(t_stack->getcurrentcard());
  // Ids are per stack: one from elsewhere is given up for a new one.
  if (p_card != nullptr && p_card->getstack() != t_stack) m_id = 0;
  // With no card given and no current card, the group hangs directly off the stack.
  m_parent = p_card != nullptr ? static_cast<KyObject *>(p_card) : t_stack;
  setchildren(std::move(p_children));
  computeminrect(false);
  // Saved before attach, so that the relayer below uses the recorded layer whatever attach does to
  // m_layer. With a layer of 0 or -1 the group stays where attach put it.
  const int16_t t_layer = m_layer;
  attach(kKyPlacementAsIs, false);
  if (p_card != nullptr && t_layer > 0) p_card->relayer(this, static_cast<uint32_t>(t_layer));
}

void KyGroup::assignids() {
  if (m_children.empty()) return;
  KyStack *t_stack = getstack();
  KyControl *t_child = m_children.head();
  do {
    // An id of 0 means none yet; other ids are kept. Nested groups are entered even when they have
    // an id, since their children may lack one. Without a stack nothing is numbered.
    if (t_child->getid() == 0 && t_stack != nullptr) t_child->setidfield(t_stack->newid());
    KyGroup *t_group = AsGroup(t_child);
    if (t_group != nullptr) t_group->assignids();
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
}

void KyGroup::relayercontrol(KyControl *p_control, KyControl *p_before) {
  if (p_control == p_before || p_control->getparent() != this) return;
  // Already in place: directly below p_before, or on top when asked.
  if (p_before == nullptr ? NextChild(p_control) == m_children.head()
                          : NextChild(p_control) == p_before && p_before != m_children.head())
    return;
  if (isopen()) p_control->invalidateall();
  // Ownership passes straight from one link to the next, so no release is needed. p_before must be
  // null or a child of this group. The child's rectangle does not change, so no refit follows.
  LinkBelow(m_children, m_children.take(p_control), p_before);
  KY_ASSERT(ChildRingHolds(this));
  if (isopen()) p_control->invalidateall();
}

void KyGroup::relayercontrolremove(KyControl *p_control) {
  if (p_control->getparent() != this) return;
  if (isopen()) p_control->invalidateall();
  // Unlike removecontrol, this neither closes the child, changes its parent nor refits the group:
  // it is the first half of a move that relayercontrolinsert completes.
  dropreferencesto(p_control);
  // The caller owns it until it joins its new place.
  m_children.take(p_control).release();
  KY_ASSERT(ChildRingHolds(this));
}

void KyGroup::relayercontrolinsert(KyControl *p_control, KyControl *p_before) {
  p_control->setparent(this);
  p_control->resetlayerattrs();
  // A p_before that belongs to another parent cannot be a place in this ring, so the control then
  // goes on top.
  LinkBelow(m_children, std::unique_ptr<KyControl>(p_control),
            p_before != nullptr && p_before->getparent() == this ? p_before : nullptr);
  KY_ASSERT(ChildRingHolds(this));
  if (!computeminrect(false) && isopen()) p_control->invalidateall();
}

// ---------------------------------------------------------------------------
// Setting a property on every child

void KyGroup::setchildprop(KyCard *, KyPropertyCode p_which, KyEvalContext &p_value) {
  // Holds back drawing while the children change one by one. Each path must reach the unlock at
  // the end, so do not return early in between.
  KyRedrawLockScreen();
  if (!m_children.empty()) {
    // A child may refuse the property; its error is ignored and the loop goes on. The old setting
    // returns when this block ends.
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    KyStack *t_stack = getstack();
    KyControl *t_child = m_children.head();
    do {
      t_child->setprop(0, p_which, p_value, false);
      // A property can change what a cached lookup answers: cache again.
      if (p_which != kKyPropertyCustomPropertySet && t_stack != nullptr && t_child->isinidcache()) {
        t_stack->getidcache().uncacheobject(t_child);
        t_stack->getidcache().cacheobject(t_child);
      }
      t_child = NextChild(t_child);
    } while (t_child != m_children.head());
  }
  if (p_which == kKyPropertyDisabled || p_which == kKyPropertyEnabled || p_which == kKyPropertyOpaque ||
      p_which == kKyPropertyThreeD) {
    // The scrollbars are not in the ring, so the loop above misses them. They copy the group's own
    // flags, not p_value, so the group must be updated before this call. Clearing the mask first
    // also removes flags the group has lost.
    const uint32_t t_mask = kKyObjectFlagThreeD | kKyObjectFlagOpaque | kKyObjectFlagDisabled;
    KyControl *t_bars[2] = {m_horizontal_scrollbar, m_vertical_scrollbar};
    for (KyControl *t_bar : t_bars) {
      if (t_bar == nullptr) continue;
      t_bar->setflag(false, t_mask);
      t_bar->setflag(true, m_flags & t_mask);
    }
  }
  KyRedrawUnlockScreen();
}

// ---------------------------------------------------------------------------
// Finding and counting children

KyControl *KyGroup::findbynumber(uint32_t p_type, uint16_t &x_counter) {
  if (p_type == kKyObjectTypeGroup || p_type == kKyObjectTypeControl) {
    // The counter is zero-based and shared by reference. A group counts itself before its
    // children: entered with 2, it lowers it to 1 and hands that on; entered with 0, it is the
    // match.
    if (x_counter == 0) return this;
    x_counter--;
  }
  return FindInChildren(m_children.head(), [&](KyControl *p_child) { return p_child->findbynumber(p_type, x_counter); });
}

KyControl *KyGroup::findbyname(uint32_t p_type, KyName *p_name) {
  KyControl *t_self = KyControl::findbyname(p_type, p_name);
  if (t_self != nullptr) return t_self;
  return FindInChildren(m_children.head(), [&](KyControl *p_child) { return p_child->findbyname(p_type, p_name); });
}

KyControl *KyGroup::findbyid(uint32_t p_type, uint32_t p_id, bool p_alt_id) {
  KyControl *t_self = KyControl::findbyid(p_type, p_id, p_alt_id);
  if (t_self != nullptr) return t_self;
  // Ids are found through the stack's id cache; only alt ids and fields
  // (found by id in background searches) are looked for here.
  if (!p_alt_id && p_type != kKyObjectTypeField) return nullptr;
  return FindInChildren(m_children.head(),
                        [&](KyControl *p_child) { return p_child->findbyid(p_type, p_id, p_alt_id); });
}

bool KyGroup::countobjects(uint32_t p_type, KyControl *p_stop, uint16_t &x_count) {
  if (p_type == kKyObjectTypeCard) {
    KyStack *t_stack = getstack();
    if (t_stack != nullptr && t_stack->getcards() != nullptr) {
      KyObject *t_card = t_stack->getcards();
      do {
        // For cards the question is on how many of them this group is placed, matched by id. The
        // limit keeps the 16-bit count from wrapping to 0.
        if (static_cast<KyCard *>(t_card)->matches(m_id, false) && x_count < UINT16_MAX) x_count++;
        t_card = static_cast<KyObject *>(t_card->next());
      } while (t_card != t_stack->getcards());
    }
    return false;
  }
  // A true answer ends the count at once and passes up through the enclosing groups, leaving
  // x_count as it stood.
  if (KyControl::countobjects(p_type, p_stop, x_count)) return true;
  if (m_children.empty()) return false;
  KyControl *t_child = m_children.head();
  do {
    if (t_child->countobjects(p_type, p_stop, x_count)) return true;
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
  return false;
}

KyControl *KyGroup::getchild(uint32_t p_kind, const KyStringSlice &p_text, uint32_t p_type) {
  if (p_type <= kKyObjectTypeBackground + 2 || m_children.empty()) return nullptr;
  uint16_t t_counter = 0;
  if (p_kind >= kFormFirst && p_kind <= kFormTenth) {
    t_counter = static_cast<uint16_t>(p_kind - kFormFirst);
  } else if (p_kind == kFormLast || p_kind == kFormMiddle || p_kind == kFormAny) {
    uint16_t t_count = 0;
    KyControl *t_child = m_children.head();
    do {
      // Counting descends into nested groups just as findbynumber does, so the number chosen below
      // refers to the same sequence.
      t_child->countobjects(p_type, nullptr, t_count);
      t_child = NextChild(t_child);
    } while (t_child != m_children.head());
    if (t_count == 0) return nullptr;
    if (p_kind == kFormLast) t_counter = static_cast<uint16_t>(t_count - 1);
    else if (p_kind == kFormMiddle) t_counter = static_cast<uint16_t>(t_count / 2);
    else t_counter = static_cast<uint16_t>(KyRandomInteger(t_count));
  } else if (p_kind == kFormId || p_kind == kFormNameOrNumber) {
    KyEvalContext t_number;
    t_number.setstaticslice(p_text);
    const bool t_is_number = t_number.ensurenumber();
    if (p_kind == kFormId) {
      // The range is checked before rounding, so a negative or too large number finds nothing
      // instead of being converted to some other id.
      if (!t_is_number || t_number.getnumber() < 0 || t_number.getnumber() > UINT32_MAX) return nullptr;
      const uint32_t t_id = t_number.roundtouint();
      KyControl *t_child = m_children.head();
      do {
        KyControl *t_found = t_child->findbyid(p_type, t_id, false);
        if (t_found == nullptr) {
          // For an ordinary id, a group's findbyid looks no deeper than itself unless fields are
          // wanted, so nested groups are searched by recursion here.
          KyGroup *t_group = AsGroup(t_child);
          if (t_group != nullptr) t_found = t_group->getchild(kFormId, p_text, p_type);
        }
        if (t_found != nullptr) return t_found;
        t_child = NextChild(t_child);
      } while (t_child != m_children.head());
      return nullptr;
    }
    // Text that reads as a number is taken only as a number: a child named "3" is not found by
    // that name here.
    if (t_is_number) {
      if (t_number.getnumber() < 1 || t_number.getnumber() > 65535) return nullptr;
      // Scripts count from 1 and the counter from 0, so "1" becomes 0. The check above keeps the
      // result within 16 bits.
      t_counter = static_cast<uint16_t>(t_number.roundtouint() - 1);
    } else {
      KyName *t_name = KyNameLookupWithSlice(p_text, true);
      if (t_name == nullptr) return nullptr;
      return FindInChildren(m_children.head(), [&](KyControl *p_child) { return p_child->findbyname(p_type, t_name); });
    }
  } else {
    return nullptr;
  }
  return FindInChildren(m_children.head(), [&](KyControl *p_child) { return p_child->findbynumber(p_type, t_counter); });
}

bool KyGroup::hitrect(const KyRectangle &p_rect) {
  if (!KyControl::hitrect(p_rect)) return false;
  // An empty group has nothing to hit while browsing, but under other tools its rectangle still
  // counts.
  if (m_children.empty()) return gettool() != kKyToolBrowse;
  KyControl *t_bars[2] = {m_horizontal_scrollbar, m_vertical_scrollbar};
  for (KyControl *t_bar : t_bars)
    if (t_bar != nullptr && RectsMeet(t_bar->getrect(), p_rect)) return true;
  KyControl *t_child = m_children.head();
  do {
    if (t_child->hitrect(p_rect)) return true;
    t_child = NextChild(t_child);
  } while (t_child != m_children.head());
  // Meeting the group's rectangle is not enough: an area lying in a gap between children is a
  // miss.
  return false;
}

KyObject *KyGroup::hittest(int16_t p_x, int16_t p_y) {
  if (!getflag(kKyObjectFlagVisible) && !Kyshowinvisibles) return nullptr;
  // Returning here puts the children of a disabled group out of reach too while browsing.
  if (getflag(kKyObjectFlagDisabled) && gettool() == kKyToolBrowse) return nullptr;
  // The base test is named on purpose. The group's own hitrect fails in gaps between children, and
  // an opaque group could then never answer for them below.
  if (!KyControl::hitrect(KyRectangleSet(p_x, p_y, 1, 1))) return nullptr;
  if (!m_children.empty()) {
    // In a circular ring the one before the head is the top child. The loop tests a child before
    // checking for the head, so the bottom child, or a single one, is still tried.
    KyControl *t_child = PreviousChild(m_children.head());
    for (;;) {
      KyObject *t_hit = t_child->hittest(p_x, p_y);
      if (t_hit != nullptr) return t_hit;
      if (t_child == m_children.head()) break;
      t_child = PreviousChild(t_child);
    }
  }
  // Where no child was hit, an opaque group takes the point itself; otherwise it falls through to
  // whatever lies below.
  return getflag(kKyObjectFlagOpaque) ? this : nullptr;
}
