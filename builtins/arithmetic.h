// The commands that change a container in place: add, subtract, multiply
// and divide (a number, or every element of an array), combine and split
// (between an array and text), intersect and union (two arrays by key) and
// compact (a stack).
//
//   add <value> [to] <destination>       subtract <value> [from] <destination>
//   multiply <destination> [by] <value>  divide <destination> [by] <value>
//   combine | split <variable> [with | by | using] column | row |
//       <delimiter> [and <second delimiter>] [as set]
//   intersect | union <variable> [with | by] <array> [recursively]
//   compact <stack>
//
// The array work itself is the variable values' (core/variable_value.h).
// A command that fails before it stores leaves its destination as it was.
//
// Main thread only.
#ifndef KY_BUILTINS_ARITHMETIC_H
#define KY_BUILTINS_ARITHMETIC_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/keyword_codes.h"
#include "script/statement.h"
#include "script/variable_expression.h"

// Parse and execution errors of combine, split, intersect, union, compact.
enum : uint16_t {
  kKyParseErrorArrayBadVariable = 14,
  kKyParseErrorArrayBadPreposition = 15,
  kKyParseErrorArrayBadDelimiter = 16,
  kKyParseErrorArrayBadAsSet = 523,
  kKyParseErrorCompactBadStack = 53,
  kKyErrorArrayCommand = 23,
  kKyErrorCompactNoObject = 110,
  kKyErrorCompactNotStack = 111,
};

// The errors of one arithmetic command, in the order of its table.
struct KyArithmeticErrors {
  uint16_t parse_value;
  uint16_t parse_preposition;
  uint16_t parse_destination;
  uint16_t value;        // the value is not a number
  uint16_t destination;  // the destination cannot be used
  uint16_t array;        // the element-wise operation failed
  uint16_t array_value;  // an array value with a destination that is none
  uint16_t store;        // the store into the chunk failed
  uint16_t overflow;     // not finite (0 when the command has none)
};

// add, subtract, multiply and divide: one class, told apart by the code.
class KyArithmeticCommand : public KyStatement {
 public:
  explicit KyArithmeticCommand(KyStatementCode p_code);

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  bool getsamevariable() const { return m_same_variable; }

 private:
  KyParseStatus parsevalue(KyScriptCursor &p_cursor);
  KyParseStatus parsepreposition(KyScriptCursor &p_cursor);
  KyParseStatus parsedestination(KyScriptCursor &p_cursor);
  // destination op value, with the overflow check of multiply and divide.
  bool compute(double p_destination, double p_value, double &r_result) const;
  KyExecStatus fail(uint16_t p_code) const;

  KyStatementCode m_code;
  const KyArithmeticErrors &m_errors;
  std::unique_ptr<KyExpression> m_value;
  // A destination that is no plain existing variable; when it names a bare
  // variable, m_variable borrows its reference.
  std::unique_ptr<KyChunk> m_chunk;
  std::unique_ptr<KyVariableExpression> m_own_variable;
  KyVariableExpression *m_variable;
  bool m_same_variable;
};

// Whether the value's root variable is the destination's variable.
bool KySameVariable(KyExpression *p_value, KyChunk *p_chunk, KyVariableExpression *p_variable);

// combine and split.
class KyCombine : public KyStatement {
 public:
  explicit KyCombine(KyStatementCode p_code);
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  bool delimiters(KyEvalContext &x_context, char &r_first, char &r_second, bool &r_has_second);

  std::unique_ptr<KyVariableExpression> m_variable;
  std::unique_ptr<KyExpression> m_first;
  std::unique_ptr<KyExpression> m_second;
  bool m_combine;
  uint8_t m_mode;  // low bits 0 delimiters, 1 by row, 2 by column; 16 as set
};

// intersect and union.
class KyIntersectCmd : public KyStatement {
 public:
  explicit KyIntersectCmd(KyStatementCode p_code);
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyVariableExpression> m_variable;
  std::unique_ptr<KyExpression> m_array;
  uint8_t m_flags;  // 1 intersect, 2 the expression names the variable, 4 recursively
};

// compact: the stack's controls have nothing to compact yet, so it checks
// the object and succeeds.
class KyCompact : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_stack;
};

void KyArithmeticRegisterStatements();

#endif
