// KyExpression: the base of every node of an expression tree (literals,
// variable references, operators, built-in functions, chunks, properties),
// the argument parsers that functions share, KyParameter (one actual argument
// of a command or function call), KyFunctionCall (a call of a function
// handler written in script) and the comparison of two values.
//
// Tree shape: every node owns its left and right operands (raw pointers
// handed out by the getters borrow). A prefix operator
// and a parenthesis hold their single operand on the right. The root link
// points at the parent while the parser builds the tree and means nothing
// afterwards. Operands have rank 14; operators set their own rank
// (KyPrecedence) in their constructors.
//
// Truth: a value is true exactly when its text is "true" in any case.
// Numbers compare equal within a relative tolerance of 2.220446049250313e-15;
// texts compare bytewise under caseSensitive, else caselessly.
//
// Main thread only.
#ifndef KY_SCRIPT_EXPRESSION_H
#define KY_SCRIPT_EXPRESSION_H

#include <cstdint>
#include <memory>

#include "core/string_slice.h"
#include "core/variable_value.h"
#include "script/parse_status.h"
#include "script/stack_guard.h"

class KyScriptCursor;
class KyEvalContext;
class KyVariable;
class KyVariableExpression;
class KyObject;
class KyHandler;
class KyParameter;
struct KyName;

// Precedence ranks: higher binds tighter.
enum KyPrecedence : uint8_t {
  kKyPrecedenceOpenParenthesis = 1,
  kKyPrecedenceOr = 2,
  kKyPrecedenceAnd = 3,
  kKyPrecedenceBitOr = 4,
  kKyPrecedenceBitXor = 5,
  kKyPrecedenceBitAnd = 6,
  kKyPrecedenceEquality = 7,      // <> = is
  kKyPrecedenceRelation = 8,      // < <= >= > contains begins ends, is in
  kKyPrecedenceConcatenation = 9, // & && and the comma
  kKyPrecedenceAddition = 10,     // + -
  kKyPrecedenceMultiplication = 11,  // * / div mod wrap
  kKyPrecedencePower = 12,        // ^, grouping to the right
  kKyPrecedencePrefix = 13,       // not no bitnot there, unary + and -
  kKyPrecedenceOperand = 14,      // operands and closed parentheses
};

// The most arguments a built-in function's parameter list takes.
enum : uint32_t { kKyMaxFunctionParams = 7 };

// Parse errors of argument lists and calls.
enum : uint16_t {
  kKyParseErrorBadParam = 122,          // an argument expression failed
  kKyParseErrorNoOf = 123,              // the "the" form without "of"
  kKyParseErrorNoLeftParen = 124,       // no "(" after a function name
  kKyParseErrorParamCount = 125,        // no token, or more than seven arguments
  kKyParseErrorBadParamSeparator = 126, // neither "," nor ")" between arguments
  kKyParseErrorBadFunctionCall = 143,   // a call's parameter list failed
  kKyParseErrorBadCommandParam = 265,   // a command parameter failed
};

// Execution errors of comparisons, calls and parameters.
enum : uint16_t {
  kKyErrorCompareLeft = 198,
  kKyErrorCompareRight = 199,
  kKyErrorFunctionHandler = 219,  // not found, failed, or passed with nowhere to go
  kKyErrorFunctionArgument = 220,
  kKyErrorAborted = 240,
  kKyErrorParameter = 380,
};

class KyExpression {
 public:
  // Rank 14, position 0, no parent or operands.
  KyExpression();
  // Slot 1, destroy: deletes the left and right operands, without recursion
  // (a chain can be as long as its text). A derived destructor frees only
  // what its class holds itself and never touches the operands, which may
  // already be detached when it runs.
  virtual ~KyExpression();
  KyExpression(const KyExpression &) = delete;
  KyExpression &operator=(const KyExpression &) = delete;

