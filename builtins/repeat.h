// The repeat loop in all its forms: forever, a count, for each piece,
// element or key of a value, with a variable counting by a step, while and
// until. It reads its body and runs it with the shared reader and runner of
// builtins/control.h, and consumes "next repeat" and "exit repeat".
//
// Snapshot rules: the count, the end value and the container are evaluated
// once, before the first iteration; a for-each loop walks the container as it
// was then, whatever the body does to it. The loop variable of a with-loop is
// read back before every test, so the body may move it.
//
// Main thread, script fiber only.
#ifndef KY_BUILTINS_REPEAT_H
#define KY_BUILTINS_REPEAT_H

#include <cstdint>
#include <memory>

#include "builtins/control.h"

// The codes of the repeat keyword table; a repeat whose first word is none of
// these counts (kKyRepeatFormFor without a loop variable).
enum KyRepeatForm : uint32_t {
  kKyRepeatFormEach = 1,
  kKyRepeatFormFor = 2,
  kKyRepeatFormForever = 3,
  kKyRepeatFormStep = 4,
  kKyRepeatFormUntil = 5,
  kKyRepeatFormWhile = 6,
  kKyRepeatFormWith = 7,
};

// The codes of the unit keyword table, shared with read and write.
enum KyIoUnit : uint32_t {
  kKyIoUnitNone = 0,
  kKyIoUnitChar = 1,  // byte, char, character (and plurals)
  kKyIoUnitInt1 = 2,
  kKyIoUnitInt2 = 3,
  kKyIoUnitInt4 = 4,
  kKyIoUnitInt8 = 5,
  kKyIoUnitItem = 6,
  kKyIoUnitLine = 7,
  kKyIoUnitReal4 = 8,
  kKyIoUnitReal8 = 9,
  kKyIoUnitToken = 10,
  kKyIoUnitWord = 11,
  kKyIoUnitUInt1 = 12,
  kKyIoUnitUInt2 = 13,
  kKyIoUnitUInt4 = 14,
  kKyIoUnitUInt8 = 15,
  kKyIoUnitElement = 16,
  kKyIoUnitKey = 17,
};

// Parse errors.
enum : uint16_t {
  kKyParseErrorRepeatStatement = 319,
  kKyParseErrorRepeatExpression = 320,  // count, condition or container; a bad for-each header
  kKyParseErrorRepeatForeverEnd = 321,  // the text ends after a bare "repeat"
  kKyParseErrorRepeatToken = 322,
  kKyParseErrorRepeatHeaderEnd = 323,   // the text ends on the header line
  kKyParseErrorRepeatWord = 325,        // a block word in the body
  kKyParseErrorRepeatBodyToken = 326,
  kKyParseErrorRepeatEndValue = 327,
  kKyParseErrorRepeatStartValue = 328,  // also the step
  kKyParseErrorRepeatVariable = 330,
  kKyParseErrorRepeatDownTo = 331,      // "down" without "to"
  kKyParseErrorRepeatNoEquals = 332,
  kKyParseErrorRepeatNoIn = 333,
  kKyParseErrorRepeatNotCommand = 334,
  kKyParseErrorRepeatNotEquals = 335,
  kKyParseErrorRepeatFactorNotTo = 336,
  kKyParseErrorRepeatNotTo = 337,
  kKyParseErrorRepeatNoVariable = 338,
  kKyParseErrorRepeatEnd = 339,
};

// Execution errors.
enum : uint16_t {
  kKyErrorRepeatAborted = 488,
  kKyErrorRepeatCount = 489,  // also the container
  kKyErrorRepeatStatement = 490,
  kKyErrorRepeatUntil = 491,
  kKyErrorRepeatWhile = 492,
  kKyErrorRepeatEndValue = 493,
  kKyErrorRepeatStartValue = 494,
  kKyErrorRepeatStep = 495,  // also a step of zero
  kKyErrorRepeatVariable = 496,
};

// Registers the repeat class with the statement factory. Engine start-up
// calls it once; calling it again changes nothing.
void KyRepeatRegisterStatement();

class KyRepeat : public KyStatement {
 public:
  KyRepeat();
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  KyRepeatForm getform() const { return m_form; }
  KyIoUnit getunit() const { return m_unit; }
  KyStatement *getbody() const { return m_body.getfirst(); }

 private:
  // What an iteration's run of the body asks the loop to do.
  enum Step { kStepGoOn, kStepStop, kStepLeave };

  KyParseStatus parseforeach(KyScriptCursor &x_cursor);
  KyParseStatus parsewith(KyScriptCursor &x_cursor);
  KyParseStatus parsevariable(KyScriptCursor &x_cursor, uint16_t p_missing);

  Step runbody(KyEvalContext &x_context, KyExecStatus &r_status);
  KyExecStatus execcount(KyEvalContext &x_context, KyEvalContext &x_private);
  KyExecStatus execforeach(KyEvalContext &x_context, KyEvalContext &x_private);
  KyExecStatus execeachtext(KyEvalContext &x_context, const KyStringSlice &p_text);
  KyExecStatus execeachelement(KyEvalContext &x_context, KyEvalContext &x_private);
  // "each key" of an array borrowed from a variable, through a snapshot of
  // its keys.
  KyExecStatus execeachsnapshotkey(KyEvalContext &x_context, KyEvalContext &x_private);
  KyExecStatus execwith(KyEvalContext &x_context, KyEvalContext &x_private);
  KyExecStatus execcondition(KyEvalContext &x_context, KyEvalContext &x_private);

  KyRepeatForm m_form;
  std::unique_ptr<KyExpression> m_start;
  std::unique_ptr<KyExpression> m_limit;
  std::unique_ptr<KyVariableExpression> m_variable;
  // 1 or -1 as written; a step expression replaces it for each run without
  // changing this field, so recursive runs of one loop cannot disturb each
  // other.
  double m_step;
  std::unique_ptr<KyExpression> m_step_expression;
  KyStatementChain m_body;
  KyIoUnit m_unit;
};

#endif
