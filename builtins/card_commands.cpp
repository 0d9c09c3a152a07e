/*
 * Saves cards on the list Kypushedcards and takes them off again. Parsing settles which form was
 * written and keeps an optional chunk; execution resolves that chunk, so the same statement can
 * name a different card on each run. Push puts one card on the list, and pop takes one off and
 * either stores its long id in a container or makes it the current card of its stack. The two
 * commands share no state except that list.
 */
#include "builtins/card_commands.h"

#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/variable_value.h"
#include "objects/card_list.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/stack_open.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/factories.h"
#include "script/keywords.h"

KyParseStatus KyPush::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // This form is tried first, so "recent" is consumed before the object parser could see it. The
  // word "card" after it is optional.
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeRecent) == kKyParseStatusNormal) {
    m_recent = true;
    KyStatementSkipCardWord(p_cursor);
    return kKyParseStatusNormal;
  }
  if (KyStatementSkipCardWord(p_cursor)) {
    if (KyStatementAtLineEnd(p_cursor)) return kKyParseStatusNormal;
    // More follows the word, so it is given back: in "push card 3" the chunk parser has to see
    // "card 3", not just "3".
    p_cursor.backup();
  }
  std::unique_ptr<KyChunk> t_object = KyMakeOwned<KyChunk>(false);
  if (t_object == nullptr || t_object->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPushBadObject, p_cursor);
    return kKyParseStatusError;
  }
  // The member takes the chunk only after a full parse. A null m_object therefore means one of the
  // short forms, and exec relies on that.
  m_object = std::move(t_object);
  return kKyParseStatusNormal;
}

KyExecStatus KyPush::exec(KyEvalContext &x_context) {
  KyObject *t_card = nullptr;
  if (m_object != nullptr) {
    uint32_t t_part = 0;
    // An object that cannot be found and an object that is not a card are reported as separate
    // errors.
    if (m_object->getobject(x_context, t_card, t_part, true) == 0) {
      KyExecErrorAdd(kKyErrorPushNoObject, m_line, m_column);
      return kKyExecStatusError;
    }
    if (t_card->gettype() != kKyObjectTypeCard) {
      KyExecErrorAdd(kKyErrorPushNotCard, m_line, m_column);
      return kKyExecStatusError;
    }
  } else if (m_recent) {
    t_card = Kyrecentcards != nullptr ? Kyrecentcards->getrel(0) : nullptr;
  } else if (Kydefaultstack != nullptr) {
    // Plain "push" of the current card reads Kydefaultstack at run time, not at parse time.
    t_card = Kydefaultstack->getcurrentcard();
  }
  if (Kypushedcards != nullptr && !Kypushedcards->push(t_card)) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

KyParseStatus KyPop::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (!KyStatementSkipCardWord(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorPopNoCard, p_cursor);
    return kKyParseStatusError;
  }
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  // The end of the line after "pop card" is a complete statement; only a real scanning error is
  // passed on.
  if (t_status != kKyParseStatusNormal) return t_status == kKyParseStatusError ? t_status : kKyParseStatusNormal;
  const KyKeywordEntry *t_entry = nullptr;
  // t_entry is set only when the lookup succeeds, so the status has to be tested before the type.
  // A word that is no preposition is given back for whoever parses next.
  if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) != kKyParseStatusNormal ||
      t_entry->type != kKyTokenTypePreposition) {
    p_cursor.backup();
    return kKyParseStatusNormal;
  }
  if (t_entry->which != kKyPrepositionAfter && t_entry->which != kKyPrepositionBefore &&
      t_entry->which != kKyPrepositionInto) {
    KyParseErrorAdd(kKyParseErrorPopBadPreposition, p_cursor);
    return kKyParseStatusError;
  }
  m_preposition = t_entry->which;
  std::unique_ptr<KyChunk> t_destination = KyMakeOwned<KyChunk>(true);
  if (t_destination == nullptr || t_destination->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorPopBadDestination, p_cursor);
    return kKyParseStatusError;
  }
  m_destination = std::move(t_destination);
  return kKyParseStatusNormal;
}

KyExecStatus KyPop::exec(KyEvalContext &x_context) {
  // The card leaves the list before anything else is tried, so a store that fails further down
  // does not put it back.
  KyObject *t_card = Kypushedcards != nullptr ? Kypushedcards->pop() : nullptr;
  if (m_destination != nullptr) {
    // The long id goes through a context of its own, made with the same object and handler, so the
    // destination is resolved as this handler sees it while x_context stays untouched.
    KyEvalContext t_id(x_context.getobject(), x_context.gethandlerlist(), x_context.gethandler());
    // A name that cannot be read is treated like an empty list; both end in kKyErrorPopStore.
    if (t_card != nullptr && !KyObjectGetNameProp(t_card, kKyPropertyLongId, t_id)) t_card = nullptr;
    if (t_card == nullptr || !m_destination->set(t_id, m_preposition)) {
      KyExecErrorAdd(kKyErrorPopStore, m_line, m_column);
      return kKyExecStatusError;
    }
    return kKyExecStatusNormal;
  }
  // Nothing pushed and no main stack: there is nowhere to go.
  KyStack *t_stack = t_card != nullptr ? t_card->getstack() : nullptr;
  if (t_stack == nullptr) return kKyExecStatusError;
  Kydefaultstack = t_stack;
  // Going back is not a step to trace through.
  KyScopedRestore<bool> t_tracing(Kytracing, false);
  if (!t_stack->setcard(t_card, true, false)) return kKyExecStatusError;
  // An open stack is only brought forward; a closed one opens in the mode
  // its style gives.
  if (t_stack->isopen()) return kKyExecStatusNormal;
  return KyStackOpenWithoutWindow(t_stack, kKyStackModeCurrent) ? kKyExecStatusNormal : kKyExecStatusError;
}

void KyCardCommandsRegisterStatements() {
  KyRegisterStatement(kKyStatementPush, KyStatementMake<KyPush>);
  KyRegisterStatement(kKyStatementPop, KyStatementMake<KyPop>);
}