  // Slot 2: the base records the position and answers normal. p_the tells
  // whether the word "the" came before the node's word.
  virtual KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the);
  // Slot 3: the value into the context. The base fails; every concrete class
  // replaces it. On failure an execution error has been added.
  virtual bool eval(KyEvalContext &x_context);
  // Slot 4: the variable and the value record a change must go to (an
  // addressed element is made when missing). The base fails.
  virtual bool evalcontainer(KyEvalContext &x_context, KyVariable *&r_variable, KyVariableValue *&r_value);
  // Slot 5: the variable the expression names, or null (the base).
  virtual KyVariable *evalvariable(KyEvalContext &x_context);
  // Slot 6: the expression as a variable reference, or null (the base).
  virtual KyVariableExpression *getvarref();
  // Whether evaluating the node itself (apart from its left and right
  // operands) may run script: a handler, function, property, callback or
  // object access. Only the pure nodes that evaluate nothing but their
  // operands answer false.
  virtual bool canrunscript() const { return true; }
  // Whether the node is made only of parts that peeknumber can read: number
  // literals, plain variable references, arithmetic and parentheses. The
  // base answers false.
  virtual bool peekable() { return false; }
  // The node's value as a number, had without running script, adding an
  // error or changing anything: true with r_number. False when it cannot
  // be had so (the base; a value that is text but no number, an array, a
  // division by zero): nothing has happened then, and the caller evaluates
  // the node as usual, which reports what is wrong.
  virtual bool peeknumber(KyEvalContext &x_context, double &r_number);

  // Whether the fiber's stack is too deep to evaluate operands
  // (script/stack_guard.h); then error 2 has been added at the node.
  bool stackexhausted() const { return KyScriptStackExhausted() && addrecursionerror(); }

  // Line and column by the one rule of every parse operation: the cursor's
  // line, and its column less the bytes from the previous token's start to
  // the position, at least 1.
  void markposition(KyScriptCursor &p_cursor);

  uint16_t getline() const { return m_line; }
  uint16_t getcolumn() const { return m_column; }
  void setposition(uint16_t p_line, uint16_t p_column) {
    m_line = p_line;
    m_column = p_column;
  }
  uint8_t getrank() const { return m_rank; }
  void setrank(uint8_t p_rank) { m_rank = p_rank; }
  // The parent while the tree is built.
  KyExpression *getroot() const { return m_root; }
  void setroot(KyExpression *p_root) { m_root = p_root; }
  KyExpression *getleft() const { return m_left.get(); }
  KyExpression *getright() const { return m_right.get(); }
  // The setters delete what was there; the takers detach the operand.
  void setleft(std::unique_ptr<KyExpression> p_left) { m_left = std::move(p_left); }
  void setright(std::unique_ptr<KyExpression> p_right) { m_right = std::move(p_right); }
  std::unique_ptr<KyExpression> takeleft() { return std::move(m_left); }
  std::unique_ptr<KyExpression> takeright() { return std::move(m_right); }

  // Argument parsers of built-in functions. Each records the position first.
  // p_the says the function word came after "the". On failure nothing read
  // is left over and, for a wrong count, the caller adds its own error.
  //
  // "(" then up to seven expressions (commas not allowed) separated by ","
  // up to ")"; "()" gives none.
  KyParseStatus parseparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> r_params[kKyMaxFunctionParams],
                            uint32_t &r_count);
  // After "the" nothing more; otherwise "()".
  KyParseStatus parsenoparams(KyScriptCursor &p_cursor, bool p_the);
  // After "the" an optional "of" or "on" and one expression; otherwise "()"
  // or one argument in parentheses. r_param is null when none was given.
  KyParseStatus parseoptionalparam(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_param, bool p_the);
  // After "the" "of" and one single operand; otherwise exactly one argument.
  KyParseStatus parseoneparam(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_param, bool p_the);
  // As parseoneparam after "the"; otherwise one or two arguments (r_second
  // null when one).
  KyParseStatus parseoneortwoparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_first,
                                    std::unique_ptr<KyExpression> &r_second, bool p_the);
  KyParseStatus parsetwoparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_first,
                               std::unique_ptr<KyExpression> &r_second);
  // r_third null when two.
  KyParseStatus parsetwoorthreeparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_first,
                                      std::unique_ptr<KyExpression> &r_second, std::unique_ptr<KyExpression> &r_third);
  KyParseStatus parsethreeparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_first,
                                 std::unique_ptr<KyExpression> &r_second, std::unique_ptr<KyExpression> &r_third);
  // r_params[4] null when four.
  KyParseStatus parsefourorfiveparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> r_params[5]);
  KyParseStatus parsesixparams(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> r_params[6]);

  // "(" then KyParameters separated by "," up to ")"; "()" gives an empty
  // list, and a comma right before ")" adds one more, empty, parameter.
  KyParseStatus parseparameterlist(KyScriptCursor &p_cursor, std::unique_ptr<KyParameter> &r_list);

  // Evaluates the left operand into the context (198 on failure) and the
  // right one into a fresh context with the caller's settings (199), then
  // compares them (KyCompareValues).
  bool compareoperands(KyEvalContext &x_context, int &r_result, bool p_arrays_allowed);

 protected:
  uint16_t m_line;
  uint16_t m_column;
  uint8_t m_rank;
  KyExpression *m_root;
  std::unique_ptr<KyExpression> m_left;
  std::unique_ptr<KyExpression> m_right;

 private:
  // Adds error 2 at the node; answers true.
  bool addrecursionerror() const;
  KyParseStatus parsecount(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> *r_params, uint32_t p_minimum,
                           uint32_t p_maximum);
  KyParseStatus parseofoperand(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_param);
  // Two or three (p_minimum 2) or exactly three arguments.
  KyParseStatus parsethree(KyScriptCursor &p_cursor, uint32_t p_minimum, std::unique_ptr<KyExpression> &r_first,
                           std::unique_ptr<KyExpression> &r_second, std::unique_ptr<KyExpression> &r_third);
};

