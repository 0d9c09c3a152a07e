// The statements that shape the flow of a handler: if, switch, try with
// throw, the jumps exit, next, pass, break and return, and the declarations
// global, local and constant; plus what every block statement shares: the
// body reader, the statement-list runner and the rule for evaluating a
// header expression (repeat, in builtins/repeat.h, uses all three).
//
// Rules kept here:
// - a block runs its own lists and consumes only the statuses it owns
//   (switch: break; try: error and pass in the catch list); everything else
//   goes up unchanged, so a handler sees "exit handler", "return" and "pass"
//   from any depth;
// - "exit to top" raises Kyexittop and answers normal; every running list
//   then stops after the statement that is running, answers normal and adds
//   no error of its own;
// - failures read from the innermost cause outward: a block adds its own
//   error after the inner statement's;
// - exec changes no field of a statement, so one parsed handler may run
//   recursively;
// - blocks nest by recursion, in the parse and in the run: a nested
//   statement is parsed, and a block run, only while the stack check allows
//   (parse error 2, execution error 2; script/stack_guard.h).
//
// Main thread, script fiber only.
#ifndef KY_BUILTINS_CONTROL_H
#define KY_BUILTINS_CONTROL_H

#include <cstdint>
#include <memory>

#include "script/expression.h"
#include "script/keyword_codes.h"
#include "script/keywords.h"
#include "script/owned_array.h"
#include "script/statement.h"
#include "script/variable_expression.h"

class KyScriptCursor;
class KyEvalContext;

// Parse errors.
enum : uint16_t {
  kKyParseErrorConstantValue = 56,     // "constant x =" with no or a refused value
  kKyParseErrorConstantNoValue = 57,   // "constant x" without "="
  kKyParseErrorExitWord = 97,          // exit: missing or unknown word
  kKyParseErrorExitToWord = 98,        // exit to: nothing follows
  kKyParseErrorGlobalName = 148,
  kKyParseErrorIfCondition = 184,
  kKyParseErrorIfEndOfText = 185,
  kKyParseErrorIfStatement = 186,      // a statement of a list failed to parse
  kKyParseErrorIfToken = 187,          // the tokenizer failed
  kKyParseErrorIfNotCommand = 188,
  kKyParseErrorIfNoThen = 189,         // a statement where neither then nor else came
  kKyParseErrorIfWord = 190,           // end without if, or a misplaced block word
  kKyParseErrorLocalValue = 218,       // "local x =" with no or a refused value
  kKyParseErrorDeclarationName = 219,  // also the catch variable
  kKyParseErrorDeclarationShadow = 220,
  kKyParseErrorNextNoWord = 255,
  kKyParseErrorNextWord = 256,
  kKyParseErrorPassName = 269,
  kKyParseErrorReturnValue = 351,
  kKyParseErrorSwitchCase = 409,       // a case that does not parse, or a stray block word
  kKyParseErrorSwitchExpression = 410,
  kKyParseErrorSwitchStatement = 411,
  kKyParseErrorSwitchToken = 412,
  kKyParseErrorSwitchNotCommand = 413,
  kKyParseErrorSwitchEnd = 414,
  kKyParseErrorThrowValue = 419,
  kKyParseErrorTryStatement = 425,     // also a stray block word
  kKyParseErrorTryToken = 426,
  kKyParseErrorTryNotCommand = 427,
  kKyParseErrorTryEnd = 428,
  kKyParseErrorPassPrivate = 472,
};

// Execution errors.
enum : uint16_t {
  kKyErrorIfCondition = 252,
  kKyErrorIfStatement = 253,
  kKyErrorReturnValue = 511,
  kKyErrorSwitchValue = 585,
  kKyErrorSwitchCase = 586,
  kKyErrorSwitchStatement = 587,
  kKyErrorThrowValue = 592,
  kKyErrorTryStatement = 603,
};

// Registers the classes of this file with the statement factory. Engine
// start-up calls it once; calling it again changes nothing.
void KyControlRegisterStatements();

// ---------------------------------------------------------------------------
// Shared by the block statements

// Evaluates a header expression (condition, count, container, bound, switch
// or case value) into the context. A failure is offered to the debugger's
// error hook while it is active, no try runs and error dialogs are not
// locked, and evaluated again while the hook accepts; otherwise p_error is
// added at the statement's position and the answer is false.
bool KyControlEvalExpression(KyExpression *p_expression, KyEvalContext &x_context, const KyStatement &p_owner,
                             uint16_t p_error);
// The same, and the value must be a number (or text that reads as one).
bool KyControlEvalNumber(KyExpression *p_expression, KyEvalContext &x_context, const KyStatement &p_owner,
                         uint16_t p_error, double &r_number);

// Runs one statement the way every list does: exec, then the pending screen
// update.
KyExecStatus KyControlExecStatement(KyStatement *p_statement, KyEvalContext &x_context);

// Runs a statement list from p_first to its end: the debugger's line hook,
// exec, the screen update, then the status. Answers normal when the list ran
// out or stopped because Kyexittop is set; error after adding p_error at the
// owner's position (nothing under Kyexittop); any other status of a
// statement as it came, which stops the list.
KyExecStatus KyStatementListRun(KyStatement *p_first, KyEvalContext &x_context, const KyStatement &p_owner,
                                uint16_t p_error);

