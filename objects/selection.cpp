/*
 * Keeps the ring of selected objects and carries out the editing commands that work on all of them
 * at once. The nodes point at objects without owning them, and making or destroying a node is what
 * selects or deselects its object. Commands that depend on stacking order call sort first, which
 * numbers controls by walking the card. A drag runs as startmove, any number of moveto calls and
 * then endmove, sharing the start and current positions. Commands that change objects empty the
 * undo list before they add their own records, and changes are announced by a
 * selectedObjectChanged message.
 */
#include "objects/selection.h"

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/group.h"
#include "objects/object.h"
#include "objects/object_pickle.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "objects/undo_list.h"
#include "script/shared_data.h"
#include "script/transfer.h"

namespace {
// Constant-initialised, so the lists are there for every caller, tests
// included; engine start-up and shutdown empty them.
KySelectionList s_selection;
KyUndoList s_undos;
}  // namespace

// The card or group that holds the control. A control on a card that is
// not open has its stack as parent; the stack's current card shows it.
KyObject *KyControlHolder(KyObject *p_object) {
  KyObject *t_parent = p_object->getparent();
  if (t_parent == nullptr || t_parent->gettype() != kKyObjectTypeStack) return t_parent;
  KyObject *t_card = static_cast<KyStack *>(t_parent)->getcurrentcard();
  // Having the stack as parent doesn't prove that the current card shows the control, so the card
  // must also hold a reference to it; otherwise the answer is null.
  return t_card != nullptr && static_cast<KyCard *>(t_card)->findref(static_cast<KyControl *>(p_object)) != nullptr
             ? t_card
             : nullptr;
}

KySelectionList *Kyselected = &s_selection;
KyUndoList *Kyundos = &s_undos;

