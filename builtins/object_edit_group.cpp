// group, ungroup and place.
#include "builtins/object_edit.h"

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/group.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/cursor.h"
#include "script/keywords.h"

namespace {

// Run-time and parse code for three script statements that change which controls a group holds or
// which cards show it. For each statement, parse stores chunks in the statement object, and exec
// later resolves those chunks to live objects and changes the card. A run-time failure goes
// through Fail, which records the code with the statement's line and column and yields the error
// status, so a check can report and leave in one return. Group and place finish their checks
// before they detach or alter a control, so a refused statement leaves the card as it was.
KyExecStatus Fail(uint16_t p_code, const KyStatement &p_statement) {
  KyExecErrorAdd(p_code, p_statement.getline(), p_statement.getcolumn());
  return kKyExecStatusError;
}

// An object list tried quietly: without one the cursor is put back.
KyParseStatus ParseOptionalList(KyStatement &p_statement, KyScriptCursor &p_cursor, std::unique_ptr<KyChunk> &r_list) {
  // The copy is taken before the attempt, because a list that fails halfway may already have moved
  // the cursor.
  KyScriptCursor t_saved(p_cursor);
  std::unique_ptr<KyChunk> t_list;
  KyParseStatus t_status;
  {
    // Errors are silenced for this block only; leaving it restores the earlier setting, even when
    // that was already true.
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    t_status = p_statement.parseobjectlist(p_cursor, false, t_list);
  }
  // The caller gets a normal status either way. A missing list shows only in r_list staying null,
  // which exec tests.
  if (t_status == kKyParseStatusNormal && t_list != nullptr)
    r_list = std::move(t_list);
  else
    p_cursor.copyposition(t_saved);
  return kKyParseStatusNormal;
}

}  // namespace

// ---------------------------------------------------------------------------
// group

KyParseStatus KyGroupCmd::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return ParseOptionalList(*this, p_cursor, m_objects);
}

KyExecStatus KyGroupCmd::exec(KyEvalContext &x_context) {
  // Without a list the selection does the grouping and its status is passed on. With no selection
  // object either, the statement succeeds and does nothing.
  if (m_objects == nullptr) return Kyselected != nullptr ? Kyselected->group(m_line, m_column) : kKyExecStatusNormal;

  // Every object is checked before any moves.
  uint32_t t_count = 0;
  // The chunks form a linked list, so one pass counts them to size the array and a second pass
  // resolves them.
  for (KyChunk *t_chunk = m_objects.get(); t_chunk != nullptr; t_chunk = t_chunk->getnext()) t_count++;
  KyControl **t_controls = nullptr;
  if (!KyMemoryNewArray(t_count, t_controls)) return Fail(kKyErrorGroupBadObject, *this);
  // Takes charge of the pointer array, so the early returns below need no release of their own.
  // The controls themselves stay with the card.
  KyOwnedBlock<KyControl *> t_owned(t_controls);
  KyCard *t_card = nullptr;
  uint32_t i = 0;
  for (KyChunk *t_chunk = m_objects.get(); t_chunk != nullptr; t_chunk = t_chunk->getnext(), i++) {
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    if (t_chunk->getobject(x_context, t_object, t_part, true) == 0) return Fail(kKyErrorGroupBadObject, *this);
    // An object that is no control gets a null parent here, so it ends in the same not-on-card
    // error as a control held by another group.
    KyObject *t_parent = KyObjectEditIsControl(t_object) ? KyControlHolder(t_object) : nullptr;
    if (t_parent == nullptr || t_parent->gettype() != kKyObjectTypeCard)
      return Fail(kKyErrorGroupNotOnCard, *this);
    // Place sets this flag when it puts a group on a further card, so such a group may be on
    // several cards and cannot be moved into a group on one of them.
    if (t_object->gettype() == kKyObjectTypeGroup && t_object->getflag(kKyGroupFlagShared))
      return Fail(kKyErrorSelectionSharedGroup, *this);
    // The first object fixes the card and later ones must match it. With objects on cards A, A and
    // B, the third fails while all three are still in place.
    if (t_card != nullptr && t_parent != t_card) return Fail(kKyErrorSelectionParents, *this);
    t_card = static_cast<KyCard *>(t_parent);
    // Only the i entries filled so far are compared. For a list a, b, a the third entry matches
    // index 0. A repeat must not get through, since each entry becomes a unique_ptr below and one
    // control would have two owners.
    for (uint32_t j = 0; j < i; j++)
      if (t_controls[j] == t_object) return Fail(kKyErrorGroupBadObject, *this);
    t_controls[i] = static_cast<KyControl *>(t_object);
  }

  // t_card is set by now: m_objects is not null, so the loop ran at least once.
  KyStack *t_stack = t_card->getstack();
  // A group kept from an earlier ungroup is used first; a copy of the template is made only when
  // there is none.
  KyGroup *t_group = KyUngroupedGroupsTake(t_stack);
  if (t_group == nullptr && Kytemplategroup != nullptr) t_group = KyNew<KyGroup>(*Kytemplategroup, false);
  if (t_group == nullptr) return Fail(kKyErrorGroupBadObject, *this);

  KyRing<KyControl> t_children;
  for (i = 0; i < t_count; i++) {
    KyControl *t_control = t_controls[i];
    // The selection, the card and the stack let go of the control before the ring becomes its
    // owner. The children are appended in the order the statement lists them.
    if (Kyselected != nullptr) Kyselected->remove(t_control, false);
    t_card->removecontrol(t_control, true);
    if (t_stack != nullptr) t_stack->removecontrol(t_control);
    t_children.append(std::unique_ptr<KyControl>(t_control));
  }
  t_group->setparent(t_card);
  // The ring is moved in, which hands ownership of the controls to the group.
  t_group->makegroup(std::move(t_children), t_card);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// ungroup

KyParseStatus KyUngroup::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyScriptCursor t_saved(p_cursor);
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(false);
  // Starting from the error status sends a failed allocation down the same path as a failed parse:
  // the cursor is put back and m_object stays null.
  KyParseStatus t_status = kKyParseStatusError;
  if (t_chunk != nullptr) {
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    t_status = t_chunk->parse(p_cursor, false);
  }
  if (t_status == kKyParseStatusNormal)
    m_object = std::move(t_chunk);
  else
    p_cursor.copyposition(t_saved);
  // The object is optional, so even a failed attempt is a normal parse.
  return kKyParseStatusNormal;
}

