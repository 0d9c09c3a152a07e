#include "builtins/import_command.h"

#include "builtins/io_commands.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "graphics/bitmap.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "services/security.h"

namespace {

constexpr uint16_t kFormatSnapshot = 8;
const char *const kWindowWords[] = {"window", "stack", "wd", "project", "proj"};

bool SkipAnyWord(KyScriptCursor &p_cursor, const char *const *p_words, size_t p_count) {
  for (size_t i = 0; i < p_count; i++)
    if (KyIoSkipWord(p_cursor, p_words[i]) == kKyParseStatusNormal) return true;
  return false;
}

bool SkipWord(KyScriptCursor &p_cursor, const char *p_word) {
  return KyIoSkipWord(p_cursor, p_word) == kKyParseStatusNormal;
}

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
  if (!SkipWord(p_cursor, "from")) {
    KyParseErrorAdd(kKyParseErrorImportNoFrom, p_cursor);
    return kKyParseStatusError;
  }
  m_unavailable = true;
  return KyStatementSkipWords(p_cursor);
}

KyParseStatus KyImport::parsesnapshot(KyScriptCursor &p_cursor) {
  if (SkipWord(p_cursor, "from")) {
    bool t_window = false;
    if (SkipWord(p_cursor, "rect") || SkipWord(p_cursor, "rectangle")) {
      if (KyIoParseExpression(p_cursor, m_rect) != kKyParseStatusNormal) return ClauseError(p_cursor);
      if (SkipWord(p_cursor, "of")) {
        t_window = SkipAnyWord(p_cursor, kWindowWords, sizeof(kWindowWords) / sizeof(kWindowWords[0]));
        if (!t_window && parseobject(p_cursor) != kKyParseStatusNormal) return ClauseError(p_cursor);
      }
    } else {
      t_window = SkipAnyWord(p_cursor, kWindowWords, sizeof(kWindowWords) / sizeof(kWindowWords[0]));
      if (!t_window && parseobject(p_cursor) != kKyParseStatusNormal) return ClauseError(p_cursor);
    }
    if (t_window) {
      if (KyIoParseExpression(p_cursor, m_window) != kKyParseStatusNormal) return ClauseError(p_cursor);
      SkipWord(p_cursor, "of");
      if (SkipWord(p_cursor, "display") && KyIoParseExpression(p_cursor, m_display) != kKyParseStatusNormal)
        return ClauseError(p_cursor);
    }
  }
  if (SkipWord(p_cursor, "at")) {
    if (!SkipWord(p_cursor, "size") || KyIoParseExpression(p_cursor, m_size) != kKyParseStatusNormal)
      return ClauseError(p_cursor);
  }
  if (!AtEndOfLine(p_cursor)) return ClauseError(p_cursor);
  return kKyParseStatusNormal;
}

// The object whose snapshot is taken, and its effects clause.
KyParseStatus KyImport::parseobject(KyScriptCursor &p_cursor) {
  std::unique_ptr<KyChunk> t_object = KyMakeOwned<KyChunk>(false);
  if (t_object == nullptr || t_object->parse(p_cursor, false) != kKyParseStatusNormal) return kKyParseStatusError;
  m_object = std::move(t_object);
  bool t_with = SkipWord(p_cursor, "with");
  if (!t_with && !SkipWord(p_cursor, "without")) return kKyParseStatusNormal;
  if (!SkipWord(p_cursor, "effects")) return kKyParseStatusError;
  m_with_effects = t_with;
  return kKyParseStatusNormal;
}

KyExecStatus KyImport::exec(KyEvalContext &x_context) {
  if (m_unavailable) {
    KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column, KyStringSliceFromCString("import"));
    return kKyExecStatusError;
  }
  return snapshot(x_context);
}