// One actual argument of a command or function call.
class KyParameter {
 public:
  KyParameter();
  // No expression, no next, no binding; the cached value borrows the text
  // (objects/url_messages.cpp).
  explicit KyParameter(const KyStringSlice &p_text);
  // Deletes the expression, the cached value and the rest of the list.
  ~KyParameter();
  KyParameter(const KyParameter &) = delete;
  KyParameter &operator=(const KyParameter &) = delete;

  // Records the position and parses one expression (commas not allowed);
  // failure is 265 at the parameter's position.
  KyParseStatus parse(KyScriptCursor &p_cursor);
  // The cached value when there is one (text and arrays borrowed), else the
  // expression's value (380 on failure).
  bool eval(KyEvalContext &x_context);
  // Caches the context's value (own text copied, borrowed text kept
  // borrowed, an array copied) and drops any binding.
  bool setvalue(KyEvalContext &p_context);
  // The bound variable's value, else the cached one (borrowed).
  bool getvalue(KyEvalContext &x_context);
  KyVariable *evalvariable(KyEvalContext &x_context);
  bool evalcontainer(KyEvalContext &x_context, KyVariable *&r_variable, KyVariableValue *&r_value);
  KyVariable *getvariable() const { return m_variable; }
  void setvariable(KyVariable *p_variable) { m_variable = p_variable; }
  // Frees the cached value (the expression is evaluated again next time).
  void clearvalue();
  bool hasvalue() const { return m_has_value; }

  KyParameter *getnext() const { return m_next.get(); }
  // Deletes the rest of the list that was there.
  void setnext(std::unique_ptr<KyParameter> p_next) { m_next = std::move(p_next); }
  std::unique_ptr<KyParameter> takenext() { return std::move(m_next); }
  KyExpression *getexpression() const { return m_expression.get(); }
  // Deletes the previous expression.
  void setexpression(std::unique_ptr<KyExpression> p_expression) { m_expression = std::move(p_expression); }
  uint16_t getline() const { return m_line; }
  uint16_t getcolumn() const { return m_column; }
  // Records the position by the parse-position rule.
  void setposition(KyScriptCursor &p_cursor);

 private:
  uint16_t m_line;
  uint16_t m_column;
  std::unique_ptr<KyExpression> m_expression;
  std::unique_ptr<KyParameter> m_next;
  KyVariable *m_variable;  // bound when passed by reference
  KyVariableValue m_value;
  bool m_has_value;
};

// Deletes a list of parameters from its head; null allowed. For lists
// handed around as raw pointers (message parameters).
void KyParameterFreeList(KyParameter *p_list);

// A call of a function handler written in script ("foo(1, 2)"). Its value is
// the result variable's after the handler ran.
class KyFunctionCall : public KyExpression {
 public:
  // Retains the name; rank 14.
  explicit KyFunctionCall(KyName *p_name);
  ~KyFunctionCall() override;

  // Records the cursor's object and the position, then the parameter list;
  // failure is 143.
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  bool eval(KyEvalContext &x_context) override;

  KyName *getname() const { return m_name; }
  KyObject *getobject() const { return m_object; }
  KyParameter *getparameters() const { return m_parameters.get(); }
  KyHandler *getprivatehandler() const { return m_handler; }
  void setprivatehandler(KyHandler *p_handler) { m_handler = p_handler; }
  bool isresolved() const { return m_resolved; }
  void setresolved(bool p_resolved) { m_resolved = p_resolved; }

 private:
  KyName *m_name;
  KyHandler *m_handler;  // a private handler found at the first call
  KyObject *m_object;    // whose script was parsed
  std::unique_ptr<KyParameter> m_parameters;
  bool m_resolved;
};

// -1, 0 or 1 (a text comparison may answer any negative or positive
// number). p_settings gives caseSensitive and convertOctals. With arrays
// allowed an array is greater than any other value placed on its right and
// less on its left; without, an array compares as empty text.
int KyCompareValues(KyEvalContext &p_left, KyEvalContext &p_right, const KyEvalContext &p_settings,
                    bool p_arrays_allowed);
// The array with fewer elements is less; with equal counts the first
// differing element in the left's order decides, and a key missing on the
// right makes the left greater (32767).
int KyCompareArrays(const KyVariableValue &p_left, const KyVariableValue &p_right, const KyEvalContext &p_settings);

// Whether a value is true: its text is "true" in any case. Numbers and
// arrays are never true.
bool KyValueIsTrue(KyEvalContext &p_context);

// Makes p_fresh a context with an empty value and the caller's position and
// settings (object, handler, numberFormat, delimiters and flags), as the
// right operand of every binary operator needs.
void KyEvalContextCopySettings(KyEvalContext &r_fresh, const KyEvalContext &p_caller);

#endif
