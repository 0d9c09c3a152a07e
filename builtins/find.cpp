/*
 * Parses and runs the find command. Parsing leaves a mode number, a text expression and an
 * optional field chunk in the statement; running evaluates the text and hands all three to the
 * default stack's findtext, which does the searching. An empty text, or no default stack, ends the
 * command before any search.
 */
#include "builtins/find.h"

#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/variable.h"
#include "objects/control.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "core/seam.h"
#include "objects/control_classes.h"

KyParseStatus KyFind::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (KyStatementAtLineEnd(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorFindNothing, p_cursor);
    return kKyParseStatusError;
  }
  // The mode word is optional: without one, m_mode keeps its initial 1 and the cursor goes
  // straight on to the text.
  if (const KyKeywordEntry *t_mode = KyStatementSkipTableWord(p_cursor, kKyKeywordClassFind)) m_mode = t_mode->which;
  if (!KyStatementParseExpression(p_cursor, m_text, kKyParseErrorFindBadText)) return kKyParseStatusError;
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeIn, 0);
  if (t_status == kKyParseStatusError) return t_status;
  // Only a skipped "in" makes a field compulsory. Without it m_field stays null, and exec passes
  // that null on to findtext.
  if (t_status == kKyParseStatusNormal && !KyStatementParseObject(p_cursor, m_field, kKyParseErrorFindBadField))
    return kKyParseStatusError;
  return kKyParseStatusNormal;
}

KyExecStatus KyFind::exec(KyEvalContext &x_context) {
  if (!m_text->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorFindBadText, m_line, m_column);
    return kKyExecStatusError;
  }
  const KyStringSlice t_text = x_context.gettextorempty();
  // Both cases count as not found and are no error. A field still holding found text is cleared
  // first, so no earlier match stays marked.
  if (t_text.length == 0 || Kydefaultstack == nullptr) {
    if (Kyfoundfield != nullptr) KySeam<KyFieldSearch>().clearfound(static_cast<KyControl *>(Kyfoundfield));
    KyResultSetText("not found");
    return kKyExecStatusNormal;
  }
  // The text outlives the searches, which evaluate field expressions.
  KyEvalContext t_pattern;
  if (!t_pattern.copychars(t_text.chars, t_text.length)) return kKyExecStatusError;
  Kydefaultstack->findtext(m_mode, t_pattern.gettextorempty(), m_field.get(), x_context.getcasesensitive());
  return kKyExecStatusNormal;
}

void KyFindRegisterStatement() { KyRegisterStatement(kKyStatementFind, KyStatementMake<KyFind>); }
