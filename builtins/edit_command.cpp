/*
 * Parses and runs two commands that act on an object reference: one opens a script for editing,
 * the other finds an image as seen from an object. Parsing records the source position and builds
 * owned expression trees; execution evaluates them, so it must follow a parse that returned
 * normal. Neither command does the final work here: the edit request and the writing of the long
 * id go to the helpers of builtins/object_edit.h or objects/message_path.h. A registration
 * function ties both classes to their statement codes.
 */
#include "builtins/edit_command.h"

#include "builtins/object_edit.h"
#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "script/cursor.h"
#include "script/keywords.h"
#include "script/variable_expression.h"

// "the" may be left out, but a property word and "of" are required, each with its own error. The
// "at" part is optional, and m_at stays null without it, which exec reads as no position.
KyParseStatus KyEdit::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0) == kKyParseStatusError) return kKyParseStatusError;
  // Which property is named does not matter: the script is what opens.
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, 0) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorEditNoProperty, p_cursor);
    return kKyParseStatusError;
  }
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorEditNoOf, p_cursor);
    return kKyParseStatusError;
  }
  if (!KyStatementParseObject(p_cursor, m_object, kKyParseErrorEditBadObject)) return kKyParseStatusError;
  KyParseStatus t_at = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAt);
  if (t_at == kKyParseStatusError) return t_at;
  if (t_at == kKyParseStatusNormal && !KyStatementParseExpression(p_cursor, m_at, kKyParseErrorEditBadAt))
    return kKyParseStatusError;
  return kKyParseStatusNormal;
}

// The object is resolved before the position is evaluated, so a bad object is reported first. The
// position gets a separate context, and without "at" that context is never filled and yields empty
// text.
KyExecStatus KyEdit::exec(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (!KyStatementResolveObject(m_object.get(), x_context, m_line, m_column, kKyErrorEditBadObject, t_object, t_part))
    return kKyExecStatusError;
  KyEvalContext t_position;
  if (m_at != nullptr) {
    KyEvalContextCopySettings(t_position, x_context);
    if (!m_at->eval(t_position) || !t_position.ensurestring()) {
      KyExecErrorAdd(kKyErrorEditBadAt, m_line, m_column);
      return kKyExecStatusError;
    }
  }
  // The environment must hear the request even under lock messages.
  KyScopedRestore<bool> t_unlocked(Kylockmessages, false);
  KyObjectEditScript(t_object, t_position.gettextorempty());
  return kKyExecStatusNormal;
}

// Defined here rather than in the header, which only forward-declares KyVariableExpression.
// Destroying the unique_ptr to it needs the complete type, and this file includes it.
KyResolve::KyResolve() = default;
KyResolve::~KyResolve() = default;

// The target "it" is prepared before any word is read. "id" is optional and only sets m_by_id; the
// value that follows is parsed the same way in both forms. "relative" and "to" are two tokens of
// the same type with different codes, and both must be present.
KyParseStatus KyResolve::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (parseitvariable(p_cursor, m_it) != kKyParseStatusNormal) return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeImage) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorResolveBadImage, p_cursor);
    return kKyParseStatusError;
  }
  KyParseStatus t_id = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, kKyPropertyId);
  if (t_id == kKyParseStatusError) return t_id;
  m_by_id = t_id == kKyParseStatusNormal;
  if (!KyStatementParseExpression(p_cursor, m_image, kKyParseErrorResolveBadImage)) return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, kKyPrepositionRelative) != kKyParseStatusNormal ||
      p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, kKyPrepositionTo) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorResolveNoRelative, p_cursor);
    return kKyParseStatusError;
  }
  m_object = KyMakeOwned<KyChunk>(false);
  if (m_object == nullptr) return kKyParseStatusError;
  return m_object->parse(p_cursor, false);
}

// The object comes first, since the image is looked up through it. An object or image expression
// that fails ends the command without an error being added here. An image that is not found is no
// failure: t_image stays null and still goes to KyObjectEditPutLongId, so that "it" is overwritten
// rather than keeping an old value.
KyExecStatus KyResolve::exec(KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (m_object->getobject(x_context, t_object, t_part, true) == 0 || t_object == nullptr) return kKyExecStatusError;
  if (!m_image->eval(x_context)) return kKyExecStatusError;
  KyObject *t_image = nullptr;
  if (m_by_id) {
    // An id must be a number and is an error otherwise, while a name that cannot be read as text
    // just finds nothing.
    if (!x_context.ensurenumber()) {
      KyExecErrorAdd(kKyErrorNotANumber, m_line, m_column);
      return kKyExecStatusError;
    }
    t_image = t_object->resolveimagebyid(x_context.roundtouint());
  } else if (x_context.ensurestring()) {
    // No name of that text is interned: no object can carry it.
    KyName *t_name = KyNameLookupWithSlice(x_context.gettextorempty(), true);
    if (t_name != nullptr) t_image = t_object->resolveimagebyname(t_name);
  }
  KyObjectEditPutLongId(m_it.get(), t_image);
  return kKyExecStatusNormal;
}

// Must run before scripts that use either command are parsed, since the factory makes the
// statements from these entries.
void KyEditCommandsRegisterStatements() {
  KyRegisterStatement(kKyStatementEdit, KyStatementMake<KyEdit>);
  KyRegisterStatement(kKyStatementResolve, KyStatementMake<KyResolve>);
}
