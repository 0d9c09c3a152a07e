/*
 * Picks the current tool, either from a literal tool word fixed at parse time or from an
 * expression evaluated on each run. Exactly one of the two is set by a successful parse: m_tool
 * for a word, m_expression otherwise. Both routes end in KyToolSet.
 */
#include "builtins/choose.h"

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "objects/tools.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/global_settings.h"
#include "script/keywords.h"

namespace {

// The next token's tool-table row, consumed; null (given back) otherwise.
const KyKeywordEntry *SkipToolWord(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return nullptr;
  const KyKeywordEntry *t_entry = nullptr;
  if (t_kind == kKyCharClassIdentifier && p_cursor.lookup(kKyKeywordClassTool, t_entry) == kKyParseStatusNormal &&
      t_entry->type == kKyTokenTypeTool)
    return t_entry;
  // The token was read only to look at it; giving it back lets the caller parse it as an
  // expression.
  p_cursor.backup();
  return nullptr;
}

}  // namespace

KyParseStatus KyChoose::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0) == kKyParseStatusError) return kKyParseStatusError;
  KyCharClass t_kind;
  // This only checks that something follows, so an empty command gets its own error; the token is
  // given back at once.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorChooseNoTool, p_cursor);
    return kKyParseStatusError;
  }
  p_cursor.backup();
  const KyKeywordEntry *t_word = SkipToolWord(p_cursor);
  if (t_word != nullptr) {
    // Only the first word decides the tool code.
    m_tool = t_word->which;
    // "spray can", "round rect": the following tool words belong to it.
    while (SkipToolWord(p_cursor) != nullptr) {
    }
  } else if (p_cursor.parseexpression(true, false, m_expression) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorChooseBadTool, p_cursor);
    return kKyParseStatusError;
  }
  // The closing word is optional, so the status is ignored.
  p_cursor.skiptoken(kKyKeywordClassTool, kKyTokenTypeEnd, 0);
  return kKyParseStatusNormal;
}

KyExecStatus KyChoose::exec(KyEvalContext &x_context) {
  if (m_expression != nullptr) {
    if (!m_expression->eval(x_context)) {
      KyExecErrorAdd(kKyErrorChooseBadTool, m_line, m_column);
      return kKyExecStatusError;
    }
    // A tool number names the tool directly.
    KyStringSlice t_text = x_context.gettextorempty();
    // The first character is tested so that names never reach the number conversion. "3" selects
    // tool 3 if that is below kKyToolCount, while "0" or "brush" falls through to the last line,
    // where m_tool is still 0 and the value travels in x_context.
    if (t_text.length != 0 && t_text.chars[0] >= '0' && t_text.chars[0] <= '9' && x_context.ensurenumber() &&
        x_context.getnumber() >= 1 && x_context.getnumber() < kKyToolCount)
      return KyToolSet(x_context, x_context.roundtouint(), m_line, m_column) ? kKyExecStatusNormal
                                                                            : kKyExecStatusError;
  }
  return KyToolSet(x_context, m_tool, m_line, m_column) ? kKyExecStatusNormal : kKyExecStatusError;
}

void KyChooseRegisterStatement() { KyRegisterStatement(kKyStatementChoose, KyStatementMake<KyChoose>); }
