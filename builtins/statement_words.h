// Small parse steps the show, hide, lock, save and input commands share:
// optional words, required expressions and objects, and the visual-effect
// clause. Each required step adds its own parse error when it fails and
// answers false; optional steps give back what they did not take.
//
// Main thread only.
#ifndef KY_BUILTINS_STATEMENT_WORDS_H
#define KY_BUILTINS_STATEMENT_WORDS_H

#include <cstdint>
#include <memory>

#include "script/keywords.h"

class KyScriptCursor;
class KyExpression;
class KyChunk;
class KyEvalContext;
class KyObject;

// The next token when it is the identifier (lowered text); else given back.
bool KyStatementSkipWord(KyScriptCursor &p_cursor, const char *p_word);
// The next token's row of a table, consumed; null (given back) when none.
const KyKeywordEntry *KyStatementSkipTableWord(KyScriptCursor &p_cursor, KyKeywordClass p_class);
// "card" or "cd", consumed; else given back.
bool KyStatementSkipCardWord(KyScriptCursor &p_cursor);
// Whether the line ends here (nothing consumed).
bool KyStatementAtLineEnd(KyScriptCursor &p_cursor);
// An expression, else p_error.
bool KyStatementParseExpression(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_expression,
                                uint16_t p_error);
// An object chunk, else p_error.
bool KyStatementParseObject(KyScriptCursor &p_cursor, std::unique_ptr<KyChunk> &r_object, uint16_t p_error);
// "with" (any word of the repeat table), an optional "visual" and an
// effect's words. Without the word nothing is taken and the answer is
// true with r_present clear; the effect must name something (else
// p_error). Effects are not played in this build: the words are kept
// nowhere and the change happens at once.
bool KyStatementParseVisualEffect(KyScriptCursor &p_cursor, bool &r_present, uint16_t p_error);

// Evaluates a point ("x,y"): p_eval_error when the expression fails,
// p_point_error (with the text) when the value is no point; false then.
bool KyStatementEvalPoint(KyExpression *p_expression, KyEvalContext &x_context, uint16_t p_line, uint16_t p_column,
                          uint16_t p_eval_error, uint16_t p_point_error, int16_t &r_x, int16_t &r_y);

// The object the chunk names and its card part; p_error at the
// statement's position when it names none.
bool KyStatementResolveObject(KyChunk *p_chunk, KyEvalContext &x_context, uint16_t p_line, uint16_t p_column,
                              uint16_t p_error, KyObject *&r_object, uint32_t &r_part);

#endif
