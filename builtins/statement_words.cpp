/*
 * Reads the cursor one token ahead and hands the token back when it isn't the one wanted, so
 * optional words can be tried one after another. The required steps build on this and add the
 * caller's error code themselves, so a caller only has to stop on false. The two evaluation
 * helpers do the same at run time, with the statement's line and column in place of the cursor.
 */
#include "builtins/statement_words.h"

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/statement.h"

bool KyStatementSkipWord(KyScriptCursor &p_cursor, const char *p_word) {
  KyCharClass t_kind;
  // With no normal token read, such as at the line's end, the answer is false without a backup;
  // only a token that was really read is given back.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return false;
  if (t_kind == kKyCharClassIdentifier && p_cursor.gettoken().isequalto(KyStringSliceFromCString(p_word)))
    return true;
  p_cursor.backup();
  return false;
}

const KyKeywordEntry *KyStatementSkipTableWord(KyScriptCursor &p_cursor, KyKeywordClass p_class) {
  KyCharClass t_kind;
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return nullptr;
  const KyKeywordEntry *t_entry = nullptr;
  if (t_kind == kKyCharClassIdentifier && p_cursor.lookup(p_class, t_entry) == kKyParseStatusNormal) return t_entry;
  p_cursor.backup();
  return nullptr;
}

bool KyStatementSkipCardWord(KyScriptCursor &p_cursor) {
  return p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeChunk, kKyChunkTypeCard) == kKyParseStatusNormal;
}

bool KyStatementAtLineEnd(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusEndOfLine || t_status == kKyParseStatusEndOfScript) return true;
  // The two end states need no backup; an ordinary token does, or the next parse step would miss
  // it.
  if (t_status == kKyParseStatusNormal) p_cursor.backup();
  return false;
}

bool KyStatementParseExpression(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_expression,
                                uint16_t p_error) {
  if (p_cursor.parseexpression(false, true, r_expression) == kKyParseStatusNormal) return true;
  // Drops whatever a failed parse left, so the caller never holds half an expression.
  r_expression.reset();
  KyParseErrorAdd(p_error, p_cursor);
  return false;
}

bool KyStatementParseObject(KyScriptCursor &p_cursor, std::unique_ptr<KyChunk> &r_object, uint16_t p_error) {
  std::unique_ptr<KyChunk> t_object = KyMakeOwned<KyChunk>(false);
  if (t_object == nullptr || t_object->parse(p_cursor, false) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_error, p_cursor);
    return false;
  }
  // Handed over only after a full parse; on failure the caller's pointer keeps its old value.
  r_object = std::move(t_object);
  return true;
}

bool KyStatementParseVisualEffect(KyScriptCursor &p_cursor, bool &r_present, uint16_t p_error) {
  r_present = false;
  if (KyStatementSkipTableWord(p_cursor, kKyKeywordClassRepeat) == nullptr) return true;
  // The answer is ignored because the word is optional.
  KyStatementSkipWord(p_cursor, "visual");
  // The line end is tested first, so "with visual" and nothing more is refused with p_error.
  if (KyStatementAtLineEnd(p_cursor) || KyStatementSkipWords(p_cursor) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_error, p_cursor);
    return false;
  }
  r_present = true;
  return true;
}

bool KyStatementEvalPoint(KyExpression *p_expression, KyEvalContext &x_context, uint16_t p_line, uint16_t p_column,
                          uint16_t p_eval_error, uint16_t p_point_error, int16_t &r_x, int16_t &r_y) {
  if (!p_expression->eval(x_context) || !x_context.ensurestring()) {
    KyExecErrorAdd(p_eval_error, p_line, p_column);
    return false;
  }
  // The pair is read from the text the evaluation left in the context, and that same text goes
  // into the error when it doesn't parse.
  if (!KyNumberParsePair(x_context.getstring(), r_x, r_y)) {
    KyExecErrorAdd(p_point_error, p_line, p_column, x_context.getstring());
    return false;
  }
  return true;
}

bool KyStatementResolveObject(KyChunk *p_chunk, KyEvalContext &x_context, uint16_t p_line, uint16_t p_column,
                              uint16_t p_error, KyObject *&r_object, uint32_t &r_part) {
  r_object = nullptr;
  r_part = 0;
  // Both the answer and the pointer are tested, so a caller that gets true may use r_object
  // without a null test of its own.
  if (p_chunk->getobject(x_context, r_object, r_part, true) != 0 && r_object != nullptr) return true;
  KyExecErrorAdd(p_error, p_line, p_column);
  return false;
}
