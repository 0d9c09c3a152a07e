// relayer: moves a control to another layer, within its owner or into
// another group or card of the same card.
#include "builtins/object_edit.h"

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/group.h"
#include "objects/object_pointer.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/keywords.h"

namespace {

// The card itself, or the card a control lies on through its groups.
KyObject *OwningCard(KyObject *p_object) {
  if (p_object->gettype() == kKyObjectTypeCard) return p_object;
  KyObject *t_object = p_object->getparent();
  while (t_object != nullptr && t_object->gettype() == kKyObjectTypeGroup) t_object = t_object->getparent();
  // The walk must end at a card. For a group held directly by the stack it ends at the stack, and
  // the result is null.
  return t_object != nullptr && t_object->gettype() == kKyObjectTypeCard ? t_object : nullptr;
}

// The bottom object of a card or group; null when it holds none.
KyControl *FirstOf(KyObject *p_owner) {
  if (p_owner->gettype() == kKyObjectTypeGroup) return static_cast<KyGroup *>(p_owner)->peekchildren();
  // A card lists its controls through references, while a group links its children directly, so
  // the two kinds of owner need separate paths here and in NextOf.
  KyObjectPointer *t_refs = static_cast<KyCard *>(p_owner)->getobjects();
  return t_refs != nullptr ? t_refs->getref() : nullptr;
}

// The object above p_object in its owner; null when it is on top.
KyControl *NextOf(KyObject *p_owner, KyControl *p_object) {
  if (p_owner->gettype() == kKyObjectTypeGroup) {
    // The children form a ring, so the one after the top is the bottom one again. Meeting the head
    // therefore means that nothing lies above.
    KyControl *t_next = static_cast<KyControl *>(p_object->next());
    return t_next != static_cast<KyGroup *>(p_owner)->peekchildren() ? t_next : nullptr;
  }
  KyCard *t_card = static_cast<KyCard *>(p_owner);
  KyObjectPointer *t_ref = t_card->findref(p_object);
  // The control has no reference on this card, so it has no neighbour here.
  if (t_ref == nullptr) return nullptr;
  KyObjectPointer *t_next = static_cast<KyObjectPointer *>(t_ref->next());
  return t_next != t_card->getobjects() ? t_next->getref() : nullptr;
}

// Whether the group is the control or lies inside it.
bool InsideOf(KyObject *p_group, KyObject *p_control) {
  // Climbs from the group through its enclosing groups and stops at the first parent that is no
  // group.
  for (KyObject *t_object = p_group; t_object != nullptr && t_object->gettype() == kKyObjectTypeGroup;
       t_object = t_object->getparent())
    if (t_object == p_control) return true;
  return false;
}

}  // namespace

// Reads the control, then a relation ("to front of", "to back of", before or after), then a
// target: a layer expression, the owner, or an object. Only the relation may be absent; m_relation
// then keeps its earlier value.
KyParseStatus KyRelayer::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  std::unique_ptr<KyChunk> t_control = KyMakeOwned<KyChunk>(false);
  if (t_control == nullptr || t_control->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRelayerBadControl, p_cursor);
    return kKyParseStatusError;
  }
  m_control = std::move(t_control);

  KyCharClass t_kind;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0) == kKyParseStatusNormal) {
    if (p_cursor.nexttoken(t_kind) == kKyParseStatusNormal && KyObjectEditTokenIs(p_cursor, "front")) {
      m_relation = kToFront;
    } else if (KyObjectEditTokenIs(p_cursor, "back")) {
      m_relation = kToBack;
    } else {
      KyParseErrorAdd(kKyParseErrorRelayerBadRelation, p_cursor);
      return kKyParseStatusError;
    }
    // "Of" is required after front and back, so "to front" alone is an error.
    if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorRelayerBadTarget, p_cursor);
      return kKyParseStatusError;
    }
  } else if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionBefore) ==
             kKyParseStatusNormal) {
    m_relation = kBefore;
  } else if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAfter) ==
             kKyParseStatusNormal) {
    m_relation = kAfter;
  }

  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, kKyPropertyLayer) == kKyParseStatusNormal) {
    m_kind = kLayer;
    if (p_cursor.parseexpression(false, true, m_layer) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorRelayerBadTarget, p_cursor);
      return kKyParseStatusError;
    }
    return kKyParseStatusNormal;
  }
  // The owner needs no operand, since exec takes it from the control itself.
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeFunction, kKyFunctionOwner) == kKyParseStatusNormal) {
    m_kind = kOwner;
    return kKyParseStatusNormal;
  }
  m_kind = kObject;
  std::unique_ptr<KyChunk> t_target = KyMakeOwned<KyChunk>(false);
  if (t_target == nullptr || t_target->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRelayerBadTarget, p_cursor);
    return kKyParseStatusError;
  }
  m_target = std::move(t_target);
  return kKyParseStatusNormal;
}