namespace {

KySelectionNode *NextNode(KySelectionNode *p_node) { return static_cast<KySelectionNode *>(p_node->next()); }

// Relies on the order of the type codes: group is the lowest control type, and stack and card lie
// below it.
bool IsControl(KyObject *p_object) { return p_object != nullptr && p_object->gettype() >= kKyObjectTypeGroup; }

bool IsStackOrCard(KyObject *p_object) {
  uint32_t t_type = p_object->gettype();
  return t_type == kKyObjectTypeStack || t_type == kKyObjectTypeCard;
}

// A null object means no message, so callers can pass on the result of a search or an empty
// selection without testing it.
void SendChanged(KyObject *p_object) {
  if (p_object != nullptr && Kyname_selectedObjectChanged != nullptr)
    p_object->message(Kyname_selectedObjectChanged, nullptr, true, false, false);
}

void UndoClear() {
  if (Kyundos != nullptr) Kyundos->clear();
}

void UndoAdd(KyObject *p_object, const KyUndoRecord &p_record) {
  if (Kyundos != nullptr) Kyundos->add(p_object, p_record);
}

void SetResult(const char *p_text) {
  if (Kyresult != nullptr) Kyresult->getvalue().setstring(KyStringSliceFromCString(p_text));
}

// The climb starts at the object itself, so a card gives itself. A parent chain without a card
// gives null, which LayerOn turns into layer 0.
KyCard *OwningCard(KyObject *p_object) {
  for (KyObject *t_object = p_object; t_object != nullptr; t_object = t_object->getparent())
    if (t_object->gettype() == kKyObjectTypeCard) return static_cast<KyCard *>(t_object);
  return nullptr;
}

// Counts through the card's controls, groups' children included, bottom
// first; answers whether the object was met.
bool CountTo(KyControl *p_control, KyObject *p_target, uint32_t &x_layer) {
  // A group takes a number before its children do, and the count runs on through groups that don't
  // hold the target. On a card with a field, a group of two buttons and an image, the field is 1,
  // the group 2, the buttons 3 and 4, and the image 5.
  x_layer++;
  if (p_control == p_target) return true;
  if (p_control->gettype() != kKyObjectTypeGroup) return false;
  KyControl *t_children = static_cast<KyGroup *>(p_control)->peekchildren();
  if (t_children == nullptr) return false;
  KyControl *t_child = t_children;
  do {
    if (CountTo(t_child, p_target, x_layer)) return true;
    t_child = static_cast<KyControl *>(t_child->next());
  } while (t_child != t_children);
  return false;
}

// The object's number among all controls of the card (1 the bottom); 0 when
// it is not on it.
uint32_t LayerOn(KyCard *p_card, KyObject *p_object) {
  if (p_card == nullptr || p_card->getobjects() == nullptr) return 0;
  uint32_t t_layer = 0;
  KyObjectPointer *t_refs = p_card->getobjects();
  KyObjectPointer *t_ref = t_refs;
  do {
    KyControl *t_control = t_ref->getref<KyControl>();
    // The layer count carries over from one reference to the next. A reference that leads to no
    // control is passed over and uses up no number.
    if (t_control != nullptr && CountTo(t_control, p_object, t_layer)) return t_layer;
    t_ref = static_cast<KyObjectPointer *>(t_ref->next());
  } while (t_ref != t_refs);
  return 0;
}

// Takes the control off its card (and the stack's control list) or out of
// its group, as grouping needs it.
void TakeOffParent(KyControl *p_control) {
  // Only unlinks the control. KySelectionList::group puts the same pointer into its ring of
  // children afterwards, so the control has to outlive this call.
  KyObject *t_parent = KyControlHolder(p_control);
  if (t_parent == nullptr) return;
  if (t_parent->gettype() == kKyObjectTypeCard) {
    KyCard *t_card = static_cast<KyCard *>(t_parent);
    KyStack *t_stack = t_card->getstack();
    t_card->removecontrol(p_control, true);
    if (t_stack != nullptr) t_stack->removecontrol(p_control);
  } else if (t_parent->gettype() == kKyObjectTypeGroup) {
    static_cast<KyGroup *>(t_parent)->removecontrol(p_control, true);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes

KySelectionNode::KySelectionNode(KyObject *p_object) : m_object(p_object) { m_object->select(); }

KySelectionNode::~KySelectionNode() {
  if (m_object != nullptr) m_object->deselect();
}

// ---------------------------------------------------------------------------
// The list

KySelectionNode *KySelectionList::find(KyObject *p_object) const {
  if (m_nodes.empty() || p_object == nullptr) return nullptr;
  KySelectionNode *t_node = m_nodes.head();
  // The ring has no end marker, so the walk stops on meeting the head again. The empty case must
  // be ruled out first, because the body runs once before the test; the other loops of this shape
  // need the same check.
  do {
    if (t_node->getobject() == p_object) return t_node;
    t_node = NextNode(t_node);
  } while (t_node != m_nodes.head());
  return nullptr;
}

KyObject *KySelectionList::getfirst() {
  m_last_asked = m_nodes.head();
  return !m_nodes.empty() ? m_nodes.head()->getobject() : nullptr;
}



bool KySelectionList::isselected(KyObject *p_object) const { return find(p_object) != nullptr; }

void KySelectionList::destroynodes() {
  m_last_asked = nullptr;
  m_nodes.clear();
}

void KySelectionList::add(KyObject *p_object, bool p_send) {
  if (p_object == nullptr) return;
  // The head stands for the whole ring here. Clearing also drops the undo records. A stack or card
  // that is already selected is cleared and then added afresh, so unlike a control selected twice
  // it sends its message again.
  if (!m_nodes.empty()) {
    KyObject *t_first = m_nodes.head()->getobject();
    if (t_first->getstack() != p_object->getstack() || IsStackOrCard(t_first)) clear(false);
  }
  // One node an object: selecting it again changes nothing.
  if (find(p_object) != nullptr) return;
  std::unique_ptr<KySelectionNode> t_node = KyMakeOwned<KySelectionNode>(p_object);
  if (t_node == nullptr) return;
  m_nodes.append(std::move(t_node));
  if (p_send) SendChanged(p_object);
}

void KySelectionList::remove(KyObject *p_object, bool p_send) {
  KySelectionNode *t_node = find(p_object);
  if (t_node == nullptr) return;
  // The remembered node is about to be destroyed, so the pointer to it is dropped first.
  if (m_last_asked == t_node) m_last_asked = nullptr;
  // Deselected only after the message, as the node goes.
  std::unique_ptr<KySelectionNode> t_taken = m_nodes.take(t_node);
  if (p_send) SendChanged(p_object);
}

void KySelectionList::clear(bool p_send) {
  // Leaving here while frozen keeps the undo list as well as the nodes.
  if (m_frozen) return;
  // In a ring the node before the head is the last one. Its object is read before the nodes go,
  // and it can still get the message afterwards because nodes don't own objects.
  KyObject *t_last = !m_nodes.empty() ? static_cast<KySelectionNode *>(m_nodes.head()->previous())->getobject() : nullptr;
  destroynodes();
  UndoClear();
  if (p_send) SendChanged(t_last);
}

void KySelectionList::clearall() {
  if (m_frozen) return;
  destroynodes();
  UndoClear();
}

// While frozen, the object joins what is already selected instead of replacing it.
void KySelectionList::selectonly(KyObject *p_object) {
  if (!m_frozen) {
    destroynodes();
    UndoClear();
  }
  add(p_object, true);
}

// The head matters beyond order: getfirst answers it, and moveto snaps it to the grid and moves
// the rest by the same distance.
void KySelectionList::makefirst(KyObject *p_object) {
  KySelectionNode *t_node = find(p_object);
  if (t_node != nullptr) m_nodes.totop(t_node);
}

void KySelectionList::sort() {
  if (m_nodes.empty() || m_nodes.head()->isalone()) return;
  // Layers are measured on this one card. An object that isn't on it counts as layer 0 and sorts
  // to the bottom.
  KyCard *t_card = OwningCard(m_nodes.head()->getobject());
  // An insertion sort into a new ring; equal layers keep their order.
  KyRing<KySelectionNode> t_sorted;
  // Each node goes before the first one with a higher layer, or at the end. Layers 4, 1, 3 build
  // up as 4, then 1 4, then 1 3 4.
  while (!m_nodes.empty()) {
    std::unique_ptr<KySelectionNode> t_node = m_nodes.take(m_nodes.head());
    uint32_t t_layer = LayerOn(t_card, t_node->getobject());
    KySelectionNode *t_above = nullptr;
    for (KySelectionNode *t_at : t_sorted) {
      if (LayerOn(t_card, t_at->getobject()) > t_layer) {
        t_above = t_at;
        break;
      }
    }
    if (t_above == nullptr)
      t_sorted.append(std::move(t_node));
    else
      t_sorted.insertbefore(t_above, std::move(t_node));
  }
  // The nodes themselves were moved from ring to ring, so no object was deselected and selected
  // again on the way.
  m_nodes = std::move(t_sorted);
}

// ---------------------------------------------------------------------------
// Moving

void KySelectionList::startmove(int16_t p_x, int16_t p_y, bool p_duplicate) {
  if (m_nodes.empty()) return;
  // Start and current begin equal, which is how endmove recognises a drag that went nowhere.
  m_start_x = m_current_x = p_x;
  m_start_y = m_current_y = p_y;
  m_duplicate = p_duplicate;
}

void KySelectionList::moveby(int32_t p_dx, int32_t p_dy) {
  if (m_nodes.empty() || (p_dx == 0 && p_dy == 0)) return;
  KySelectionNode *t_node = m_nodes.head();
  do {
    KyObject *t_object = t_node->getobject();
    if (IsControl(t_object)) {
      KyControl *t_control = static_cast<KyControl *>(t_object);
      // A control locked in place stays put while the others move, so the distances within a mixed
      // selection can change.
      if (t_control->islocationunlocked()) {
        t_control->setrectandinvalidate(KyRectangleOffset(t_control->getrect(), p_dx, p_dy), true);
        t_control->resizeparent();
      }
    }
    t_node = NextNode(t_node);
  } while (t_node != m_nodes.head());
}

void KySelectionList::moveto(int16_t p_x, int16_t p_y) {
  if (m_nodes.empty()) return;
  // The offset is taken from the position the selection has reached, not from the last pointer
  // position. Suppose snapping rounds to the nearest multiple of 8, with the first object at 16
  // and the drag starting at 0. A pointer at 3 gives 19, which snaps back to 16, so nothing moves
  // and the current position stays 0. At 5 it gives 21, which snaps to 24, so everything moves by
  // 8 and the current position becomes 8.
  const int32_t t_dx = int32_t{p_x} - m_current_x;
  const int32_t t_dy = int32_t{p_y} - m_current_y;
  // The first object lands on the grid and the rest move as far as it does.
  KyRectangle t_first = m_nodes.head()->getobject()->getrect();
  int16_t t_x = static_cast<int16_t>(t_first.x + t_dx);
  int16_t t_y = static_cast<int16_t>(t_first.y + t_dy);
  KyGridSnap(t_x);
  KyGridSnap(t_y);
  const int32_t t_snapped_dx = int32_t{t_x} - t_first.x;
  const int32_t t_snapped_dy = int32_t{t_y} - t_first.y;
  if (t_snapped_dx == 0 && t_snapped_dy == 0) return;

  if (m_duplicate) {
    // Reached only after a move that survived snapping, so a click without a drag makes no copy.
    // The flag is dropped at once so that later moves of the same drag make no more copies.
    m_duplicate = false;
    KyObject *t_original = m_nodes.head()->getobject();
    KyObject *t_copy = duplicate(t_original);
    if (IsControl(t_copy)) {
      KyControl *t_control = static_cast<KyControl *>(t_copy);
      // A copy of a locked control would be locked too, and moveby would then skip it.
      t_control->setflag(false, kKyObjectFlagLockLocation);
      t_control->mousefocuschild(t_control);
      // The pressed and moving bits pass from the original to its copy along with the mouse focus,
      // so the rest of the drag acts on the copy and the original stays where it was.
      const uint32_t t_bits = t_original->getstate() & (kKyControlStatePressed | kKyControlStateMoving);
      t_control->setstate(true, t_bits);
      t_original->setstate(false, t_bits);
      // Duplicating sorts the selection, so the copy of the object being snapped may no longer be
      // the head. It is put back there because the next moveto measures from the head.
      if (t_copy != m_nodes.head()->getobject()) makefirst(t_copy);
    }
  }
  moveby(t_snapped_dx, t_snapped_dy);
  // Advances by the snapped distance, not the pointer's, so the remainder counts towards the next
  // move.
  m_current_x = static_cast<int16_t>(m_current_x + t_snapped_dx);
  m_current_y = static_cast<int16_t>(m_current_y + t_snapped_dy);
}

bool KySelectionList::endmove() {
  m_duplicate = false;
  if (m_current_x == m_start_x && m_current_y == m_start_y) return false;
  UndoClear();
  // The whole drag becomes one offset for each object, however many moves it took: from 10 to 26
  // is recorded as 16. Setting the start to the current position makes a second call answer false.
  const int16_t t_dx = static_cast<int16_t>(m_current_x - m_start_x);
  const int16_t t_dy = static_cast<int16_t>(m_current_y - m_start_y);
  m_start_x = m_current_x;
  m_start_y = m_current_y;
  if (m_nodes.empty()) return true;
  KySelectionNode *t_node = m_nodes.head();
  do {
    UndoAdd(t_node->getobject(), KyUndoRecordMove(t_dx, t_dy));
    t_node = NextNode(t_node);
  } while (t_node != m_nodes.head());
  return true;
}

// ---------------------------------------------------------------------------
// Duplicating, deleting, grouping

KyObject *KySelectionList::duplicate(KyObject *p_object) {
  // Sorting first means the copies are made, and join the selection, from the lowest layer up.
  sort();
  const uint32_t t_count = count();
  if (t_count == 0) return nullptr;
  std::unique_ptr<KyObjectHandle *[]> t_handles(KyNewArray<KyObjectHandle *>(t_count));
  if (t_handles == nullptr) return nullptr;
  KySelectionNode *t_node = m_nodes.head();
  for (uint32_t i = 0; i < t_count; i++) {
    // Handles are kept instead of plain pointers because an object may be gone by the time its
    // turn comes; get() then gives null and the object is skipped. The owned array frees only
    // itself, so each handle is released in the loop below.
    t_handles[i] = t_node->getobject()->gethandle();
    t_node = NextNode(t_node);
  }
  clear(false);

  KyObject *t_result = nullptr;
  for (uint32_t i = 0; i < t_count; i++) {
    KyObject *t_object = t_handles[i] != nullptr ? t_handles[i]->get() : nullptr;
    KyObjectHandleRelease(t_handles[i]);
    if (!IsControl(t_object)) continue;
    KyControl *t_clone = static_cast<KyControl *>(t_object)->clone(true, kKyPlacementAsIs, false);
    if (t_clone == nullptr) continue;
    t_object->deselect();
    // Added without a message; one message goes out after the loop, to the copy of the object
    // asked about.
    add(t_clone, false);
    if (t_object == p_object) t_result = t_clone;
  }
  SendChanged(t_result);
  return t_result;
}

bool KySelectionList::deleteobjects() {
  UndoClear();
  if (m_nodes.empty()) return false;
  KyStack *t_stack = m_nodes.head()->getobject()->getstack();
  // The stack is held by handle across the deletions, and is checked for existence before the
  // message is sent to it.
  KyObjectHandle *t_stack_handle = t_stack != nullptr ? t_stack->gethandle() : nullptr;
  // Undo puts them back lowest first, each at the layer it had before any
  // of them went: so the layers are all taken first, in layer order.
  sort();
  const uint32_t t_count = count();
  uint32_t *t_layers = nullptr;
  // If there is no memory for the array the deletion still goes on, with each layer read at its
  // own turn. Objects at layers 2 and 4 are then recorded as 2 and 3, because the first has
  // already gone when the second is counted.
  if (!KyMemoryNewArray(t_count, t_layers)) t_layers = nullptr;
  KyOwnedBlock<uint32_t> t_owned_layers(t_layers);
  if (t_layers != nullptr) {
    KySelectionNode *t_node = m_nodes.head();
    for (uint32_t i = 0; i < t_count; i++, t_node = NextNode(t_node))
      t_layers[i] = IsControl(t_node->getobject()) ? LayerOn(OwningCard(t_node->getobject()), t_node->getobject()) : 0;
  }
  // Each node leaves the ring whether or not its object can be deleted, and the index advances
  // with it to stay in step with the sorted layers. An object that refuses deletion is deselected
  // by its node's destructor.
  for (uint32_t i = 0; !m_nodes.empty(); i++) {
    std::unique_ptr<KySelectionNode> t_node = m_nodes.take(m_nodes.head());
    KyObject *t_object = t_node->getobject();
    if (IsControl(t_object)) {
      const uint32_t t_layer = t_layers != nullptr ? t_layers[i] : LayerOn(OwningCard(t_object), t_object);
      if (t_object->deleteobject()) {
        // Kept alive by its undo record alone, until undo brings it back.
        t_node->forget();
        // The forgotten node no longer does this when it is destroyed, so the object is deselected
        // by hand.
        t_object->deselect();
        UndoAdd(t_object, KyUndoRecordDelete(static_cast<uint16_t>(t_layer)));
      }
    }
  }
  m_last_asked = nullptr;
  if (t_stack_handle != nullptr && t_stack_handle->exists()) SendChanged(t_stack_handle->get());
  KyObjectHandleRelease(t_stack_handle);
  return true;
}

KyExecStatus KySelectionList::group(uint16_t p_line, uint16_t p_column) {
  if (Kyresult != nullptr) Kyresult->clear();
  if (m_nodes.empty() || !IsControl(m_nodes.head()->getobject())) return kKyExecStatusNormal;
  KyObject *t_parent = KyControlHolder(m_nodes.head()->getobject());
  KySelectionNode *t_node = m_nodes.head();
  // The whole selection is checked before anything is changed, so an error leaves both the objects
  // and the selection as they were.
  do {
    KyObject *t_object = t_node->getobject();
    if (!IsControl(t_object) || KyControlHolder(t_object) != t_parent) {
      KyExecErrorAdd(kKyErrorSelectionParents, p_line, p_column);
      return kKyExecStatusError;
    }
    if (t_object->gettype() == kKyObjectTypeGroup && t_object->getflag(kKyGroupFlagShared)) {
      KyExecErrorAdd(kKyErrorSelectionSharedGroup, p_line, p_column);
      return kKyExecStatusError;
    }
    t_node = NextNode(t_node);
  } while (t_node != m_nodes.head());
  // The loop also passes when no object has a holder at all; there is then nothing to group in,
  // and the command ends without an error.
  if (t_parent == nullptr || Kytemplategroup == nullptr) return kKyExecStatusNormal;

  // On a card, the group the last ungroup emptied comes back first.
  KyGroup *t_group = t_parent->gettype() == kKyObjectTypeCard ? KyUngroupedGroupsTake(t_parent->getstack()) : nullptr;
  if (t_group == nullptr) t_group = KyNew<KyGroup>(*Kytemplategroup, false);
  if (t_group == nullptr) {
    KyExecErrorAdd(kKyErrorSelectionParents, p_line, p_column);
    return kKyExecStatusError;
  }

  // Sorting makes the children go into the group from the lowest layer up, so they keep their
  // stacking order.
  sort();
  KyRing<KyControl> t_children;
  while (!m_nodes.empty()) {
    KyControl *t_control = static_cast<KyControl *>(m_nodes.head()->getobject());
    // The control's pointer is read before its node goes. Destroying the node deselects the
    // control, which is then unlinked from its old parent before the new ring takes ownership, so
    // it never has two holders.
    m_nodes.destroy(m_nodes.head());
    TakeOffParent(t_control);
    t_children.append(std::unique_ptr<KyControl>(t_control));
  }
  m_last_asked = nullptr;
  UndoClear();

  if (t_parent->gettype() == kKyObjectTypeCard) {
    KyCard *t_card = static_cast<KyCard *>(t_parent);
    t_group->setparent(t_card);
    t_group->makegroup(std::move(t_children), t_card);
  } else {
    // Inside a group the new group is its top child.
    KyGroup *t_outer = static_cast<KyGroup *>(t_parent);
    KyStack *t_stack = t_outer->getstack();
    t_group->setparent(t_outer);
    if (t_stack != nullptr) t_group->setidfield(t_stack->newid());
    t_group->setchildren(std::move(t_children));
    t_group->computeminrect(false);
    t_outer->appendcontrol(t_group);
    // The new group follows the state of the group around it and is opened only when that one is
    // open.
    if (t_outer->isopen()) t_group->open();
    t_group->invalidateall();
  }
  add(t_group, true);
  return kKyExecStatusNormal;
}

bool KySelectionList::cutorcopy(bool p_delete) {
  if (m_nodes.empty()) return false;
  KyObjectPickleState *t_pickle = KyObjectPickleBegin(true);
  if (t_pickle == nullptr) return false;
  bool t_wrote = false;
  KySelectionNode *t_node = m_nodes.head();
  do {
    KyObject *t_object = t_node->getobject();
    KyStack *t_stack = t_object->getstack();
    // An object of a stack that can't be edited is left out and noted in the result, while the
    // others are still written. The command gives up only when none could be written.
    if (t_stack != nullptr && t_stack->iseditable()) {
      KyObject *t_card = t_stack->getcurrentcard();
      KyObjectPickleWrite(t_pickle, t_object, t_card != nullptr ? t_card->getid() : 0);
      t_wrote = true;
    } else {
      SetResult("can't cut object (stack is password protected)");
    }
    t_node = NextNode(t_node);
  } while (t_node != m_nodes.head());
  // Ended even when nothing was written, since this is what finishes the pickle begun above; the
  // data it gives back is released on both paths.
  KySharedData *t_data = KyObjectPickleEnd(t_pickle);
  if (!t_wrote) {
    KySharedDataRelease(t_data);
    return false;
  }
  // A lone image's picture is added by the copy command around this.
  bool t_stored = false;
  if (t_data != nullptr && Kyclipboarddata != nullptr) {
    Kyclipboarddata->open();
    t_stored = Kyclipboarddata->store(kKyTransferTypeObjects, t_data);
    // close() stands first so that it runs even when storing failed; the other way round, the
    // short circuit would leave the clipboard open.
    t_stored = Kyclipboarddata->close() && t_stored;
  }
  KySharedDataRelease(t_data);
  // Checked before the deleting part, so a cut that didn't reach the clipboard removes no objects.
  // The answer is still true, and the failure shows only in the result.
  if (!t_stored) {
    SetResult("can't write to clipboard");
    return true;
  }
  if (!p_delete) return true;

  KyStack *t_first_stack = m_nodes.head()->getobject()->getstack();
  KyObjectHandle *t_stack_handle = t_first_stack != nullptr ? t_first_stack->gethandle() : nullptr;
  while (!m_nodes.empty()) {
    std::unique_ptr<KySelectionNode> t_taken = m_nodes.take(m_nodes.head());
    KyObject *t_object = t_taken->getobject();
    KyStack *t_stack = t_object->getstack();
    // The same editing test as above, so an object that was left out of the clipboard isn't
    // deleted. It does lose its selection, since its node has been taken from the ring.
    if (t_stack != nullptr && t_stack->iseditable() && t_object->deleteobject()) {
      t_taken->forget();
      t_object->deselect();
      // Unlike deleteobjects, a cut leaves no undo record to keep the object, so its deletion is
      // scheduled here.
      t_object->scheduledelete();
    }
  }
  m_last_asked = nullptr;
  if (t_stack_handle != nullptr && t_stack_handle->exists()) SendChanged(t_stack_handle->get());
  KyObjectHandleRelease(t_stack_handle);
  return true;
}

void KySelectionList::redraw() {
  if (m_nodes.empty()) return;
  KySelectionNode *t_node = m_nodes.head();
  do {
    KyObject *t_object = t_node->getobject();
    if (IsControl(t_object)) {
      // A control redraws just itself; for a selected card or stack the whole stack is marked
      // dirty.
      static_cast<KyControl *>(t_object)->invalidateall();
    } else {
      KyStack *t_stack = t_object->getstack();
      if (t_stack != nullptr) t_stack->dirtyall();
    }
    t_node = NextNode(t_node);
  } while (t_node != m_nodes.head());
}

bool KySelectionList::getnames(KyEvalContext &r_value) {
  r_value.clear();
  if (m_nodes.empty()) return true;
  bool t_first = true;
  KySelectionNode *t_node = m_nodes.head();
  do {
    KyEvalContext t_id;
    if (t_node->getobject()->getprop(0, kKyPropertyLongId, t_id, false) != kKyExecStatusNormal) return false;
    // The line break goes before each id but the first, so there is none after the last. A failure
    // part way returns false with the ids gathered so far still in the value.
    if (!t_first && !r_value.appendchars("\n", 1)) return false;
    if (!r_value.appendslice(t_id.gettextorempty())) return false;
    t_first = false;
    t_node = NextNode(t_node);
  } while (t_node != m_nodes.head());
  return true;
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void KySelectionListsReset() {
  // Must come first, because clearall does nothing while the selection is frozen.
  Kyselected->freeze(false);
  Kyselected->clearall();
  Kyundos->clear();
}

