// import stack from file *path*: the file goes to the stack importer (a
// HyperCard stack becomes a new main stack), which is then opened.
#include <string>

#include "builtins/import_command.h"
#include "builtins/io_commands.h"
#include "core/cstring.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/seam.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "objects/object_seams.h"
#include "objects/stack.h"
#include "script/expression.h"
#include "services/files.h"
#include "services/security.h"

KyParseStatus KyImport::parsestackfile(KyScriptCursor &p_cursor) {
  if (!KySnapshotSkipWord(p_cursor, "from")) {
    KyParseErrorAdd(kKyParseErrorImportNoFrom, p_cursor);
    return kKyParseStatusError;
  }
  if (!KySnapshotSkipWord(p_cursor, "file")) {
    KyParseErrorAdd(kKyParseErrorImportNoTarget, p_cursor);
    return kKyParseStatusError;
  }
  if (KyIoParseExpression(p_cursor, m_stack_file) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorImportBadClause, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyImport::stackfile(KyEvalContext &x_context) {
  if (!KySecureModeCanAccessDisk()) {
    KyExecErrorAdd(kKyErrorImportNoDisk, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!m_stack_file->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(kKyErrorImportBadExpression, m_line, m_column);
    return kKyExecStatusError;
  }
  const std::string t_path(x_context.getstring().chars, x_context.getstring().length);
  KyStream *t_stream = KySystemOpenFile(t_path.c_str(), "rb", true, 0);
  if (t_stream == nullptr) {
    KyExecErrorAdd(kKyErrorImportCantOpen, m_line, m_column, KyStringSliceMake(t_path.data(), t_path.size()));
    return kKyExecStatusError;
  }
  KyOwnedBlock<char> t_name;
  KyStack *t_stack = nullptr;
  int t_status = kKyStackImportNotMine;
  if (KyCStringClone(t_path.c_str(), t_name)) {
    t_status = KySeam<KyStackImporter>().import(t_name.get(), t_stream, t_stack);
    // The new stack took the name.
    if (t_status == kKyStackImportDone) (void)t_name.release();
  }
  KyStreamClose(t_stream);
  if (t_status != kKyStackImportDone || t_stack == nullptr) {
    KyExecErrorAdd(kKyErrorImportCantRead, m_line, m_column, KyStringSliceMake(t_path.data(), t_path.size()));
    return kKyExecStatusError;
  }
  t_stack->open();
  return kKyExecStatusNormal;
}
