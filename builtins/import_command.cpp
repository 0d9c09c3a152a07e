#include "builtins/import_command.h"

#include "builtins/io_commands.h"
#include "builtins/snapshot_source.h"
#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "graphics/bitmap.h"
#include "images/image.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "services/security.h"

namespace {

constexpr uint16_t kFormatSnapshot = 8;
bool SkipWord(KyScriptCursor &p_cursor, const char *p_word) { return KySnapshotSkipWord(p_cursor, p_word); }

bool AtEndOfLine(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusNormal) p_cursor.backup();
  return t_status == kKyParseStatusEndOfLine || t_status == kKyParseStatusEndOfScript;
}

KyParseStatus ClauseError(KyScriptCursor &p_cursor) {
  KyParseErrorAdd(kKyParseErrorImportBadClause, p_cursor);
  return kKyParseStatusError;
}

}  // namespace

KyParseStatus KyImport::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorImportNoToken, p_cursor);
    return kKyParseStatusError;
  }
  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(kKyKeywordClassFormat, t_entry) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorImportNotFormat, p_cursor);
    return kKyParseStatusError;
  }
  m_format = t_entry->which;
  if (m_format == kFormatSnapshot) return parsesnapshot(p_cursor);
  if (m_format == kKyImportFormatStack) return parsestackfile(p_cursor);
  if (!SkipWord(p_cursor, "from")) {
    KyParseErrorAdd(kKyParseErrorImportNoFrom, p_cursor);
    return kKyParseStatusError;
  }
  m_unavailable = true;
  return KyStatementSkipWords(p_cursor);
}

KyParseStatus KyImport::parsesnapshot(KyScriptCursor &p_cursor) {
  if (m_source.parse(p_cursor, false) != kKyParseStatusNormal || !AtEndOfLine(p_cursor)) return ClauseError(p_cursor);
  return kKyParseStatusNormal;
}

KyExecStatus KyImport::exec(KyEvalContext &x_context) {
  if (m_format == kKyImportFormatStack) return stackfile(x_context);
  if (m_unavailable) {
    KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column, KyStringSliceFromCString("import"));
    return kKyExecStatusError;
  }
  return snapshot(x_context);
}

KyExecStatus KyImport::snapshot(KyEvalContext &x_context) {
  // An object's snapshot shows nothing of other programs.
  if (!m_source.hasobject() && !KySecureModeIsAllowed(kKySecurityPrivacy)) {
    KyExecErrorAdd(kKyErrorImportPrivacy, m_line, m_column);
    return kKyExecStatusError;
  }
  if (Kydefaultstack != nullptr && Kydefaultstack->cantmodify()) {
    KyExecErrorAdd(kKyErrorImportCantModify, m_line, m_column);
    return kKyExecStatusError;
  }
  static const KySnapshotErrors kErrors = {kKyErrorImportBadExpression, kKyErrorImportBadValue,
                                           kKyErrorImportNoSnapshot, 0};
  KyBitmap *t_bitmap = nullptr;
  if (m_source.take(x_context, kErrors, m_line, m_column, t_bitmap) != kKyExecStatusNormal)
    return kKyExecStatusError;
  // Nothing taken (a selection abandoned, an empty area): nothing imported.
  if (t_bitmap == nullptr) return kKyExecStatusNormal;
  // Object snapshots come premultiplied; alpha itself is the same either way.
  KyBitmapCheckTransparency(t_bitmap);
  KyBitmapUnpremultiply(t_bitmap);
  // Engine start-up makes the template; a bare harness has none.
  if (Kytemplateimage == nullptr || Kydefaultstack == nullptr) {
    KyBitmapDestroy(t_bitmap);
    KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column,
                   KyStringSliceFromCString("import snapshot (no image template or default stack)"));
    return kKyExecStatusError;
  }
  KyControl *t_control = Kytemplateimage->clone(false, kKyPlacementCentre, false);
  if (t_control == nullptr || t_control->gettype() != kKyObjectTypeImage) {
    delete t_control;
    KyBitmapDestroy(t_bitmap);
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  KyImage *t_image = static_cast<KyImage *>(t_control);
  const bool t_imported = t_image->import(t_bitmap, 1.0f, true);
  KyBitmapDestroy(t_bitmap);
  if (!t_imported) {
    delete t_image;
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  t_image->setparent(Kydefaultstack);
  t_image->attach(kKyPlacementCentre, false);
  return kKyExecStatusNormal;
}

void KyImportRegisterStatement() { KyRegisterStatement(kKyStatementImport, KyStatementMake<KyImport>); }
