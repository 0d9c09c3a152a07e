#include "builtins/export_command.h"

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "graphics/bitmap.h"
#include "script/cursor.h"
#include "script/factories.h"

KyParseStatus KyExport::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorExportNoToken, p_cursor);
    return kKyParseStatusError;
  }
  p_cursor.backup();
  m_snapshot = KySnapshotSkipWord(p_cursor, "snapshot");
  if (m_snapshot && m_source.parse(p_cursor, true) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorExportBadClause, p_cursor);
    return kKyParseStatusError;
  }
  // The destination, mask, format and palette clauses: nothing can be
  // written yet.
  return KyStatementSkipWords(p_cursor);
}

KyExecStatus KyExport::exec(KyEvalContext &x_context) {
  if (m_snapshot) {
    static const KySnapshotErrors kErrors = {kKyErrorExportBadValue, kKyErrorExportBadValue, kKyErrorExportNoSnapshot,
                                             kKyErrorExportBadValue};
    KyBitmap *t_bitmap = nullptr;
    if (m_source.take(x_context, kErrors, m_line, m_column, t_bitmap) != kKyExecStatusNormal)
      return kKyExecStatusError;
    KyBitmapDestroy(t_bitmap);
  }
  KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column,
                 KyStringSliceFromCString("export (image formats do not exist yet)"));
  return kKyExecStatusError;
}

void KyExportRegisterStatement() { KyRegisterStatement(kKyStatementExport, KyStatementMake<KyExport>); }
