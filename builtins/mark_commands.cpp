/*
 * Parses and runs mark and unmark, which share one class and differ only in m_mark, the value to
 * be written. parse reads the first word and hands the cards forms to parsecards; exec later tells
 * the forms apart by which members were filled. A set m_card means a single card and a set m_text
 * means a search, optionally limited to m_field. With neither, the default stack tests m_where on
 * its cards, where null stands for no condition.
 */
#include "builtins/mark_commands.h"

#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "objects/interface_state.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/keywords.h"

namespace {

// These values are compared with the which field of the mark keyword table, so the two must agree.
// 0 stays free because SkipMarkWord returns it for no match.
enum : uint32_t {
  kMarkAll = 1,
  kMarkBy = 2,
  kMarkCards = 3,
  kMarkFinding = 4,
  kMarkWhere = 5,
};

// The next token's row of the mark table, else 0 (given back).
uint32_t SkipMarkWord(KyScriptCursor &p_cursor) {
  const KyKeywordEntry *t_word = KyStatementSkipTableWord(p_cursor, kKyKeywordClassMark);
  return t_word != nullptr ? t_word->which : 0;
}

KyParseStatus Fail(uint16_t p_error, KyScriptCursor &p_cursor) {
  KyParseErrorAdd(p_error, p_cursor);
  return kKyParseStatusError;
}

}  // namespace

KyParseStatus KyMark::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (KyStatementAtLineEnd(p_cursor)) return Fail(kKyParseErrorMarkNothing, p_cursor);
  switch (SkipMarkWord(p_cursor)) {
    // A word outside the mark table is taken as the start of a card reference.
    case 0:
      return KyStatementParseObject(p_cursor, m_card, kKyParseErrorMarkBadCard) ? kKyParseStatusNormal
                                                                                : kKyParseStatusError;
    case kMarkAll:
      // Every card: no condition.
      return SkipMarkWord(p_cursor) == kMarkCards ? kKyParseStatusNormal : Fail(kKyParseErrorMarkNothing, p_cursor);
    case kMarkCards:
      return parsecards(p_cursor);
    default:
      return Fail(kKyParseErrorMarkNothing, p_cursor);
  }
}

KyParseStatus KyMark::parsecards(KyScriptCursor &p_cursor) {
  if (KyStatementAtLineEnd(p_cursor)) return Fail(kKyParseErrorMarkNoCardsForm, p_cursor);
  switch (SkipMarkWord(p_cursor)) {
    case kMarkWhere:
      return KyStatementParseExpression(p_cursor, m_where, kKyParseErrorMarkBadWhere) ? kKyParseStatusNormal
                                                                                      : kKyParseStatusError;
    case kMarkBy:
      break;
    default:
      return Fail(kKyParseErrorMarkBadCardsForm, p_cursor);
  }
  if (SkipMarkWord(p_cursor) != kMarkFinding) return Fail(kKyParseErrorMarkNoFinding, p_cursor);
  if (KyStatementAtLineEnd(p_cursor)) return Fail(kKyParseErrorMarkNoText, p_cursor);
  // Without a mode word m_mode keeps its default of 1.
  if (const KyKeywordEntry *t_mode = KyStatementSkipTableWord(p_cursor, kKyKeywordClassFind)) m_mode = t_mode->which;
  if (!KyStatementParseExpression(p_cursor, m_text, kKyParseErrorMarkBadText)) return kKyParseStatusError;
  // Three outcomes: an error ends the parse, a found "in" demands a field, and otherwise m_field
  // stays null.
  KyParseStatus t_in = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeIn, 0);
  if (t_in == kKyParseStatusError) return t_in;
  if (t_in == kKyParseStatusNormal && !KyStatementParseObject(p_cursor, m_field, kKyParseErrorMarkBadField))
    return kKyParseStatusError;
  return kKyParseStatusNormal;
}

KyExecStatus KyMark::exec(KyEvalContext &x_context) {
  if (m_card != nullptr) {
    KyObject *t_object = nullptr;
    uint32_t t_part = 0;
    if (!KyStatementResolveObject(m_card.get(), x_context, m_line, m_column, kKyErrorMarkNotACard, t_object, t_part))
      return kKyExecStatusError;
    // A reference can resolve to an object of another type, so success above does not yet prove it
    // is a card.
    if (t_object->gettype() != kKyObjectTypeCard) {
      KyExecErrorAdd(kKyErrorMarkNotACard, m_line, m_column);
      return kKyExecStatusError;
    }
    // The status of setting the property becomes the status of the statement.
    return t_object->setstringprop(kKyPropertyMark, KyStringSliceFromCString(m_mark ? "true" : "false"));
  }
  if (m_text == nullptr) {
    if (Kydefaultstack != nullptr) Kydefaultstack->markwhere(x_context, m_where.get(), m_mark);
    return kKyExecStatusNormal;
  }
  if (!m_text->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorMarkBadText, m_line, m_column);
    return kKyExecStatusError;
  }
  // Tested only after the text is evaluated, so a bad text is an error even without a default
  // stack.
  if (Kydefaultstack == nullptr) return kKyExecStatusNormal;
  // The text outlives the searches, which evaluate field expressions.
  KyEvalContext t_pattern;
  if (!t_pattern.copychars(x_context.gettextorempty().chars, x_context.gettextorempty().length))
    return kKyExecStatusError;
  Kydefaultstack->markbyfinding(m_mode, t_pattern.gettextorempty(), m_field.get(), m_mark,
                                x_context.getcasesensitive());
  return kKyExecStatusNormal;
}

void KyMarkRegisterStatements() {
  // Both codes make a KyMark; the constructor compares the code with kKyStatementMark to set
  // m_mark.
  KyRegisterStatement(kKyStatementMark, KyStatementMakeWithCode<KyMark>);
  KyRegisterStatement(kKyStatementUnmark, KyStatementMakeWithCode<KyMark>);
}
