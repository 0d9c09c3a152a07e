#include "builtins/folder_commands.h"

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "services/files.h"
#include "services/security.h"

KyParseStatus KyCreate::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  const KyKeywordEntry *t_entry = nullptr;
  // "invisible" belongs to the object forms; it is looked past here.
  if (t_status == kKyParseStatusNormal && p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal &&
      t_entry->type == kKyTokenTypeProperty && t_entry->which == kKyPropertyInvisible) {
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
  }
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCreateNoKeyword, p_cursor);
    return kKyParseStatusError;
  }
  if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCreateNotKeyword, p_cursor);
    return kKyParseStatusError;
  }
  if (t_entry->type != kKyTokenTypeProperty || t_entry->which != kKyPropertyDefaultFolder) {
    // An object or alias form: its words are accepted, and running it fails.
    return KyStatementSkipWords(p_cursor);
  }
  m_folder = true;

  std::unique_ptr<KyExpression> t_name;
  {
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    t_status = p_cursor.parseexpression(false, true, t_name);
  }
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCreateBadName, p_cursor);
    return kKyParseStatusError;
  }
  m_name = std::move(t_name);
  return kKyParseStatusNormal;
}

KyExecStatus KyCreate::exec(KyEvalContext &x_context) {
  if (!m_folder) {
    if (Kyexecerrors != nullptr)
      Kyexecerrors->add(kKyErrorNotAvailable, m_line, m_column, KyStringSliceFromCString("create"));
    return kKyExecStatusError;
  }
  if (!KySecureModeCanAccessDisk()) {
    KyExecErrorAdd(kKyErrorCreateDiskDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_name == nullptr || !m_name->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorCreateBadName, m_line, m_column);
    return kKyExecStatusError;
  }
  const char *t_path = x_context.getcstring();
  bool t_made = t_path != nullptr && KySystemCreateFolder(t_path);
  if (Kyresult != nullptr) {
    if (t_made)
      Kyresult->clear();
    else
      Kyresult->setstring(KyStringSliceFromCString(kKyCreateFolderFailed));
  }
  return kKyExecStatusNormal;
}

void KyFolderCommandsRegisterStatements() { KyRegisterStatement(kKyStatementCreate, KyStatementMake<KyCreate>); }