// A list being filled at parse time; it owns its statements until they are
// taken.
class KyStatementChain {
 public:
  KyStatementChain() : m_last(nullptr), m_count(0) {}
  KyStatementChain(const KyStatementChain &) = delete;
  KyStatementChain &operator=(const KyStatementChain &) = delete;

  void append(std::unique_ptr<KyStatement> p_statement);
  KyStatement *getfirst() const { return m_first.get(); }
  uint32_t getcount() const { return m_count; }

 private:
  std::unique_ptr<KyStatement> m_first;
  KyStatement *m_last;
  uint32_t m_count;
};

// The numbers one body reader reports.
struct KyBodyErrors {
  uint16_t failed;   // a statement failed to parse
  uint16_t word;     // a block word the statement does not take
  uint16_t token;    // the tokenizer failed
  uint16_t command;  // a token that starts no command
  uint16_t end;      // the text ended, or "end" without the statement's word
};

// What the body reader fills: the statement says where a statement goes and
// what a block word (case, catch, default, else, finally, then) means to it.
class KyStatementBody {
 public:
  virtual ~KyStatementBody() {}
  // Normal: taken; error: failed after adding an error; no match: the
  // reader reports the word error.
  virtual KyParseStatus blockword(KyScriptCursor &x_cursor, KyTokenType p_type);
  virtual void append(std::unique_ptr<KyStatement> p_statement) = 0;
};

// Reads statements line by line up to "end" and the statement's own keyword.
// With p_script_end_ends the end of the script also ends the body.
KyParseStatus KyStatementReadBody(KyScriptCursor &x_cursor, KyStatementCode p_own, const KyBodyErrors &p_errors,
                                  bool p_script_end_ends, KyStatementBody &x_body);

// The new statement a token starts: a statement keyword's class, a command
// call for any other identifier, else null. Null too when memory runs out,
// and after parse error 2 when the stack is too deep (script/stack_guard.h).
std::unique_ptr<KyStatement> KyControlNewStatementForToken(KyScriptCursor &x_cursor, KyCharClass p_kind);

// A loop or catch variable name: an identifier that is no factor keyword
// and no constant.
bool KyControlIsVariableName(KyScriptCursor &x_cursor, KyCharClass p_kind);

// ---------------------------------------------------------------------------
// The statements

class KyIf : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  KyStatement *getthenlist() const { return m_then.getfirst(); }
  KyStatement *getelselist() const { return m_else.getfirst(); }

 private:
  struct Layout;
  // The parts of the lines after the condition. Each answers normal or
  // error for the whole parse, or no match to read on.
  KyParseStatus parselineend(KyScriptCursor &x_cursor, Layout &x_layout);
  KyParseStatus parseblockword(KyScriptCursor &x_cursor, KyTokenType p_type, Layout &x_layout);
  KyParseStatus parsestatement(KyScriptCursor &x_cursor, KyCharClass p_kind, Layout &x_layout);

  std::unique_ptr<KyExpression> m_condition;
  KyStatementChain m_then;
  KyStatementChain m_else;
};

class KySwitch : public KyStatement {
 public:
  KySwitch();
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  uint16_t getcasecount() const { return static_cast<uint16_t>(m_cases.count()); }
  uint16_t getdefaultindex() const { return m_default; }

 private:
  friend class KySwitchBody;
  // False (the case still the caller's) when out of memory or full.
  bool addcase(std::unique_ptr<KyExpression> &&x_expression, uint16_t p_start);
  KyStatement *statementat(uint32_t p_index) const;

  // A case's expression and the index of its first statement in the body.
  struct Case {
    std::unique_ptr<KyExpression> expression;
    uint16_t start = 0;
  };

  std::unique_ptr<KyExpression> m_value;  // null: the cases are conditions
  KyOwnedArray<Case> m_cases;
  KyStatementChain m_body;
  uint16_t m_default;  // 0xFFFF: none
};

class KyTry : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  friend class KyTryBody;
  friend class KyTryRun;
  KyStatementChain m_try;
  KyStatementChain m_catch;
  KyStatementChain m_finally;
  std::unique_ptr<KyVariableExpression> m_error_variable;
};

class KyThrow : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_value;
};

class KyExit : public KyStatement {
 public:
  KyExit() : m_status(kKyExecStatusExitHandler) {}
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  uint32_t getstatus() const { return m_status; }

 private:
  uint32_t m_status;  // 3, 4, 5 or 6
};

class KyNext : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
};

class KyPass : public KyStatement {
 public:
  KyPass() : m_to_top(0) {}
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  uint32_t m_to_top;
};

class KyBreak : public KyStatement {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

class KyReturn : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parsewith(KyScriptCursor &x_cursor);

  std::unique_ptr<KyExpression> m_value;
  std::unique_ptr<KyExpression> m_url_result;
  std::unique_ptr<KyVariableExpression> m_url_variable;
};

// Declarations do their work at parse time; at run time they do nothing.
class KyGlobal : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
};

// "constant" and "local".
class KyConstant : public KyStatement {
 public:
  explicit KyConstant(bool p_constant) : m_constant(p_constant ? 1 : 0) {}
  KyParseStatus parse(KyScriptCursor &x_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parseentry(KyScriptCursor &x_cursor, KyCharClass p_kind);
  KyParseStatus parsevalue(KyScriptCursor &x_cursor, KyName *&r_value);

  uint8_t m_constant;
};

#endif
