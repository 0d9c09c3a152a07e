// The expression parser (KyScriptCursor::parseexpression, insertfactor and
// insertoperator, declared with the cursor) and the comma operator it makes
// itself.
//
// The parser reads tokens once, left to right, with at most one token of
// look-ahead, and builds the tree by precedence rank (script/expression.h):
// a binary operator climbs from the current node while the parent binds at
// least as tightly, then takes the node reached as its left operand; "^"
// instead takes the right operand of another "^" (grouping to the right).
// An open parenthesis has rank 1, so climbing never passes one; it takes
// rank 14 when it closes and is an operand from then on.
//
// On failure the partly built tree stays in the root for the caller to
// delete, and at least one parse error has been added.
//
// Main thread only.
#ifndef KY_SCRIPT_EXPRESSION_PARSER_H
#define KY_SCRIPT_EXPRESSION_PARSER_H

#include <cstdint>

#include "script/expression.h"

// Parse errors of expressions.
enum : uint16_t {
  kKyParseErrorBadChunk = 109,           // a chunk or object expression failed
  kKyParseErrorBadTheFunction = 110,     // a function word after "the" failed
  kKyParseErrorOperandExpected = 112,    // a binary operator or comma where an operand belongs
  kKyParseErrorOperandAfterOperand = 113,  // a prefix operator or "(" after a complete operand
  kKyParseErrorNoOperand = 114,          // nothing to start with; the line ends where an operand belongs
  kKyParseErrorNoLeftOperand = 115,      // a binary operator with no left operand
  kKyParseErrorUnclosedParenthesis = 116,
  kKyParseErrorBadFactor = 117,          // a token that cannot start an operand
  kKyParseErrorBadNumber = 118,          // also a name when explicitVariables is set
  kKyParseErrorBadContinuation = 119,    // inside parentheses, a token that cannot continue
};

// Execution errors of the comma operator.
enum : uint16_t {
  kKyErrorCommaLeft = 275,
  kKyErrorCommaRight = 276,
};

// Nested expressions (subscripts, arguments, chunk and property parts) go
// at most this deep; deeper is kKyParseErrorBadFactor, so hostile text cannot exhaust
// the stack.
enum : uint32_t { kKyMaxExpressionNesting = 64 };

// The global property explicitVariables: when set an unknown name is error
// 118 instead of becoming a variable or a literal.
extern bool Kyexplicitvariables;

// The comma operator, rank 9: the left text, ",", the right text.
class KyComma : public KyExpression {
 public:
  KyComma() { m_rank = kKyPrecedenceConcatenation; }
  bool eval(KyEvalContext &x_context) override;
};

#endif
