// save: a stack written to its file (or to a path given with "as"). The
// dispatcher's writer goes through a backup, so a write that fails leaves
// the old file; the reason is in the result and the command still ends
// normally, for the script to test.
#include "builtins/show_hide.h"
#include "builtins/statement_words.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/variable.h"
#include "objects/dispatcher.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "services/security.h"

void KyStackSaveAs(KyStack *p_stack, const char *p_path) {
  KyObject *t_card = p_stack->getcurrentcard();
  KyExecStatus t_status = kKyExecStatusNotHandled;
  if (t_card != nullptr && Kyname_saveStackRequest != nullptr)
    t_status = t_card->message(Kyname_saveStackRequest, nullptr, true, true, false);
  if (t_status != kKyExecStatusNotHandled && t_status != kKyExecStatusPass) return;
  if (Kydispatcher != nullptr) Kydispatcher->savestackfile(p_stack->getmainstack(), p_path);
}

KyParseStatus KySave::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (!KyStatementParseObject(p_cursor, m_object, kKyParseErrorSaveBadObject)) return kKyParseStatusError;
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAs);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  return KyStatementParseExpression(p_cursor, m_as, kKyParseErrorSaveBadAs) ? kKyParseStatusNormal
                                                                            : kKyParseStatusError;
}

KyExecStatus KySave::exec(KyEvalContext &x_context) {
  KyResultClear();
  if (!KySecureModeIsAllowed(kKySecurityDisk)) {
    KyExecErrorAdd(kKyErrorSaveDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!KyStatementResolveObject(m_object.get(), x_context, m_line, m_column, kKyErrorSaveObject, t_object, t_part))
    return kKyExecStatusError;
  if (t_object->gettype() != kKyObjectTypeStack) {
    KyExecErrorAdd(kKyErrorSaveNotStack, m_line, m_column);
    return kKyExecStatusError;
  }
  // Without "as" the stack goes to its own file.
  KyEvalContext t_path;
  const char *t_text = "";
  if (m_as != nullptr) {
    if (m_as->eval(x_context) && x_context.ensurestring()) {
      t_path.takevalue(x_context);
      t_text = t_path.getcstring();
    } else {
      t_text = nullptr;
    }
  }
  if (t_text == nullptr) {
    KyExecErrorAdd(kKyErrorSaveBadAs, m_line, m_column);
    return kKyExecStatusError;
  }
  KyStackSaveAs(static_cast<KyStack *>(t_object), t_text);
  return kKyExecStatusNormal;
}
