// The factories that turn a keyword-table code into a new, unparsed node of
// the right class; the node then parses itself.
//
// The operator classes are few and fixed: KyNewOperator hands the code to
// the operators (script/operators.h). Statement and function classes live in later subsystems
// (the built-in commands and functions): each registers the maker of its
// class here at engine start-up (KyRegisterStatement, KyRegisterFunction),
// so a new class is added without touching the factory. A code whose class
// is not registered yet still gives a node that parses, and fails with
// kKyErrorNotAvailable when run, never a silent success.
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

// A new, unparsed statement for a code of the statement table; null only
// when memory runs out. A registered code gets its class; "_internal" a
// KyInternal; the handler-start words a KyCommand; a keyword whose class is
// not registered a KyUnavailableStatement; a code without a keyword (0, 34,
// 89, 101, 120, past 133) a bare KyStatement.
std::unique_ptr<KyStatement> KyNewStatement(KyStatementCode p_code);

// A new built-in function node; null only when memory runs out. A
// registered code gets its class; a code without a class (the template
// words 208-219 and the codes without a word) a KyGenericFunction; any other
// a KyUnavailableFunction.
std::unique_ptr<KyExpression> KyNewFunction(KyFunctionCode p_code);

// Makers of statement and function classes. A maker serving several
// keywords tells them apart by the code it is given.
typedef std::unique_ptr<KyStatement> (*KyStatementConstructor)(KyStatementCode p_code);
typedef std::unique_ptr<KyExpression> (*KyFunctionConstructor)(KyFunctionCode p_code);

constexpr uint32_t kKyStatementCodeLimit = 134;  // statement codes are below this
constexpr uint32_t kKyFunctionCodeLimit = 253;   // function codes are below this

// Installs (or with null removes) the maker of a code's class; a later
// registration replaces an earlier one. False for a code out of range, and
// for the codes the factory itself serves (none, _internal, the
// handler-start words, the codes without a keyword).
// Constructors for classes made with no arguments, and with their code.
template <typename T>
std::unique_ptr<KyStatement> KyStatementMake(KyStatementCode) {
  return KyMakeOwned<T>();
}
template <typename T>
std::unique_ptr<KyStatement> KyStatementMakeWithCode(KyStatementCode p_code) {
  return KyMakeOwned<T>(p_code);
}

bool KyRegisterStatement(KyStatementCode p_code, KyStatementConstructor p_constructor);
// False for a code out of range or without a class (templates, no word).
bool KyRegisterFunction(KyFunctionCode p_code, KyFunctionConstructor p_constructor);
// The registered maker, or null.
KyStatementConstructor KyGetStatementConstructor(KyStatementCode p_code);
KyFunctionConstructor KyGetFunctionConstructor(KyFunctionCode p_code);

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

// A built-in function whose class is not registered yet. It reads the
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

// A command whose class is not registered yet. Its parse accepts the words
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