KyExecStatus KyUngroup::exec(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  if (m_object != nullptr) {
    uint32_t t_part = 0;
    if (m_object->getobject(x_context, t_object, t_part, true) == 0) return Fail(kKyErrorUngroupBadObject, *this);
  } else if (Kyselected != nullptr) {
    // With no object named, the first selected one is used. An empty result falls through to the
    // not-a-group error below.
    t_object = Kyselected->getfirst();
  }
  if (t_object == nullptr || t_object->gettype() != kKyObjectTypeGroup) return Fail(kKyErrorUngroupNotGroup, *this);
  KyStack *t_stack = t_object->getstack();
  if (t_stack != nullptr) t_stack->ungroup(static_cast<KyGroup *>(t_object));
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// place

KyParseStatus KyPlace::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  std::unique_ptr<KyChunk> t_group = KyMakeOwned<KyChunk>(false);
  // Unlike in ungroup, the chunk is required here, so its failure is recorded and ends the parse.
  if (t_group == nullptr || t_group->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPlaceBadGroup, p_cursor);
    return kKyParseStatusError;
  }
  m_group = std::move(t_group);
  // Any number of prepositions: "onto", "into", "to" and the like.
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return t_status;
    // A status that is neither normal nor an error just ends the loop; parsing the card below then
    // decides whether the statement is complete.
    if (t_status != kKyParseStatusNormal) break;
    const KyKeywordEntry *t_entry = nullptr;
    // The lookup is tested first, since t_entry is only filled when it succeeds. A token that is
    // no preposition is given back because the card's chunk may begin with it.
    if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) != kKyParseStatusNormal ||
        (t_entry->type != kKyTokenTypePreposition && t_entry->type != kKyTokenTypeTo &&
         t_entry->type != kKyTokenTypeIn && t_entry->type != kKyTokenTypeOf)) {
      p_cursor.backup();
      break;
    }
  }
  std::unique_ptr<KyChunk> t_card = KyMakeOwned<KyChunk>(false);
  if (t_card == nullptr || t_card->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPlaceBadCard, p_cursor);
    return kKyParseStatusError;
  }
  m_card = std::move(t_card);
  return kKyParseStatusNormal;
}

KyExecStatus KyPlace::exec(KyEvalContext &x_context) {
  KyObject *t_group = nullptr;
  uint32_t t_part = 0;
  if (m_group->getobject(x_context, t_group, t_part, true) == 0) return Fail(kKyErrorPlaceBadGroup, *this);
  KyObject *t_parent = t_group->getparent();
  // The group must be held directly by a card or by the stack; one nested in another group is
  // refused.
  if (t_group->gettype() != kKyObjectTypeGroup || t_parent == nullptr ||
      (t_parent->gettype() != kKyObjectTypeCard && t_parent->gettype() != kKyObjectTypeStack))
    return Fail(kKyErrorPlaceNotGroup, *this);
  KyObject *t_card = nullptr;
  t_part = 0;
  if (m_card->getobject(x_context, t_card, t_part, true) == 0) return Fail(kKyErrorPlaceBadCard, *this);
  if (t_card->gettype() != kKyObjectTypeCard) return Fail(kKyErrorPlaceNotCard, *this);
  KyCard *t_target = static_cast<KyCard *>(t_card);
  // Both must belong to the same stack, and the card is searched by id so that it does not get the
  // same group twice.
  if (t_target->getstack() != t_group->getstack() || t_target->hasobject(t_group->getid()))
    return Fail(kKyErrorPlaceAlreadyShown, *this);
  // Tested before the shared flag is set on the next line, so the not-background flag is cleared
  // only the first time a group becomes shared.
  if (!t_group->getflag(kKyGroupFlagShared)) t_group->setflag(false, kKyGroupFlagNotBackground);
  t_group->setflag(true, kKyGroupFlagShared);
  t_target->newcontrol(static_cast<KyControl *>(t_group));
  return kKyExecStatusNormal;
}
