/*
 * Parses and runs create in its folder and alias forms, and passes the remaining forms on to the
 * object methods. The words after the command select the form, which parse records in m_alias or
 * m_folder; exec later branches on those flags alone. Names and targets are kept as expressions
 * and evaluated at each run. A missing permission or a value that does not evaluate is an
 * execution error, while a refusal by the system only sets the result.
 */
#include "builtins/folder_commands.h"

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/cstring.h"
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
  // "invisible" belongs to the object forms.
  if (t_status == kKyParseStatusNormal && p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal &&
      t_entry->type == kKyTokenTypeProperty && t_entry->which == kKyPropertyInvisible) {
    m_visible = false;
    // Moves on to the type word, so the checks below serve both spellings. A line that ends after
    // "invisible" is reported as having no keyword.
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
  }
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCreateNoKeyword, p_cursor);
    return kKyParseStatusError;
  }
  // Looked up afresh, since t_entry may still point at the entry for "invisible".
  if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCreateNotKeyword, p_cursor);
    return kKyParseStatusError;
  }
  // Alias and folder are picked out here; every other keyword goes to parseobject, which gets the
  // entry already found.
  if (t_entry->type == kKyTokenTypeChunk && t_entry->which == kKyChunkTypeAlias) return parsealias(p_cursor);
  if (t_entry->type != kKyTokenTypeProperty || t_entry->which != kKyPropertyDefaultFolder)
    return parseobject(p_cursor, t_entry);
  m_folder = true;

  std::unique_ptr<KyExpression> t_name;
  {
    // Errors are ignored only inside these braces. The flag has its former value back before the
    // error below is added, so a bad name is reported by that one error.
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

KyParseStatus KyCreate::parsealias(KyScriptCursor &p_cursor) {
  m_alias = true;
  std::unique_ptr<KyExpression> t_name;
  {
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    // Dropping the expression on failure lets the single null test below cover a failed parse as
    // well as one that yields nothing.
    if (p_cursor.parseexpression(false, true, t_name) != kKyParseStatusNormal) t_name.reset();
  }
  if (t_name == nullptr) {
    KyParseErrorAdd(kKyParseErrorCreateBadName, p_cursor);
    return kKyParseStatusError;
  }
  m_name = std::move(t_name);
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorCreateNoTo, p_cursor);
    return kKyParseStatusError;
  }
  // An optional "file", "folder" or "directory" before the target.
  KyCharClass t_kind;
  // The kind word is read and then forgotten: nothing records it, so it has no effect on the link.
  // Any other token is put back, because it already belongs to the target expression.
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    KyStringSlice t_word = p_cursor.gettokenbuffer();
    if (!t_word.isequalexact(KyStringSliceFromCString("file")) &&
        !t_word.isequalexact(KyStringSliceFromCString("folder")) &&
        !t_word.isequalexact(KyStringSliceFromCString("directory")))
      p_cursor.backup();
  }
  std::unique_ptr<KyExpression> t_target;
  {
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    if (p_cursor.parseexpression(false, true, t_target) != kKyParseStatusNormal) t_target.reset();
  }
  if (t_target == nullptr) {
    KyParseErrorAdd(kKyParseErrorCreateBadTarget, p_cursor);
    return kKyParseStatusError;
  }
  m_target = std::move(t_target);
  return kKyParseStatusNormal;
}

KyExecStatus KyCreate::execalias(KyEvalContext &x_context) {
  // Checked before either expression is evaluated, so a disallowed command has none of their side
  // effects.
  if (!KySecureModeCanAccessDisk()) {
    KyExecErrorAdd(kKyErrorCreateDiskDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_name == nullptr || !m_name->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorCreateBadAlias, m_line, m_column);
    return kKyExecStatusError;
  }
  // The alias path needs its own copy because the target is evaluated into the same context, which
  // replaces the value there. The owned block frees the copy on each later return.
  char *t_alias;
  if (!KyCStringClone(x_context.getcstring(), t_alias)) {
    KyExecErrorAdd(kKyErrorCreateBadAlias, m_line, m_column);
    return kKyExecStatusError;
  }
  KyOwnedBlock<char> t_alias_owned(t_alias);
  if (m_target == nullptr || !m_target->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorCreateBadName, m_line, m_column);
    return kKyExecStatusError;
  }
  const char *t_target = x_context.getcstring();
  // The target goes first and the alias path second, the reverse of their order in the script.
  bool t_made = t_target != nullptr && KySystemCreateAlias(t_target, t_alias);
  if (Kyresult != nullptr) {
    if (t_made)
      Kyresult->clear();
    else
      Kyresult->setstring(KyStringSliceFromCString(kKyCreateAliasFailed));
  }
  return kKyExecStatusNormal;
}

KyExecStatus KyCreate::exec(KyEvalContext &x_context) {
  // At most one of the two flags is set by parse; with neither, the statement is an object form.
  if (m_alias) return execalias(x_context);
  if (!m_folder) return execobject(x_context);
  if (!KySecureModeCanAccessDisk()) {
    KyExecErrorAdd(kKyErrorCreateDiskDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_name == nullptr || !m_name->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorCreateBadName, m_line, m_column);
    return kKyExecStatusError;
  }
  const char *t_path = x_context.getcstring();
  // A null path skips the system call and counts as a refusal, so it ends in the result text and
  // not in an error.
  bool t_made = t_path != nullptr && KySystemCreateFolder(t_path);
  if (Kyresult != nullptr) {
    if (t_made)
      Kyresult->clear();
    else
      Kyresult->setstring(KyStringSliceFromCString(kKyCreateFolderFailed));
  }
  return kKyExecStatusNormal;
}

// One class serves all the forms, since a statement learns which it is only in parse.
void KyFolderCommandsRegisterStatements() { KyRegisterStatement(kKyStatementCreate, KyStatementMake<KyCreate>); }
