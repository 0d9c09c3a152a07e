// The operator nodes of expression trees: logic, bits, arithmetic, text,
// comparison, and the phrase operators "is" and "there is".
//
// Every operator derives from KyExpression and takes its precedence rank in
// its constructor. A prefix operator and a parenthesis hold their one operand
// on the right; so do the "is" forms that parse their own right side (is a,
// is among the keys of the dragData), since the parser moves the operand
// there.
//
// Rules every evaluation keeps:
// - first the stack check: a tree too deep for the fiber fails with error 2
//   at the operator (script/stack_guard.h);
// - the left operand goes into the caller's context, the right one into a
//   fresh context with the caller's settings (KyEvalContextCopySettings);
// - a text operand evaluated first is owned before the other one runs, so
//   that the second cannot change it underneath (a borrowed variable text);
// - logical and comparison results are the texts "true" and "false"; a value
//   is true exactly when its text is "true" in any case;
// - arithmetic results are numbers only; text comes later, through the
//   numberFormat, when someone asks for it;
// - every failure adds the operator's execution error at its line and column
//   (after whatever the failing operand added) and answers false.
//
// Main thread only.
#ifndef KY_SCRIPT_OPERATORS_H
#define KY_SCRIPT_OPERATORS_H

#include <cstdint>

#include "script/expression.h"
#include "script/keyword_codes.h"

// Execution errors of the operators that are not in the arithmetic table.
enum : uint16_t {
  kKyErrorAndLeft = 14,
  kKyErrorAndRight = 15,
  kKyErrorBitAndLeft = 16,
  kKyErrorBitAndRight = 17,
  kKyErrorConcatSpaceLeft = 116,
  kKyErrorConcatSpaceRight = 117,
  kKyErrorConcatLeft = 118,
  kKyErrorConcatRight = 119,
  kKyErrorContainsLeft = 120,
  kKyErrorContainsRight = 121,
  kKyErrorEqualOperand = 181,
  kKyErrorGreaterThanEqualOperand = 234,
  kKyErrorGreaterThanOperand = 235,
  kKyErrorGroupingOperand = 239,
  kKyErrorIsLeft = 268,
  kKyErrorIsRight = 269,
  kKyErrorIsCompare = 270,
  kKyErrorIsNotAPoint = 271,
  kKyErrorIsNotARectangle = 272,
  kKyErrorLessThanEqualOperand = 282,
  kKyErrorLessThanOperand = 283,
  kKyErrorNotEqualOperand = 338,
  kKyErrorNotOperand = 339,
  kKyErrorBitNotOperand = 340,
  kKyErrorOrLeft = 370,
  kKyErrorOrRight = 371,
  kKyErrorBitOrLeft = 372,
  kKyErrorBitOrRight = 373,
  kKyErrorThereName = 591,
  kKyErrorBitXorLeft = 630,
  kKyErrorBitXorRight = 631,
  kKyErrorBeginsRight = 648,
  kKyErrorBeginsLeft = 649,
};

// Parse errors of the phrase operators.
enum : uint16_t {
  kKyParseErrorIsAmong = 203,     // no plural chunk word or "keys" after "among"
  kKyParseErrorIsType = 204,      // no type word after "a", or "ascii" without "string"
  kKyParseErrorIsNoToken = 205,   // the line ends after "is"
  kKyParseErrorIsBadType = 206,   // a type word right after "is"
  kKyParseErrorThereName = 416,
  kKyParseErrorThereNoIs = 417,
  kKyParseErrorThereObject = 418,
  kKyParseErrorNoWith = 473,      // begins or ends without "with"
};

// The forms of "is". Each "not" form follows its positive one.
enum KyIsForm : uint8_t {
  kKyIsFormAmong = 1,
  kKyIsFormNotAmong = 2,
  kKyIsFormIs = 3,
  kKyIsFormIn = 4,
  kKyIsFormNot = 5,
  kKyIsFormNotIn = 6,
  kKyIsFormWithin = 7,
  kKyIsFormNotWithin = 8,
  kKyIsFormAmongDragData = 9,
  kKyIsFormNotAmongDragData = 10,
  kKyIsFormAmongClipboardData = 11,
  kKyIsFormNotAmongClipboardData = 12,
};