KyExecStatus KyImport::snapshot(KyEvalContext &x_context) {
  // An object's snapshot shows nothing of other programs.
  if (m_object == nullptr && !KySecureModeIsAllowed(kKySecurityPrivacy)) {
    KyExecErrorAdd(kKyErrorImportPrivacy, m_line, m_column);
    return kKyExecStatusError;
  }
  if (Kydefaultstack != nullptr && Kydefaultstack->cantmodify()) {
    KyExecErrorAdd(kKyErrorImportCantModify, m_line, m_column);
    return kKyExecStatusError;
  }
  // No rectangle: left and top 0x8000, no size.
  KyRectangle t_rect = {-32768, -32768, 0, 0};
  if (m_rect != nullptr) {
    int16_t t_left, t_top, t_right, t_bottom;
    if (!KyIoEvalText(m_rect.get(), x_context) ||
        !KyRectangleParse(x_context.getstring(), t_left, t_top, t_right, t_bottom)) {
      KyExecErrorAdd(kKyErrorImportBadExpression, m_line, m_column);
      return kKyExecStatusError;
    }
    int32_t t_width = t_right - t_left, t_height = t_bottom - t_top;
    t_rect = KyRectangle{t_left, t_top, static_cast<uint16_t>(t_width > 0 ? t_width : 0),
                         static_cast<uint16_t>(t_height > 0 ? t_height : 0)};
  }
  KyWindowRecord t_window = {kKyWindowKindWindow, 0};
  if (m_window != nullptr) {
    uint32_t t_id;
    if (!KyIoEvalText(m_window.get(), x_context) || !KyNumberParseUInt32(x_context.getstring(), t_id)) {
      KyExecErrorAdd(kKyErrorImportBadExpression, m_line, m_column);
      return kKyExecStatusError;
    }
    t_window.handle = t_id;
  }
  KyEvalContext t_display;
  if (m_display != nullptr && !KyIoEvalText(m_display.get(), t_display)) {
    KyExecErrorAdd(kKyErrorImportBadExpression, m_line, m_column);
    return kKyExecStatusError;
  }
  KyPoint t_size = {0, 0};
  if (m_size != nullptr &&
      (!KyIoEvalText(m_size.get(), x_context) || !KyNumberParsePair(x_context.getstring(), t_size.x, t_size.y))) {
    KyExecErrorAdd(kKyErrorImportBadValue, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_object != nullptr) return objectsnapshot(x_context, m_rect != nullptr ? &t_rect : nullptr,
                                                m_size != nullptr ? &t_size : nullptr);
  if (Kyscreen == nullptr) return kKyExecStatusNormal;
  // The display is evaluated for its errors; the screen has one
  // connection and takes no display name.
  KyBitmap *t_bitmap = Kyscreen->snapshot(t_rect, m_window != nullptr ? &t_window : nullptr, nullptr,
                                          m_size != nullptr ? &t_size : nullptr);
  // Nothing taken (a selection abandoned, an empty area): nothing imported.
  if (t_bitmap == nullptr) return kKyExecStatusNormal;
  KyBitmapDestroy(t_bitmap);
  KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column, KyStringSliceFromCString("import"));
  return kKyExecStatusError;
}

KyExecStatus KyImport::objectsnapshot(KyEvalContext &x_context, const KyRectangle *p_rect, const KyPoint *p_size) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (m_object->getobject(x_context, t_object, t_part, true) == 0) {
    KyExecErrorAdd(kKyErrorImportBadExpression, m_line, m_column);
    return kKyExecStatusError;
  }
  KyBitmap *t_bitmap = t_object->snapshot(p_rect, p_size, 1.0f, m_with_effects);
  if (t_bitmap == nullptr) {
    KyExecErrorAdd(kKyErrorImportNoSnapshot, m_line, m_column);
    return kKyExecStatusError;
  }
  KyBitmapDestroy(t_bitmap);
  KyExecErrorAdd(kKyErrorNotAvailable, m_line, m_column,
                 KyStringSliceFromCString("import snapshot (image objects do not exist yet)"));
  return kKyExecStatusError;
}

void KyImportRegisterStatement() { KyRegisterStatement(kKyStatementImport, KyStatementMake<KyImport>); }
