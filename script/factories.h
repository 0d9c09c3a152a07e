// The factories that turn a keyword-table code into a new, unparsed node of
// the right class; the node then parses itself.
//
// The operator classes are few and fixed: KyNewOperator hands the code to
// the operators (script/operators.h). Statement and function classes live in
// a later layer (the built-in commands and functions), reached through the
// KyStatementFactory seam, so a new class is added without touching the
// parser. A code with no class of its own still gives a node that parses,
// and fails with kKyErrorNotAvailable when run, never a silent success.
#ifndef KY_SCRIPT_FACTORIES_H
#define KY_SCRIPT_FACTORIES_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "script/expression.h"
#include "script/keyword_codes.h"
#include "script/statement.h"

// Parse error of a function word that has no class of its own.
enum : uint16_t {
  kKyParseErrorBadFunction = 141,
};

// A new operator node for an operator code (1 grouping to 29 ends with;
// script/operators.h). A code outside that range gives a bare KyExpression
// of rank 14. Null only for a code whose class is not built in, which the
// parser reports as a parse error.
std::unique_ptr<KyExpression> KyNewOperator(KyOperatorCode p_code);

// KyStatementFactory: the classes of the built-in commands and functions,
// which the layer above supplies.
//
// Contract:
// - newstatement is asked only for a code of the statement table that has
//   a keyword, other than "_internal" and the handler-start words (the
//   script layer serves those itself). It gives a new, unparsed statement
//   of the code's class, or a KyUnavailableStatement for a code with no
//   class; null only when memory runs out.
// - newfunction is asked only for a code that KyFunctionCodeHasClass. It
//   gives a new, unparsed node of the code's class, or a
//   KyUnavailableFunction for a code with no class; null only when memory
//   runs out.
// - Neither keeps the node: the caller owns it. Both may be asked while a
//   script parses at any time after start-up.
class KyStatementFactory {
 public:
  virtual ~KyStatementFactory() = default;
  virtual std::unique_ptr<KyStatement> newstatement(KyStatementCode p_code) = 0;
  virtual std::unique_ptr<KyExpression> newfunction(KyFunctionCode p_code) = 0;
};

// A new, unparsed statement for a code of the statement table; null only
// when memory runs out. "_internal" gives a KyInternal; the handler-start
// words a KyCommand; any other keyword what the KyStatementFactory seam
// gives; a code without a keyword (0, 34, 89, 101, 120, past 133) a bare
// KyStatement.
std::unique_ptr<KyStatement> KyNewStatement(KyStatementCode p_code);

// A new built-in function node; null only when memory runs out. A code
// without a class (the template words 208-219 and the codes without a word)
// gets a KyGenericFunction; any other what the KyStatementFactory seam
// gives.
std::unique_ptr<KyExpression> KyNewFunction(KyFunctionCode p_code);

constexpr uint32_t kKyStatementCodeLimit = 134;  // statement codes are below this
constexpr uint32_t kKyFunctionCodeLimit = 253;   // function codes are below this

// Whether a statement code has a keyword, and whether a function code has a
// class of its own (a word that is not a template word).
bool KyStatementCodeHasKeyword(KyStatementCode p_code);
bool KyFunctionCodeHasClass(KyFunctionCode p_code);
// The first keyword of a code in its table ("clear" for 26, "abs" for 1),
// or null.
const char *KyStatementCodeGetKeyword(KyStatementCode p_code);
const char *KyFunctionCodeGetKeyword(KyFunctionCode p_code);

// Chunk and property expressions. Null while their classes are not built
// in; the expression parser then answers as for a chunk or property that
// failed to parse.
std::unique_ptr<KyExpression> KyNewChunkExpression();
std::unique_ptr<KyExpression> KyNewPropertyExpression();

// A built-in function without a class of its own: parses as a function
// without arguments ("the templateButton" or "templateButton()"; otherwise
// 124 and 141) and fails when evaluated (kKyErrorNotAvailable).
class KyGenericFunction : public KyExpression {
 public:
  explicit KyGenericFunction(KyFunctionCode p_code) : m_code(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  bool eval(KyEvalContext &x_context) override;
  KyFunctionCode getcode() const { return m_code; }

 private:
  KyFunctionCode m_code;
};

// A built-in function with no class in the KyStatementFactory seam. It reads the
// arguments any function could have, so that scripts using it still parse:
// after "the" an optional "of" (or "on") and one operand; otherwise a
// parenthesised list of any length ("()" included); neither is 124 and 141.
// Evaluating it fails with kKyErrorNotAvailable and the function's word.
class KyUnavailableFunction : public KyExpression {
 public:
  explicit KyUnavailableFunction(KyFunctionCode p_code);
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  bool eval(KyEvalContext &x_context) override;
  KyFunctionCode getcode() const { return m_code; }
  // The argument after "of" ("the" form), else null.
  KyExpression *getoperand() const { return m_operand.get(); }
  KyParameter *getarguments() const { return m_arguments.get(); }

 private:
  KyFunctionCode m_code;
  std::unique_ptr<KyExpression> m_operand;
  std::unique_ptr<KyParameter> m_arguments;
};

// The statement made for a handler-start word (on, command, function,
// getprop, setprop, private) inside a handler: its parse fails without an
// error of its own, so the handler reports 166.
class KyCommand : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
};

// A command with no class in the KyStatementFactory seam. Its parse accepts the words
// of the line up to its end, or up to an "else" outside parentheses (given
// back, for the one-line form of "if"), so scripts that merely contain the
// command still parse; a lexical error still fails. Its exec fails with
// kKyErrorNotAvailable at its line and column, with the keyword as token.
class KyUnavailableStatement : public KyStatement {
 public:
  explicit KyUnavailableStatement(KyStatementCode p_code) : m_code(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  KyStatementCode getcode() const { return m_code; }

 private:
  KyStatementCode m_code;
};

#endif