// The type codes of the is-a form (the istype table).
enum KyIsType : uint8_t {
  kKyIsTypeNone = 0,
  kKyIsTypeColor = 2,
  kKyIsTypeDate = 3,
  kKyIsTypeInteger = 4,
  kKyIsTypeBoolean = 5,
  kKyIsTypeNumber = 6,
  kKyIsTypePoint = 7,
  kKyIsTypeRectangle = 8,
  kKyIsTypeArray = 9,
  kKyIsTypeAscii = 10,
};

// What "there is" tests (the there table; 0 is an object reference).
enum KyThereKind : uint8_t {
  kKyThereKindObject = 0,
  kKyThereKindFolder = 1,
  kKyThereKindFile = 2,
  kKyThereKindProcess = 3,
  kKyThereKindUrl = 4,
};

// ---------------------------------------------------------------------------
// Logic

class KyGrouping : public KyExpression {
 public:
  KyGrouping();
  bool eval(KyEvalContext &x_context) override;
  bool canrunscript() const override { return false; }
  bool peekable() override { return !KyScriptStackExhausted() && m_right != nullptr && m_right->peekable(); }
  bool peeknumber(KyEvalContext &x_context, double &r_number) override;
};

class KyNot : public KyExpression {
 public:
  KyNot();
  bool eval(KyEvalContext &x_context) override;
};

class KyAnd : public KyExpression {
 public:
  KyAnd();
  bool eval(KyEvalContext &x_context) override;
};

class KyOr : public KyExpression {
 public:
  KyOr();
  bool eval(KyEvalContext &x_context) override;
};

// ---------------------------------------------------------------------------
// Bits: operands rounded half up to unsigned 32 bits (negative gives 0).

class KyBitNot : public KyExpression {
 public:
  KyBitNot();
  bool eval(KyEvalContext &x_context) override;
};

class KyBitOperator : public KyExpression {
 public:
  bool eval(KyEvalContext &x_context) override;

 protected:
  KyBitOperator(KyOperatorCode p_code, uint8_t p_rank, uint16_t p_left_error, uint16_t p_right_error);

 private:
  KyOperatorCode m_code;
  uint16_t m_left_error;
  uint16_t m_right_error;
};

class KyBitAnd : public KyBitOperator {
 public:
  KyBitAnd();
};

class KyBitOr : public KyBitOperator {
 public:
  KyBitOr();
};

class KyBitXor : public KyBitOperator {
 public:
  KyBitXor();
};

// ---------------------------------------------------------------------------
// Arithmetic

class KyArithmeticOperator : public KyExpression {
 public:
  // A tree of numbers and plain variables is worked out through peeknumber,
  // without a context per operand; anything else, and any failure, takes
  // the full path.
  bool eval(KyEvalContext &x_context) override;
  bool canrunscript() const override { return false; }
  bool peekable() override;
  bool peeknumber(KyEvalContext &x_context, double &r_number) override;

 protected:
  KyArithmeticOperator(KyOperatorCode p_code, uint8_t p_rank);

 private:
  // peeknumber after the stack check.
  bool peekoperands(KyEvalContext &x_context, double &r_number);

  KyOperatorCode m_code;
  // peekable, worked out once: 0 not yet, 1 yes, 2 no.
  uint8_t m_peekable;
};

class KyPlus : public KyArithmeticOperator {
 public:
  KyPlus();
};

class KyMinus : public KyArithmeticOperator {
 public:
  KyMinus();
};

class KyTimes : public KyArithmeticOperator {
 public:
  KyTimes();
};

class KyOver : public KyArithmeticOperator {
 public:
  KyOver();
};

class KyDiv : public KyArithmeticOperator {
 public:
  KyDiv();
};

class KyMod : public KyArithmeticOperator {
 public:
  KyMod();
};

