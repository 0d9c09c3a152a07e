// disable and its siblings, define, undo, redo and revert, and the
// registration of the object editing commands.
#include "builtins/object_edit.h"

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/cstring.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/undo_list.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "services/files.h"

// The result of reverting a stack that was never saved: it stays as it is.
inline constexpr char kKyRevertNoFile[] = "can't revert a stack that has no file";

// ---------------------------------------------------------------------------
// disable, enable, hilite, unhilite

KyParseStatus KyDisable::parse(KyScriptCursor &p_cursor) {
  // Parses the whole object list into m_objects, a chain of chunks that exec later walks with
  // getnext.
  markposition(p_cursor);
  if (parseobjectlist(p_cursor, false, m_objects) != kKyParseStatusNormal) return kKyParseStatusError;
  // A normal status can still leave the list empty. Without this test the statement would compile,
  // and exec's loop would do nothing without a word.
  if (m_objects == nullptr) {
    KyParseErrorAdd(kKyParseErrorDisableBadObject, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// One class serves disable, enable, hilite and dehilite: the maker fixes the property in m_which
// and the value in m_value. The loop stops at the first object that fails, and the objects before
// it keep their new value.
KyExecStatus KyDisable::exec(KyEvalContext &x_context) {
  for (KyChunk *t_chunk = m_objects.get(); t_chunk != nullptr; t_chunk = t_chunk->getnext())
    if (!t_chunk->changeprop(x_context, m_which, m_value)) return kKyExecStatusError;
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// define, undefine

KyParseStatus KyDefine::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  const KyKeywordEntry *t_entry = nullptr;
  // The name must be an identifier that is not in the factor keyword table, so a normal status
  // from lookup is the failing case here. The name is checked but not kept.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal || t_kind != kKyCharClassIdentifier ||
      p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorDefineBadName, p_cursor);
    return kKyParseStatusError;
  }
  // The status is ignored because the connecting word is optional: the object may follow the name
  // directly.
  p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0);
  std::unique_ptr<KyChunk> t_object = KyMakeOwned<KyChunk>(false);
  if (t_object == nullptr || t_object->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorDefineBadObject, p_cursor);
    return kKyParseStatusError;
  }
  m_object = std::move(t_object);
  return kKyParseStatusNormal;
}

KyExecStatus KyDefine::exec(KyEvalContext &) { return kKyExecStatusNormal; }

// ---------------------------------------------------------------------------
// undo, redo

KyExecStatus KyUndo::exec(KyEvalContext &) {
  // Having no undo list is not a script error; the command then succeeds without doing anything.
  if (Kyundos != nullptr) Kyundos->undo();
  return kKyExecStatusNormal;
}

KyExecStatus KyRedo::exec(KyEvalContext &) { return kKyExecStatusNormal; }

// ---------------------------------------------------------------------------
// revert

KyExecStatus KyRevert::exec(KyEvalContext &) {
  if (Kytopstack == nullptr) return kKyExecStatusNormal;
  // Mode and rectangle are copied now because deleting the main stack below can take the top stack
  // with it. The stack read back is opened with both.
  const uint32_t t_mode = Kytopstack->getwindowmode();
  const KyRectangle t_rect = Kytopstack->getrect();
  // The file is the main stack's, so with a substack on top its whole main stack is read back. A
  // stack without a main stack counts as its own.
  KyStack *t_main = Kytopstack->getmainstack();
  if (t_main == nullptr) t_main = Kytopstack;
  // Tested before anything is deleted, since the main stacks are owned by the home stack.
  if (t_main == Kyhomestack) {
    KyExecErrorAdd(kKyErrorRevertHome, m_line, m_column);
    return kKyExecStatusError;
  }
  // Without a file there is nothing to read back: the stack and its
  // changes stay, and the result says why.
  const char *t_file = t_main->getfilename();
  // A null name, an empty name and a name whose file is gone are treated alike. The status stays
  // normal, so the handler runs on and can look at the result.
  if (t_file == nullptr || *t_file == '\0' || !KySystemFileExists(t_file, true)) {
    if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(kKyRevertNoFile));
    return kKyExecStatusNormal;
  }
  char *t_path = nullptr;
  // The name belongs to the stack about to be deleted, but loadfile needs it afterwards, hence the
  // copy. The owned block frees it on each return below.
  if (!KyCStringClone(t_file, t_path)) return kKyExecStatusError;
  KyOwnedBlock<char> t_owned(t_path);
  {
    // Messages and errors are held back for the deletion alone. The inner block ends before
    // loadfile, so loading and opening run under the settings in force before the command.
    KyScopedRestore<bool> t_locked(Kylockmessages, true);
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    if (!t_main->deleteobject()) return kKyExecStatusNormal;
  }
  KyStack *t_stack = nullptr;
  if (Kydispatcher != nullptr && Kydispatcher->loadfile(t_path, t_stack) == kKyDispatcherFileDone &&
      t_stack != nullptr)
    t_stack->openrect(t_rect, t_mode, nullptr, 0, 0);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// Registration

namespace {

// The maker is handed just a statement code, so the property and value are bound as template
// arguments. MakeDisable<kKyPropertyDisabled, false>, for one, makes the statement for enable.
template <KyPropertyCode kWhich, bool kValue>
std::unique_ptr<KyStatement> MakeDisable(KyStatementCode) {
  return KyMakeOwned<KyDisable>(kWhich, kValue);
}

}  // namespace

void KyObjectEditRegisterStatements() {
  KyRegisterStatement(kKyStatementClone, KyStatementMake<KyClone>);
  KyRegisterStatement(kKyStatementGroup, KyStatementMake<KyGroupCmd>);
  KyRegisterStatement(kKyStatementUngroup, KyStatementMake<KyUngroup>);
  KyRegisterStatement(kKyStatementPlace, KyStatementMake<KyPlace>);
  KyRegisterStatement(kKyStatementRelayer, KyStatementMake<KyRelayer>);
  KyRegisterStatement(kKyStatementDisable, MakeDisable<kKyPropertyDisabled, true>);
  KyRegisterStatement(kKyStatementEnable, MakeDisable<kKyPropertyDisabled, false>);
  KyRegisterStatement(kKyStatementHilite, MakeDisable<kKyPropertyHilite, true>);
  KyRegisterStatement(kKyStatementDehilite, MakeDisable<kKyPropertyHilite, false>);
  // define and undefine share a class: they parse alike, and exec does the same for both.
  KyRegisterStatement(kKyStatementDefine, KyStatementMake<KyDefine>);
  KyRegisterStatement(kKyStatementUndefine, KyStatementMake<KyDefine>);
  KyRegisterStatement(kKyStatementUndo, KyStatementMake<KyUndo>);
  KyRegisterStatement(kKyStatementRedo, KyStatementMake<KyRedo>);
  KyRegisterStatement(kKyStatementRevert, KyStatementMake<KyRevert>);
}
