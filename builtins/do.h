// The commands that run script text or steer execution as a whole: do and
// debugDo, include and require (refused in this runtime), assert, wait and
// quit. The stack of running contexts they read is the script layer's
// (script/exec_contexts.h), declared here through its header.
//
// Main thread, script fiber only.
#ifndef KY_BUILTINS_DO_H
#define KY_BUILTINS_DO_H

#include <cstdint>
#include <memory>

#include "script/debug_state.h"  // the trace flags quit changes
#include "script/exec_contexts.h"  // the stack of running contexts do reads
#include "script/expression.h"
#include "script/keyword_codes.h"
#include "script/statement.h"

class KyEvalContext;
class KyHandler;
class KyStack;

// Parse errors.
enum : uint16_t {
  kKyParseErrorDoBadScript = 83,
  kKyParseErrorDoBadLanguage = 84,
  kKyParseErrorWaitBadExpression = 449,
  kKyParseErrorWaitNoToken = 450,
  kKyParseErrorDoBadIn = 481,  // neither "browser" nor "caller" after "in"
  kKyParseErrorIncludeBadFile = 514,
  kKyParseErrorAssertBadExpression = 538,
};

// Execution errors.
enum : uint16_t {
  kKyErrorDoBadScript = 163,
  kKyErrorDoBadLanguage = 164,
  kKyErrorWaitAborted = 624,
  kKyErrorWaitBadExpression = 625,
  kKyErrorWaitNotANumber = 626,
  kKyErrorDoInBrowser = 702,  // the installer mode runs no browser; at line 0, column 0
  kKyErrorIncludeRefused = 732,
  kKyErrorIncludeBadFile = 733,
  kKyErrorRequireRefused = 735,
  kKyErrorDoNoCaller = 778,
};


// The flags of KyDebugDo.
enum : uint8_t {
  kKyDoFlagInBrowser = 1,
  kKyDoFlagDebug = 2,
  kKyDoFlagInCaller = 4,
};

// do and debugDo: a value run as statements, or as a script of another
// installed language. debugDo runs its text in the entry of the stack the
// debugger chose (Kydebugcontext, script/debug_state.h).
class KyDebugDo : public KyStatement {
 public:
  // debugDo sets kKyDoFlagDebug.
  explicit KyDebugDo(KyStatementCode p_code);

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  uint8_t getflags() const { return m_flags; }

 private:
  KyExecStatus execalternate(KyEvalContext &x_context);

  KyHandler *m_handler;  // where the statement was parsed
  std::unique_ptr<KyExpression> m_script;
  std::unique_ptr<KyExpression> m_language;
  uint8_t m_flags;
};

// include and require: server-page inclusion, which this runtime refuses.
class KyInclude : public KyStatement {
 public:
  explicit KyInclude(KyStatementCode p_code);

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  // Always 0: 733 when the file expression fails, else 735 or 732.
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_file;
  bool m_require;
};

enum KyAssertMode : uint32_t {
  kKyAssertModePlain = 0,
  kKyAssertModeTrue = 1,
  kKyAssertModeFalse = 2,
  kKyAssertModeSuccess = 3,
  kKyAssertModeFailure = 4,
};

class KyAssert : public KyStatement {
 public:
  KyAssert();

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  // 1 when the assertion holds; otherwise the status of "assertError".
  KyExecStatus exec(KyEvalContext &x_context) override;

  KyAssertMode getmode() const { return m_mode; }

 private:
  KyExecStatus sendfailure(KyEvalContext &x_context);

  KyAssertMode m_mode;
  std::unique_ptr<KyExpression> m_expression;
};

// The modes of wait: codes of the repeat table.
enum : uint32_t {
  kKyWaitModeDuration = 2,
  kKyWaitModeUntil = 5,
  kKyWaitModeWhile = 6,
};

class KyWait : public KyStatement {
 public:
  KyWait();

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  uint32_t getmode() const { return m_mode; }
  // kKyFunctionMillisec, kKyFunctionSec or kKyFunctionTick.
  KyFunctionCode getunit() const { return m_unit; }
  bool withmessages() const { return m_with_messages; }
  bool hasexpression() const { return m_expression != nullptr; }

 private:
  KyExecStatus waitfor(KyEvalContext &x_context);
  KyExecStatus waitwhile(KyEvalContext &x_context, bool p_until);

  uint32_t m_mode;
  std::unique_ptr<KyExpression> m_expression;  // null for "wait for messages"
  KyFunctionCode m_unit;
  bool m_with_messages;
};

class KyQuit : public KyStatement {
 public:
  // Always normal: an exit code that does not parse is dropped silently.
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  // 1. A handler of "shutDownRequest" that neither passes nor declines
  // refuses the quit; otherwise Kyquit and Kyexittop are set.
  KyExecStatus exec(KyEvalContext &x_context) override;

  bool hasexitcode() const { return m_exit_code != nullptr; }

 private:
  std::unique_ptr<KyExpression> m_exit_code;
};

// Registers do, debugDo, include, require, assert, wait and quit with the
// statement factory. Idempotent.
void KyDoRegisterStatements();

#endif
