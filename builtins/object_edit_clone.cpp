// clone: a copy of a stack, a card, a group or a control.
#include "builtins/object_edit.h"

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/string_slice.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/keywords.h"

// The control base's duplicate placement is the clone offset.
static_assert(Kycloneoffset == Kyduplicateoffset, "clones move by the duplicate offset");

namespace {

// "Copy of " and the short name of the stack copied.
bool NameAsCopy(KyStack *p_copy, KyStack *p_source) {
  // Builds the name in two contexts, one for the short name and one for the full text: a source
  // called "Tools" gives "Copy of Tools". The precision in the format limits the text to the
  // slice's length. On false the copy keeps the name clonestack gave it.
  KyEvalContext t_name;
  if (!KyObjectGetNameProp(p_source, kKyPropertyShortName, t_name) || !t_name.ensurestring()) return false;
  KyEvalContext t_full;
  const KyStringSlice t_short = t_name.gettextorempty();
  if (!t_full.setformat("Copy of %.*s", static_cast<int>(t_short.length), t_short.chars)) return false;
  return p_copy->setprop(0, kKyPropertyName, t_full, false) == kKyExecStatusNormal;
}

// Leaves Kydefaultstack set to the copy; KyClone::exec puts the earlier default stack back on each
// of its returns. Null means no copy was made and the default stack is untouched.
KyStack *CloneStack(KyStack *p_source, bool p_named, bool p_visible) {
  KyStack *t_copy = p_source->clonestack();
  if (t_copy == nullptr) return nullptr;
  KyObjectEditAddMainStack(t_copy);
  // With an "as" clause exec sets the name later, so none is made up here. A failure to name the
  // copy does not stop the clone.
  if (!p_named) NameAsCopy(t_copy, p_source);
  Kydefaultstack = t_copy;
  // Cleared before openrect, so that the copy is already marked invisible when it opens.
  if (!p_visible) t_copy->setflag(false, kKyObjectFlagVisible);
  t_copy->ensurecard();
  t_copy->openrect(t_copy->getrect(), p_source->getwindowmode(), nullptr, 0, 0);
  return t_copy;
}

}  // namespace

KyParseStatus KyClone::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    const KyKeywordEntry *t_entry = nullptr;
    // The word "invisible" is found as a property keyword. Any other token is handed back with
    // backup, because it starts the object chunk.
    if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal &&
        t_entry->type == kKyTokenTypeProperty && t_entry->which == kKyPropertyInvisible)
      m_visible = false;
    else
      p_cursor.backup();
  }
  std::unique_ptr<KyChunk> t_object = KyMakeOwned<KyChunk>(false);
  if (t_object == nullptr || t_object->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCloneBadObject, p_cursor);
    return kKyParseStatusError;
  }
  m_object = std::move(t_object);
  // Without "as" the second test is not reached and m_name stays null, which exec reads as no name
  // given. After "as" a name that does not parse is an error.
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAs) == kKyParseStatusNormal &&
      p_cursor.parseexpression(false, true, m_name) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCloneBadName, p_cursor);
    return kKyParseStatusError;
  }
  return parseitvariable(p_cursor, m_it);
}

// Restores the default stack along with adding the error, because CloneStack may already have
// changed it.
KyExecStatus KyClone::fail(uint16_t p_code, KyStack *p_default) {
  Kydefaultstack = p_default;
  KyExecErrorAdd(p_code, m_line, m_column);
  return kKyExecStatusError;
}

KyExecStatus KyClone::exec(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (m_object->getobject(x_context, t_object, t_part, true) == 0)
    return fail(kKyErrorCloneBadObject, Kydefaultstack);
  // Saved before CloneStack can replace it; the later exits restore this value.
  KyStack *t_default = Kydefaultstack;
  const uint32_t t_type = t_object->gettype();
  KyStack *t_stack = t_object->getstack();

  KyObject *t_copy = nullptr;
  if (t_type == kKyObjectTypeStack) {
    t_copy = CloneStack(static_cast<KyStack *>(t_object), m_name != nullptr, m_visible);
  } else if (t_type == kKyObjectTypeCard) {
    // A locked stack matters here through the default stack. With an unlocked stack B as default,
    // a card of locked stack A can be cloned; it is refused when A is itself the default, or when
    // B is locked.
    if (t_stack == nullptr || (t_stack->cantmodify() && t_stack == t_default) ||
        (t_default != nullptr && t_default->cantmodify() && t_default != t_stack))
      return fail(kKyErrorCloneCantModify, t_default);
    t_stack->stopediting();
    t_copy = static_cast<KyCard *>(t_object)->clonecard(true, false);
  } else if (KyObjectEditIsControl(t_object)) {
    // A group that is being edited as the background cannot be copied. This comes before the lock
    // test, so such a group gives the no copy error in a locked stack too.
    if (t_type == kKyObjectTypeGroup && t_stack != nullptr && t_stack->geteditedbackground() == t_object)
      return fail(kKyErrorCloneNoCopy, t_default);
    if (t_stack == nullptr || t_stack->cantmodify()) return fail(kKyErrorCloneCantModify, t_default);
    // The last argument asks for an invisible copy, hence the negation.
    t_copy = static_cast<KyControl *>(t_object)->clone(true, kKyPlacementDuplicate, !m_visible);
  } else {
    // Clips are not copied: the rest applies to the clip itself.
    t_copy = t_object;
  }
  if (t_copy == nullptr) return fail(kKyErrorCloneNoCopy, t_default);

  // The copy exists by now, so a name that fails gives an error but does not take the copy away.
  if (m_name != nullptr) {
    if (!m_name->eval(x_context)) return fail(kKyErrorCloneBadName, t_default);
    if (t_copy->setprop(0, kKyPropertyName, x_context, false) != kKyExecStatusNormal)
      return fail(kKyErrorCloneBadName, t_default);
  }
  // Taken after the naming, so that "it" describes the object as it finally stands.
  KyObjectEditPutLongId(m_it.get(), t_copy);
  Kydefaultstack = t_default;
  return kKyExecStatusNormal;
}