KyExecStatus KyRelayer::fail(uint16_t p_code) {
  KyExecErrorAdd(p_code, m_line, m_column);
  return kKyExecStatusError;
}

// Works in three stages: it resolves the control and target, reduces every relation to an owner
// plus the control to go beneath, and then moves. The checks come before the move because neither
// branch at the end can be undone.
KyExecStatus KyRelayer::exec(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (m_control->getobject(x_context, t_object, t_part, true) == 0) return fail(kKyErrorRelayerBadControl);
  KyStack *t_stack = t_object->getstack();
  // t_part comes from resolving the control and is tried as a card id; the stack's current card is
  // used if that finds nothing.
  KyObject *t_card = t_stack != nullptr ? t_stack->getcardbyid(t_part) : nullptr;
  if (t_card == nullptr && t_stack != nullptr) t_card = t_stack->getcurrentcard();

  KyObject *t_target = nullptr;
  if (m_kind == kLayer) {
    if (!m_layer->eval(x_context)) return fail(kKyErrorRelayerBadLayer);
    double t_layer = 0;
    if (!x_context.getreal(t_layer, m_line, m_column, kKyErrorRelayerLayerNotNumber)) return kKyExecStatusError;
    // The range is tested on the double before the conversion, which keeps negative and huge
    // values out of the cast. A layer of 2.7 is cut to 2, and 0.5 is refused.
    if (t_card != nullptr && t_card->gettype() == kKyObjectTypeCard && t_layer >= 1 && t_layer <= 65535)
      t_target = static_cast<KyCard *>(t_card)->getcontrolbynumber(static_cast<uint32_t>(t_layer));
    if (t_target == nullptr) return fail(kKyErrorRelayerNoTarget);
  } else if (m_kind == kObject) {
    uint32_t t_target_part = t_part;
    if (m_target->getobject(x_context, t_target, t_target_part, true) == 0) return fail(kKyErrorRelayerNoTarget);
  } else {
    // For the owner form the target is the parent. With before or after, the parent must itself be
    // a control, so the control leaves its group and lands next to it.
    t_target = t_object->getparent();
  }

  if (!KyObjectEditIsControl(t_object)) return fail(kKyErrorRelayerNotControl);
  KyControl *t_control = static_cast<KyControl *>(t_object);
  // Front and back need a target that can hold controls; before and after need one that is a
  // control.
  if (m_relation == kToFront || m_relation == kToBack) {
    if (t_target == nullptr ||
        (t_target->gettype() != kKyObjectTypeCard && t_target->gettype() != kKyObjectTypeGroup))
      return fail(kKyErrorRelayerBadTargetType);
  } else if (t_target == nullptr || !KyObjectEditIsControl(t_target)) {
    return fail(kKyErrorRelayerTargetNotControl);
  }
  // OwningCard returns a card target as it is, so one comparison serves cards, groups and plain
  // controls.
  if (t_target->getstack() != t_stack || OwningCard(t_target) != t_card) return fail(kKyErrorRelayerOtherCard);

  KyObject *t_owner;
  KyControl *t_before;
  if (m_relation == kToFront || m_relation == kToBack) {
    t_owner = t_target;
    // t_before is the control that will lie directly above the moved one, and null means the top.
    // For an empty owner FirstOf gives null too, so back and front are then the same place.
    t_before = m_relation == kToBack ? FirstOf(t_owner) : nullptr;
  } else {
    t_owner = t_target->getparent();
    if (t_owner == nullptr) return fail(kKyErrorRelayerOtherCard);
    KyControl *t_other = static_cast<KyControl *>(t_target);
    // "After" becomes "before the next one up". With A, B, C from bottom to top, after B gives C,
    // and after C gives null, the top.
    t_before = m_relation == kAfter ? NextOf(t_owner, t_other) : t_other;
  }
  // A group put into itself or into one of its descendants would turn the chain of parents into a
  // loop.
  if (t_owner->gettype() == kKyObjectTypeGroup && InsideOf(t_owner, t_control))
    return fail(kKyErrorRelayerIntoItself);
  // The control cannot be its own neighbour. In A, B, C, moving B after A first yields B, so C is
  // taken and B keeps its place.
  if (t_before == t_control) t_before = NextOf(t_owner, t_control);

  // Within one owner only the order changes, so this path needs no handles and sends no leave or
  // focus messages.
  if (t_control->getparent() == t_owner) {
    t_owner->relayercontrol(t_control, t_before);
    t_control->resetlayerattrs();
    // The restacked control may now be over or under another at the pointer, so the card is told
    // of the mouse position again.
    if (Kymousestack == t_stack && KyRectangleContainsPoint(t_control->getrect(), Kymouseloc.x, Kymouseloc.y))
      t_card->mousemove(Kymouseloc.x, Kymouseloc.y);
    return kKyExecStatusNormal;
  }

  // Handlers run by the leave and focus messages may delete any of them.
  KyObjectHandle *t_control_handle = t_control->gethandle();
  KyObjectHandle *t_owner_handle = t_owner->gethandle();
  KyObjectHandle *t_before_handle = t_before != nullptr ? t_before->gethandle() : nullptr;
  KyCard *t_on = t_card->gettype() == kKyObjectTypeCard ? static_cast<KyCard *>(t_card) : nullptr;
  // Noted before focusout, so that focus is given back below only if something held it.
  const bool t_focused = t_on != nullptr && t_on->getfocused() != nullptr;
  if (t_on != nullptr && t_on->getpressed()) t_on->mouseleave();
  if (t_focused) t_on->focusout();
  bool t_moved = false;
  // The raw pointers are used only once their handles say the objects exist. t_before must also
  // still be in t_owner, since a handler may have moved it elsewhere; the order of the tests keeps
  // a deleted one from being read.
  if (t_control_handle != nullptr && t_control_handle->exists() && t_owner_handle != nullptr &&
      t_owner_handle->exists() &&
      (t_before == nullptr || (t_before_handle != nullptr && t_before_handle->exists() &&
                               t_before->getparent() == t_owner))) {
    // Read again here rather than kept from before, because a handler may have changed the
    // control's parent.
    KyObject *t_old_owner = t_control->getparent();
    if (t_old_owner != nullptr) t_old_owner->relayercontrolremove(t_control);
    t_owner->relayercontrolinsert(t_control, t_before);
    t_moved = true;
  }
  // Runs whether or not the move took place, so a failed move does not leave the card without
  // focus.
  if (t_focused) t_on->focusin();
  if (t_on != nullptr && Kymousestack == t_stack) t_on->mousemove(Kymouseloc.x, Kymouseloc.y);
  KyObjectHandleRelease(t_control_handle);
  KyObjectHandleRelease(t_owner_handle);
  KyObjectHandleRelease(t_before_handle);
  // The failure is reported only after focus is restored and the handles are released.
  return t_moved ? kKyExecStatusNormal : fail(kKyErrorRelayerMoveFailed);
}