class KyWrap : public KyArithmeticOperator {
 public:
  KyWrap();
};

class KyPow : public KyArithmeticOperator {
 public:
  KyPow();
};

// ---------------------------------------------------------------------------
// Text

class KyConcat : public KyExpression {
 public:
  KyConcat();
  bool eval(KyEvalContext &x_context) override;
  bool canrunscript() const override { return false; }

 protected:
  KyConcat(bool p_space);

 private:
  bool m_space;
};

class KyConcatSpace : public KyConcat {
 public:
  KyConcatSpace();
};

class KyContains : public KyExpression {
 public:
  KyContains();
  bool eval(KyEvalContext &x_context) override;
};

// begins with, ends with.
class KyAffixOperator : public KyExpression {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  bool eval(KyEvalContext &x_context) override;

 protected:
  explicit KyAffixOperator(bool p_at_end);

 private:
  bool m_at_end;
};

class KyBegins : public KyAffixOperator {
 public:
  KyBegins();
};

class KyEnds : public KyAffixOperator {
 public:
  KyEnds();
};

// ---------------------------------------------------------------------------
// Comparison

class KyComparisonOperator : public KyExpression {
 public:
  bool eval(KyEvalContext &x_context) override;

 protected:
  explicit KyComparisonOperator(KyOperatorCode p_code);

 private:
  KyOperatorCode m_code;
};

class KyLessThan : public KyComparisonOperator {
 public:
  KyLessThan();
};

class KyLessThanEqual : public KyComparisonOperator {
 public:
  KyLessThanEqual();
};

class KyGreaterThanEqual : public KyComparisonOperator {
 public:
  KyGreaterThanEqual();
};

class KyGreaterThan : public KyComparisonOperator {
 public:
  KyGreaterThan();
};

class KyNotEqual : public KyComparisonOperator {
 public:
  KyNotEqual();
};

class KyEqual : public KyComparisonOperator {
 public:
  KyEqual();
};

// ---------------------------------------------------------------------------
// The phrase operators

class KyIs : public KyExpression {
 public:
  KyIs();
  // After "is": the form, and for is a and is among their words. Answers
  // kKyParseStatusOperatorComplete when no right operand follows.
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  bool eval(KyEvalContext &x_context) override;

  KyIsForm getform() const { return m_form; }
  void setform(KyIsForm p_form) { m_form = p_form; }
  KyIsType gettype() const { return m_type; }
  void settype(KyIsType p_type) { m_type = p_type; }
  KyChunkType getchunktype() const { return m_chunk_type; }
  void setchunktype(KyChunkType p_type) { m_chunk_type = p_type; }

 private:
  bool evaltype(KyEvalContext &x_context);
  bool evaltwooperands(KyEvalContext &x_context);
  bool evalamong(KyEvalContext &x_context, KyEvalContext &p_right);
  bool evalboard(KyEvalContext &x_context);

  KyIsForm m_form;
  KyIsType m_type;
  KyChunkType m_chunk_type;
};

class KyThere : public KyExpression {
 public:
  KyThere();
  // After "there": "is", an optional "not", an optional type word, then a
  // target word of the there table and its name, or an object reference.
  // Answers kKyParseStatusOperatorComplete.
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  bool eval(KyEvalContext &x_context) override;

  bool isnegated() const { return m_form == kKyIsFormNot; }
  void setnegated(bool p_negated) { m_form = p_negated ? kKyIsFormNot : kKyIsFormIs; }
  KyThereKind getkind() const { return m_kind; }
  void setkind(KyThereKind p_kind) { m_kind = p_kind; }

 private:
  KyIsForm m_form;  // is or is not
  KyThereKind m_kind;
  // The object reference of the object form (a chunk expression).
  std::unique_ptr<KyExpression> m_chunk;
};

// A new, unparsed operator node of the code's class; an unknown code gives
// a bare KyExpression of rank 14. KyNewOperator (script/factories.h) makes
// its nodes here.
std::unique_ptr<KyExpression> KyNewOperatorNode(KyOperatorCode p_code);

#endif
