// Handlers and handler lists at script level: script text parsed into a
// handler list and run through the harness.
//
// Two test statements stand in where the built-in commands are not the
// point: "breakpoint" is a probe ("show" records values, "set" assigns,
// "return" sets the result and answers return, "status" answers any status,
// "hook" runs a test function inside the handler), and "global", "local"
// and "constant" are plain declarations (names, optional "= value") that use
// the handler and handler-list declaration services the real classes use.
#include "script/handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/entry.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/expression_parser.h"
#include "script/factories.h"
#include "script/handler_list.h"
#include "script/statement.h"
#include "script/variable_expression.h"
#include "support/factory_override.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// What "show" and Mark recorded, with ";" between statements. It belongs to no harness, so a test
// that runs several scripts must clear it between them.
std::string g_log;
// Called by the "hook" operation with the context of the running handler, and its answer becomes
// the status of that statement. The tests' lambdas capture their locals by reference, so a hook
// must not run once its test body has returned.
std::function<KyExecStatus(KyEvalContext &)> g_hook;

// Evaluates in a context of its own that carries the caller's settings, so the caller's context is
// not overwritten with the value. The answers "<fail>" and "<array>" stand for a missing or
// failing expression and for a value that has no string form.
std::string Evaluate(KyExpression *p_expression, KyEvalContext &p_caller) {
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, p_caller);
  if (p_expression == nullptr || !p_expression->eval(t_value)) return "<fail>";
  if (!t_value.ensurestring()) return "<array>";
  return Text(t_value.getstring());
}

// One statement that does several jobs. Parsing just collects the parameters; the first one is
// evaluated at run time to choose the operation, and the rest are its operands. An unknown
// operation or a missing operand ends in an error status.
class Probe : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override {
    // The position is taken before parseparameters moves the cursor on, so that it belongs to the
    // statement and not to the text after it.
    markposition(p_cursor);
    return parseparameters(p_cursor, m_parameters);
  }
  KyExecStatus exec(KyEvalContext &x_context) override {
    // Without parameters the operation is an empty string. It matches no branch below, and the
    // statement fails.
    std::string t_op = m_parameters != nullptr ? Evaluate(m_parameters->getexpression(), x_context) : "";
    KyParameter *t_rest = m_parameters != nullptr ? m_parameters->getnext() : nullptr;
    if (t_op == "show") {
      std::string t_values;
      // Values are joined by commas, and an empty value still gets its comma: for a = 1 and an
      // empty b the record is "1,".
      for (KyParameter *t_parameter = t_rest; t_parameter != nullptr; t_parameter = t_parameter->getnext()) {
        std::string t_value = Evaluate(t_parameter->getexpression(), x_context);
        // Leaves before g_log is touched, so a "show" with one failing value records nothing, not
        // even the values before it. The nosuch(1) row relies on this with its empty log.
        if (t_value == "<fail>") return kKyExecStatusError;
        t_values += (t_parameter == t_rest ? "" : ",") + t_value;
      }
      g_log += (g_log.empty() ? "" : ";") + t_values;
      return kKyExecStatusNormal;
    }
    // The first operand is used as a variable and not for its value. getvarref answers null for
    // something that cannot be assigned to, and the statement then fails.
    if (t_op == "set" && t_rest != nullptr && t_rest->getnext() != nullptr) {
      KyVariableExpression *t_target = t_rest->getexpression()->getvarref();
      KyEvalContext t_value;
      KyEvalContextCopySettings(t_value, x_context);
      // The target is checked first and the new value fully evaluated next, so a failure in either
      // leaves the variable as it was.
      if (t_target == nullptr || !t_rest->getnext()->getexpression()->eval(t_value)) return kKyExecStatusError;
      return t_target->set(t_value, false) ? kKyExecStatusNormal : kKyExecStatusError;
    }
    // Stores the value in Kyresult before answering the return status, since a function call takes
    // its value from there. For f(4) with x & "!" the result is "4!".
    if (t_op == "return" && t_rest != nullptr) {
      KyEvalContext t_value;
      KyEvalContextCopySettings(t_value, x_context);
      if (!t_rest->getexpression()->eval(t_value)) return kKyExecStatusError;
      Kyresult->setvalue(t_value, false);
      return kKyExecStatusReturn;
    }
    // Turns the number in the script into a status, so a row can end a handler in ways that would
    // otherwise need real commands: 8 answers pass and 6 exits to the top. The operand must start
    // with a number, because std::stoi throws on other text.
    if (t_op == "status" && t_rest != nullptr)
      return static_cast<KyExecStatus>(std::stoi(Evaluate(t_rest->getexpression(), x_context)));
    if (t_op == "hook" && g_hook) return g_hook(x_context);
    // Reached by an unknown operation, by one that lacks its operands, and by "hook" while no
    // function is set.
    return kKyExecStatusError;
  }

 private:
  // Owns the parameter list, whose first entry is the operation. The list lives as long as the
  // statement, so a statement can run many times.
  std::unique_ptr<KyParameter> m_parameters;
};

// Serves "global", "local" and "constant" alike. The names are declared while the script is
// parsed, and the code given at construction chooses which declaration service receives them.
class Declaration : public KyStatement {
 public:
  explicit Declaration(KyStatementCode p_code) : m_code(p_code) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override {
    markposition(p_cursor);
    for (;;) {
      KyCharClass t_kind;
      KyParseStatus t_status = p_cursor.nexttoken(t_kind);
      // The end of the line or of the script closes the list and counts as success.
      if (t_status == kKyParseStatusEndOfLine || t_status == kKyParseStatusEndOfScript) return kKyParseStatusNormal;
      if (t_status != kKyParseStatusNormal) return kKyParseStatusError;
      // Commas are merely skipped, so "a = 5, b" is read as two declarations.
      if (t_kind == kKyCharClassComma) continue;
      if (t_kind != kKyCharClassIdentifier) return kKyParseStatusError;
      KyName *t_name = nullptr;
      // Takes a reference of its own, because the next call of nexttoken moves the cursor to
      // another token while the name is still needed.
      KyNameRetain(p_cursor.gettokenname(), t_name);
      KyName *t_value = nullptr;
      t_status = p_cursor.nexttoken(t_kind);
      // The conditions run in order, and the value token is read just when the current token is
      // "=". The value may be a word, a number or a quoted string such as "x y", since its name is
      // taken whatever its kind.
      if (t_status == kKyParseStatusNormal && Text(p_cursor.gettoken()) == "=" &&
          p_cursor.nexttoken(t_kind) == kKyParseStatusNormal) {
        KyNameRetain(p_cursor.gettokenname(), t_value);
      } else if (t_status == kKyParseStatusNormal) {
        // The token after the name belongs to what follows, so it is handed back. In "a, b" the
        // comma is read here, returned, and skipped on the next turn.
        p_cursor.backup();
      }
      bool t_ok = declare(p_cursor, t_name, t_value);
      // Both names are released before the outcome is looked at, so a refused declaration does not
      // leak them.
      KyNameRelease(t_name);
      if (t_value != nullptr) KyNameRelease(t_value);
      if (!t_ok) return kKyParseStatusError;
    }
  }
  // Nothing is left to do at run time, as the declaration took effect during parsing.
  KyExecStatus exec(KyEvalContext &) override { return kKyExecStatusNormal; }

 private:
  // The cursor has no handler while it reads the script's own lines. The same word therefore
  // declares in the handler's scope inside a handler and in the script's scope outside one.
  bool declare(KyScriptCursor &p_cursor, KyName *p_name, KyName *p_value) {
    KyHandler *t_handler = p_cursor.gethandler();
    KyHandlerList *t_list = p_cursor.gethandlerlist();
    if (m_code == kKyStatementGlobal) return t_handler != nullptr ? t_handler->addglobal(p_name) : t_list->addglobal(p_name);
    // A constant without a value is refused here, before either service is called.
    if (m_code == kKyStatementConstant)
      return p_value != nullptr &&
             (t_handler != nullptr ? t_handler->addconstant(p_name, p_value) : t_list->addconstant(p_name, p_value));
    // A declared local without a value starts out empty. Passing null would make an implicit
    // variable that reads as its own name, as HandlersSkipImplicitScriptLocals does on purpose.
    KyName *t_initial = p_value != nullptr ? p_value : Kyemptyname;
    // newvariable also hands back an expression that refers to the variable. A declaration has no
    // use for it, so it is freed on return while the variable stays declared.
    std::unique_ptr<KyVariableExpression> t_reference;
    KyParseStatus t_status = t_handler != nullptr ? t_handler->newvariable(p_name, t_initial, t_reference)
                                                  : t_list->newvariable(p_name, t_initial, t_reference, false);
    return t_status == kKyParseStatusNormal;
  }
  KyStatementCode m_code;
};

// A command of one word: the words after it start the next statement.
class Mark : public KyStatement {
 public:
  KyExecStatus exec(KyEvalContext &) override {
    // The std::string around "mark" is needed: the part before it is a character pointer, and two
    // of those cannot be added.
    g_log += (g_log.empty() ? "" : ";") + std::string("mark");
    return kKyExecStatusNormal;
  }
};

// The three makers share the signature that KyStatementOverride takes. Declaration alone uses the
// code, because the other two classes stand in for one statement each.
std::unique_ptr<KyStatement> MakeProbe(KyStatementCode) { return KyMakeOwned<Probe>(); }
std::unique_ptr<KyStatement> MakeMark(KyStatementCode) { return KyMakeOwned<Mark>(); }
std::unique_ptr<KyStatement> MakeDeclaration(KyStatementCode p_code) { return KyMakeOwned<Declaration>(p_code); }

// The overrides are members declared ahead of the harness. They are in place before SetUp builds
// it, and TearDown destroys it while they still hold, so every script of a test is parsed with the
// test statements.
class HandlerTest : public ::testing::Test {
 protected:
  KyStatementOverride m_probe{kKyStatementBreakpoint, MakeProbe};
  KyStatementOverride m_mark{kKyStatementBeep, MakeMark};
  KyStatementOverride m_global{kKyStatementGlobal, MakeDeclaration};
  KyStatementOverride m_local{kKyStatementLocal, MakeDeclaration};
  KyStatementOverride m_constant{kKyStatementConstant, MakeDeclaration};

  void SetUp() override {
    g_log.clear();
    g_hook = nullptr;
    harness.reset(new KyScriptHarness());
  }
  // The hook goes first, so that nothing can call into a finished test's locals while the harness
  // is taken down.
  void TearDown() override {
    g_hook = nullptr;
    harness.reset();
  }
  // A fresh engine state, so that globals of one case do not reach the next.
  KyScriptHarness &fresh() {
    // The old harness must be gone before the new one is built. With the second reset alone, the
    // new engine state would be set up while the old one still existed, and the old one's
    // destruction would come after it.
    harness.reset();
    harness.reset(new KyScriptHarness());
    return *harness;
  }
  // Owned here and replaced by fresh(), so a reference taken from it earlier in a test is no
  // longer valid after that call.
  std::unique_ptr<KyScriptHarness> harness;
};

// ---------------------------------------------------------------------------
// Parsing: which scripts parse, and the errors with their lines and columns.

struct ParseCase {
  // A script, whether it loads, and the exact error text. The errors are a std::string because
  // ErrorList builds them when the table is initialised.
  const char *script;
  bool parses;
  std::string errors;
};

// Lines and columns count from 1. In "on f a, A" the repeated name is at column 9, and it is
// refused because names ignore case. Most failures inside a handler report their cause and then a
// bad handler at the same place. Text between handlers is free, yet a line that starts with an
// unclosed quote fails, while the same quote after a word does not.
const ParseCase kParseCases[] = {
    {"on mouseUp\nend mouseUp\n", true, ""},
    {"on Foo\nend foo", true, ""},
    {"free text ( \" between\non f\nend f\n  more )) text\n", true, ""},
    {"", true, ""},
    {"on\nend x\n", false, ErrorList({{kKyParseErrorNoHandlerName, 1, 3}, {kKyParseErrorBadHandler, 1, 3}})},
    {"on put\nend put\n", false,
     ErrorList({{kKyParseErrorBadHandlerName, 1, 4, "put"}, {kKyParseErrorBadHandler, 1, 4, "put"}})},
    {"on abs\nend abs\n", false,
     ErrorList({{kKyParseErrorBadHandlerName, 1, 4, "abs"}, {kKyParseErrorBadHandler, 1, 4, "abs"}})},
    {"on f the\nend f\n", false,
     ErrorList({{kKyParseErrorBadParameters, 1, 6, "the"}, {kKyParseErrorBadHandler, 1, 6, "the"}})},
    {"on f pi\nend f\n", false,
     ErrorList({{kKyParseErrorBadParameters, 1, 6, "pi"}, {kKyParseErrorBadHandler, 1, 6, "pi"}})},
    {"on f a, A\nend f\n", false,
     ErrorList({{kKyParseErrorRepeatedParameter, 1, 9, "A"}, {kKyParseErrorBadHandler, 1, 9, "A"}})},
    {"on f (x)\nend f\n", false,
     ErrorList({{kKyParseErrorBadParameters, 1, 6, "("}, {kKyParseErrorBadHandler, 1, 6, "("}})},
    {"on f", false, ErrorList({{kKyParseErrorNoBody, 1, 5}, {kKyParseErrorBadHandler, 1, 5}})},
    {"on foo\n  then\nend foo\n", false,
     ErrorList({{kKyParseErrorBlockWord, 2, 3, "then"}, {kKyParseErrorBadHandler, 2, 3, "then"}})},
    {"on foo\nend bar\n", false,
     ErrorList({{kKyParseErrorWrongEnd, 2, 5, "bar"}, {kKyParseErrorBadHandler, 2, 5, "bar"}})},
    {"on foo\nend\n", false, ErrorList({{kKyParseErrorNoEndName, 2, 4}, {kKyParseErrorBadHandler, 2, 4}})},
    {"on foo\n  1 + 2\nend foo\n", false,
     ErrorList({{kKyParseErrorNotAStatement, 2, 3, "1"}, {kKyParseErrorBadHandler, 2, 3, "1"}})},
    {"on foo\n  x\n", false, ErrorList({{kKyParseErrorNotAStatement, 3, 1}, {kKyParseErrorBadHandler, 3, 1}})},
    {"on foo\n  x", false, ErrorList({{kKyParseErrorNotAStatement, 2, 4}, {kKyParseErrorBadHandler, 2, 4}})},

    {"on foo\n\n", false, ErrorList({{kKyParseErrorNotAStatement, 3, 1}, {kKyParseErrorBadHandler, 3, 1}})},
    {"on foo\n  on bar\nend foo\n", false,
     ErrorList({{kKyParseErrorBadStatement, 2, 3, "on"}, {kKyParseErrorBadHandler, 2, 3, "on"}})},
    {"private getprop x\nend x\n", false, ErrorLine(kKyParseErrorBadHandler, 1, 9, "getprop")},
    {"private\n", false, ErrorLine(kKyParseErrorBadHandler, 1, 8)},
    {"on f\n\"unclosed\nend f\n", false,
     ErrorList({{kKyParseErrorUnclosedString, 2, 2, "unclosed"},
                {kKyParseErrorNotAStatement, 2, 2, "unclosed"},
                {kKyParseErrorBadHandler, 2, 2, "unclosed"}})},
    {"\"unclosed\non f\nend f\n", false,
     ErrorList({{kKyParseErrorUnclosedString, 1, 2, "unclosed"}, {kKyParseErrorLineStart, 1, 2, "unclosed"}})},
    {"junk \"unclosed\non f\nend f\n", true, ""},
    {"local a\nlocal 1\non f\nend f\n", false, ErrorLine(kKyParseErrorBadDeclaration, 2, 7, "1")},
};

// One harness loads the rows in turn, so each load must drop the errors of the one before. The
// expectations do not stop the loop, and the trace names the script of a failing row.
TEST_F(HandlerTest, ScriptsParseOrReportWhereTheyFail) {
  for (const ParseCase &t_case : kParseCases) {
    SCOPED_TRACE(t_case.script);
    EXPECT_EQ(harness->load(t_case.script), t_case.parses);
    // Compares the whole text, so an extra or missing error fails the row as well as a wrong
    // position.
    EXPECT_EQ(harness->parseerrors(), t_case.errors);
  }
}

// ---------------------------------------------------------------------------
// Running: parameters, locals, globals, constants, results and statuses.

struct RunCase {
  // One script, the handler to call from outside, and what must come of it. The parameters are
  // passed as values and not as variables, which is why a row that calls a handler with an "@"
  // formal directly fails to bind.
  const char *script;
  const char *handler;
  std::vector<std::string> parameters;
  KyExecStatus status;
  const char *log;     // what "show" recorded, ";" between statements
  std::string errors;  // the execution errors
};

// Errors are listed from the innermost cause outwards. For "nosuch 1" that is the command that
// found no handler, then the statement in main, then main itself. The rows that use "status" pass
// the number straight through, so 4 stops main before its "show" and still ends normally.
const RunCase kRunCases[] = {
    // A plain formal gets a copy; "@" binds the caller's variable.
    {"on main\n  local x = 1\n  change x\n  breakpoint \"show\", x\nend main\n"
     "on change v\n  breakpoint \"set\", v, 2\nend change\n",
     "main",
     {},
     kKyExecStatusNormal,
     "1",
     ""},
    {"on main\n  local x = 1\n  change x\n  breakpoint \"show\", x\nend main\n"
     "on change @v\n  breakpoint \"set\", v, 2\nend change\n",
     "main",
     {},
     kKyExecStatusNormal,
     "2",
     ""},
    // A by-reference formal needs a variable: 242 at the line before the
    // handler, then each caller on the way out.
    {"on main\n  change 5\nend main\non change @v\nend change\n",
     "main",
     {},
     kKyExecStatusError,
     "",
     ErrorList({{kKyErrorParameterBinding, 3, 1, "change"},
                {kKyErrorHandlerFailed, 0, 0},
                {kKyErrorCommandHandler, 2, 1, "change"},
                {kKyErrorStatementFailed, 2, 1, "main"},
                {kKyErrorHandlerFailed, 0, 0}})},
    {"on foo @x\nend foo\n",
     "foo",
     {"1"},
     kKyExecStatusError,
     "",
     ErrorList({{kKyErrorParameterBinding, 0, 1, "foo"}, {kKyErrorHandlerFailed, 0, 0}})},
    // More actuals than formals, and formals without actuals.
    {"on main a, b\n  breakpoint \"show\", a, b\nend main\n", "main", {"1", "2", "3"}, kKyExecStatusNormal, "1,2", ""},
    {"on main a, b\n  breakpoint \"show\", a, b\nend main\n", "main", {"1"}, kKyExecStatusNormal, "1,", ""},
    // Locals: an initial value, empty, and a word that names nothing reads
    // as itself.
    {"on main\n  local a = 5, b\n  breakpoint \"show\", a, b, c\nend main\n",
     "main",
     {},
     kKyExecStatusNormal,
     "5,,c",
     ""},
    // Constants of the script and of the handler.
    {"constant k = 7\non main\n  constant j = \"x y\"\n  breakpoint \"show\", k, j\nend main\n",
     "main",
     {},
     kKyExecStatusNormal,
     "7,x y",
     ""},
    // A script global is shared; a handler that does not declare it has a
    // local of that name instead.
    {"global g\non main\n  breakpoint \"set\", g, 3\n  other\nend main\non other\n  breakpoint \"show\", g\n"
     "end other\n",
     "main",
     {},
     kKyExecStatusNormal,
     "3",
     ""},
    {"on main\n  global g\n  breakpoint \"set\", g, 3\n  other\nend main\non other\n  breakpoint \"show\", g\n"
     "end other\n",
     "main",
     {},
     kKyExecStatusNormal,
     "g",
     ""},
    // Script locals keep their values between calls within the script.
    {"local s = 1\non main\n  breakpoint \"set\", s, 4\n  other\nend main\non other\n  breakpoint \"show\", s\n"
     "end other\n",
     "main",
     {},
     kKyExecStatusNormal,
     "4",
     ""},
    // A script local named msg hides the message box.
    {"local msg = 3\non main\n  breakpoint \"show\", msg\nend main\n", "main", {}, kKyExecStatusNormal, "3", ""},
    // Function calls: the value is the result, emptied when the handler
    // starts, set by return.
    {"function f x\n  breakpoint \"return\", x & \"!\"\nend f\non main\n  breakpoint \"show\", f(4), f(\"a\")\n"
     "end main\n",
     "main",
     {},
     kKyExecStatusNormal,
     "4!,a!",
     ""},
    {"function f\nend f\nfunction r\n  breakpoint \"return\", 5\nend r\non main\n  breakpoint \"show\", r(), f()\n"
     "end main\n",
     "main",
     {},
     kKyExecStatusNormal,
     "5,",
     ""},
    {"on main\n  breakpoint \"show\", nosuch(1)\nend main\n",
     "main",
     {},
     kKyExecStatusError,
     "",
     ErrorList({{kKyErrorFunctionHandler, 2, 20, "nosuch"},
                {kKyErrorStatementFailed, 2, 1, "main"},
                {kKyErrorHandlerFailed, 0, 0}})},
    {"on main\n  nosuch 1\nend main\n",
     "main",
     {},
     kKyExecStatusError,
     "",
     ErrorList({{kKyErrorCommandHandler, 2, 1, "nosuch"},
                {kKyErrorStatementFailed, 2, 1, "main"},
                {kKyErrorHandlerFailed, 0, 0}})},
    // Private handlers run when called from their own script; one that
    // passes has nowhere to go.
    {"on main\n  p 1\nend main\nprivate on p x\n  breakpoint \"show\", x\nend p\n",
     "main",
     {},
     kKyExecStatusNormal,
     "1",
     ""},
    {"on main\n  p\nend main\nprivate on p\n  breakpoint \"status\", 8\nend p\n",
     "main",
     {},
     kKyExecStatusError,
     "",
     ErrorList({{kKyErrorCommandHandler, 2, 1, "p"},
                {kKyErrorStatementFailed, 2, 1, "main"},
                {kKyErrorHandlerFailed, 0, 0}})},
    // Statuses that end a handler.
    {"on main\n  breakpoint \"status\", 4\n  breakpoint \"show\", 1\nend main\n",
     "main",
     {},
     kKyExecStatusNormal,
     "",
     ""},
    {"on main\n  breakpoint \"status\", 5\nend main\n", "main", {}, kKyExecStatusNormal, "", ""},
    {"on main\n  breakpoint \"status\", 7\nend main\n", "main", {}, kKyExecStatusNormal, "", ""},
    {"on main\n  breakpoint \"status\", 6\nend main\n", "main", {}, kKyExecStatusExitToTop, "", ""},
    {"on main\n  breakpoint \"status\", 8\nend main\n", "main", {}, kKyExecStatusPass, "", ""},
    {"on main\n  breakpoint \"status\", 9\nend main\n", "main", {}, kKyExecStatusPassToTop, "", ""},
    {"on main\n  breakpoint \"status\", 10\nend main\n", "main", {}, kKyExecStatusNotHandled, "", ""},
    // Next repeat and exit repeat outside a loop fail like an error.
    {"on main\n  breakpoint \"show\", 1\n  breakpoint \"status\", 3\nend main\n",
     "main",
     {},
     kKyExecStatusError,
     "1",
     ErrorList({{kKyErrorStatementFailed, 3, 1, "main"}, {kKyErrorHandlerFailed, 0, 0}})},
    {"on main\n  breakpoint \"status\", 2\nend main\n",
     "main",
     {},
     kKyExecStatusError,
     "",
     ErrorList({{kKyErrorStatementFailed, 2, 1, "main"}, {kKyErrorHandlerFailed, 0, 0}})},
    // A statement may end where the next one begins: nothing of the line is
    // skipped after it.
    {"on main\n  beep breakpoint \"show\", 1\n  beep; beep\nend main\n",
     "main",
     {},
     kKyExecStatusNormal,
     "mark;1;mark;mark",
     ""},
    // A property handler without a key does not see the key.
    {"setprop myProp newValue\n  breakpoint \"show\", newValue\nend myProp\n",
     "myProp",
     {"key", "val"},
     kKyExecStatusNormal,
     "val",
     ""},
    {"setprop myProp[k] v\n  breakpoint \"show\", k, v\nend myProp\n",
     "myProp",
     {"key", "val"},
     kKyExecStatusNormal,
     "key,val",
     ""},
};

TEST_F(HandlerTest, HandlersRunWithTheirScope) {
  for (const RunCase &t_case : kRunCases) {
    SCOPED_TRACE(t_case.script);
    // Rows use the same names, such as g and main, so each one gets a new engine state. Otherwise
    // a global set to 3 by one row could be read by the next.
    KyScriptHarness &t_harness = fresh();
    ASSERT_TRUE(t_harness.load(t_case.script)) << t_harness.parseerrors();
    // The log is not part of the harness, so fresh() does not empty it.
    g_log.clear();
    // With a start of 0, rfind matches just at the beginning of the text, which makes this a
    // "starts with" test. A row for a property handler must therefore open with "setprop", or the
    // call looks for a message handler and finds none.
    KyHandlerKind t_kind = std::string(t_case.script).rfind("setprop", 0) == 0 ? kKyHandlerKindSetProp
                                                                              : kKyHandlerKindMessage;
    // For the setprop rows the parameters are the key and then the value. The handler without a
    // key in brackets gets "val" as its first formal, and the one with myProp[k] gets both.
    KyScriptOutcome t_outcome = t_harness.call(t_case.handler, t_case.parameters, t_kind);
    EXPECT_EQ(t_outcome.status, t_case.status);
    EXPECT_EQ(g_log, t_case.log);
    EXPECT_EQ(t_outcome.execerrors, t_case.errors);
  }
}

// ---------------------------------------------------------------------------
// The six kinds, the search, first-wins and private handlers.

KyHandler *Find(KyHandlerList &p_list, KyHandlerKind p_kind, const char *p_name) {
  // The name is needed just for the search and is released before returning. The handler found
  // stays with its list, so callers do not free it.
  KyName *t_name = nullptr;
  KyNameCreateWithCString(p_name, t_name);
  KyHandler *t_handler = nullptr;
  KyExecStatus t_status = p_list.findhandler(p_kind, t_name, t_handler);
  KyNameRelease(t_name);
  // A status other than normal becomes null, so tests can compare the pointer without looking at
  // the status.
  return t_status == kKyExecStatusNormal ? t_handler : nullptr;
}

// The kinds are searched apart from each other, so one name may occur under several of them. The
// script has four message handlers but the count is 3, since the second mouseUp, written MOUSEUP,
// is not counted. A "command" counts as a message handler too.
TEST_F(HandlerTest, EveryKindHasItsOwnSortedArray) {
  const char *t_script =
      "on mouseUp\nend mouseUp\n"
      "function mouseUp\nend mouseUp\n"
      "getprop size\nend size\n"
      "setprop size[k] v\nend size\n"
      "before openCard\nend openCard\n"
      "after openCard\nend openCard\n"
      "command zeta\nend zeta\n"
      "on alpha\nend alpha\n"
      "on MOUSEUP\n  breakpoint \"show\", 2\nend MOUSEUP\n"
      "private function helper\nend helper\n";
  ASSERT_TRUE(harness->load(t_script)) << harness->parseerrors();
  KyHandlerList &t_list = harness->handlers();
  EXPECT_EQ(t_list.gethandlercount(kKyHandlerKindMessage), 3);
  EXPECT_EQ(t_list.gethandlercount(kKyHandlerKindFunction), 2);

  struct Expected {
    KyHandlerKind kind;
    const char *name;
    uint16_t first_line;
  };
  const Expected t_expected[] = {
      {kKyHandlerKindMessage, "mouseup", 1},  {kKyHandlerKindFunction, "MouseUp", 3},
      {kKyHandlerKindGetProp, "size", 5},     {kKyHandlerKindSetProp, "size", 7},
      {kKyHandlerKindBefore, "opencard", 9},  {kKyHandlerKindAfter, "openCard", 11},
      {kKyHandlerKindMessage, "zeta", 13},    {kKyHandlerKindMessage, "Alpha", 15},
      {kKyHandlerKindFunction, "helper", 20},
  };
  for (const Expected &t_entry : t_expected) {
    SCOPED_TRACE(t_entry.name);
    KyHandler *t_handler = Find(t_list, t_entry.kind, t_entry.name);
    // Stops the test here, because the lines below use the pointer.
    ASSERT_NE(t_handler, nullptr);
    EXPECT_EQ(t_handler->getkind(), t_entry.kind);
    // The first of two handlers of one kind and name wins.
    EXPECT_EQ(t_handler->getfirstline(), t_entry.first_line);
  }
  // A name is found under its own kind alone: mouseUp has no getprop handler, and helper is a
  // function and not a message.
  EXPECT_EQ(Find(t_list, kKyHandlerKindGetProp, "mouseUp"), nullptr);
  EXPECT_EQ(Find(t_list, kKyHandlerKindMessage, "helper"), nullptr);
  // findhandler does return private handlers; keeping them off the message path is left to the
  // caller, as TheMessagePathStandInSkipsPrivateHandlers shows.
  EXPECT_TRUE(Find(t_list, kKyHandlerKindFunction, "helper")->isprivate());
  EXPECT_TRUE(Find(t_list, kKyHandlerKindSetProp, "size")->haskey());
  EXPECT_FALSE(Find(t_list, kKyHandlerKindGetProp, "size")->haskey());
  EXPECT_EQ(Find(t_list, kKyHandlerKindMessage, "mouseUp")->getlastline(), 2);
}

TEST_F(HandlerTest, ManyHandlersAreFoundByTheirKeys) {
  std::string t_script;
  for (int i = 0; i < 200; i++) {
    // 7919 % 200 is 119, which shares no factor with 200, so the 200 names each occur once but out
    // of order: h0, h119, h38, h157. The list has to sort them for the search to work.
    std::string t_name = "h" + std::to_string(i * 7919 % 200);
    t_script += "on " + t_name + "\nend " + t_name + "\n";
  }
  ASSERT_TRUE(harness->load(t_script));
  for (int i = 0; i < 200; i++) {
    // The capital H checks that the search ignores case. The name h200 was not declared, and the
    // last line expects it to be missing.
    std::string t_name = "H" + std::to_string(i);
    EXPECT_NE(Find(harness->handlers(), kKyHandlerKindMessage, t_name.c_str()), nullptr) << t_name;
  }
  EXPECT_EQ(Find(harness->handlers(), kKyHandlerKindMessage, "h200"), nullptr);
}

TEST_F(HandlerTest, TheMessagePathStandInSkipsPrivateHandlers) {
  ASSERT_TRUE(harness->load("private on p\n  breakpoint \"show\", 1\nend p\non q\nend q\n"));
  // The context has the handler list but no running handler, so the messages arrive from outside
  // the script. In the RunCase rows a private handler is called from its own script, and there it
  // does run.
  KyEvalContext t_context(nullptr, &harness->handlers(), nullptr);
  KyName *t_p = nullptr;
  KyName *t_q = nullptr;
  KyNameCreateWithCString("p", t_p);
  KyNameCreateWithCString("q", t_q);
  // The private handler counts as not handled, while q, an ordinary handler with an empty body,
  // runs normally. The empty log below shows that p's body did not run.
  EXPECT_EQ(KyHandlerSend(t_context, kKyHandlerKindMessage, t_p, nullptr), kKyExecStatusNotHandled);
  EXPECT_EQ(KyHandlerSend(t_context, kKyHandlerKindMessage, t_q, nullptr), kKyExecStatusNormal);
  EXPECT_EQ(g_log, "");
  KyNameRelease(t_p);
  KyNameRelease(t_q);
}

TEST_F(HandlerTest, AFailedDeclarationStillParsesTheHandlersAfterIt) {
  // The load fails as a whole, but parsing goes on after the bad line, so "later" can still be
  // found. Column 8 is the "1" after "global ".
  EXPECT_FALSE(harness->load("global 1\non later\nend later\n"));
  EXPECT_EQ(harness->parseerrors(), ErrorLine(kKyParseErrorBadDeclaration, 1, 8, "1"));
  EXPECT_NE(Find(harness->handlers(), kKyHandlerKindMessage, "later"), nullptr);
}

// ---------------------------------------------------------------------------
// Services a running handler gives: parameters, its variables, "value" and
// "do" text.

TEST_F(HandlerTest, ParamReadsTheActualParameters) {
  ASSERT_TRUE(harness->load("on mouseUp a, b\n  breakpoint \"hook\"\nend mouseUp\n"));
  std::vector<std::string> t_seen;
  uint16_t t_count = 0;
  // The captured locals outlive the call below, which runs the hook before it returns.
  g_hook = [&](KyEvalContext &x_context) {
    KyHandler *t_handler = x_context.gethandler();
    t_count = t_handler->getparamcount();
    // Index 0 is the name of the handler and 1 to 3 are the actual parameters. The third has no
    // formal, as the handler names just a and b, and can still be read. Index 4 lies past the end
    // and succeeds with an empty value.
    for (uint32_t i = 0; i <= 4; i++) {
      KyEvalContext t_value;
      EXPECT_TRUE(t_handler->getparam(i, t_value));
      t_value.ensurestring();
      t_seen.push_back(Text(t_value.getstring()));
      // Past the end, the value is valid both as text and as a number: it reads as "" and as 0.
      if (i == 4) {
        EXPECT_EQ(t_value.getformat(), kKyValueFormatBoth);
        EXPECT_EQ(t_value.getnumber(), 0.0);
      }
    }
    return kKyExecStatusNormal;
  };
  EXPECT_EQ(harness->call("mouseUp", {"x", "y", "z"}).status, kKyExecStatusNormal);
  // Counts what the caller passed, which is 3, and not the two formals.
  EXPECT_EQ(t_count, 3);
  EXPECT_EQ(t_seen, (std::vector<std::string>{"mouseUp", "x", "y", "z", ""}));
}

TEST_F(HandlerTest, ListVariablesNamesEveryScope) {
  // The handler and the script both declare g2, so the list must name it once: the handler's g2
  // and g3 come first, and then g1, the one the handler left out.
  ASSERT_TRUE(harness->load(
      "local s1, s2\nglobal g1, g2\non main a, b\n  local x\n  global g2, g3\n  breakpoint \"hook\"\nend main\n"));
  std::string t_with;
  std::string t_without;
  KyVariable *t_it = nullptr;
  g_hook = [&](KyEvalContext &x_context) {
    KyHandler *t_handler = x_context.gethandler();
    KyEvalContext t_list;
    EXPECT_TRUE(t_handler->listvariables(t_list, true));
    t_with = Text(t_list.getstring());
    // Uses the same context again, so this call replaces the first list. With false the globals
    // are dropped together with the line break before them.
    EXPECT_TRUE(t_handler->listvariables(t_list, false));
    t_without = Text(t_list.getstring());
    // Null as long as the handler has no variable named it. The second script declares one as a
    // local, and the pointer is then set.
    t_it = t_handler->getitvariable();
    return kKyExecStatusNormal;
  };
  EXPECT_EQ(harness->call("main", {"1"}).status, kKyExecStatusNormal);
  // Formals; locals; script locals; the handler's globals, then the
  // script's that it did not declare.
  EXPECT_EQ(t_with, "a,b\nx\ns1,s2\ng2,g3,g1");
  EXPECT_EQ(t_without, "a,b\nx\ns1,s2");
  EXPECT_EQ(t_it, nullptr);

  // The hook is still in place and overwrites the captured strings. In "\nit\n\n" the four scopes
  // keep their lines even when empty: no formals, the local it, no script locals and no globals.
  ASSERT_TRUE(harness->load("on main\n  local it = 4\n  breakpoint \"hook\"\nend main\n"));
  EXPECT_EQ(harness->call("main").status, kKyExecStatusNormal);
  ASSERT_NE(t_it, nullptr);
  EXPECT_EQ(t_with, "\nit\n\n");
}

TEST_F(HandlerTest, ValueTextIsOneWholeExpression) {
  ASSERT_TRUE(harness->load("on main n\n  breakpoint \"hook\"\nend main\n"));
  std::vector<std::string> t_values;
  g_hook = [&](KyEvalContext &x_context) {
    KyHandler *t_handler = x_context.gethandler();
    // With n = 21, "n * 2" gives 42, so the text sees the handler's variables. A line break after
    // a complete expression fails, just as an unfinished "1 +" does, while "(1, 2)" is one
    // expression and gives "1,2".
    for (const char *t_text : {"1 + 1", "n * 2", "1 + 1\n", "1 +", "(1, 2)"}) {
      KyEvalContext t_value;
      // Copies the settings before the text is stored, so that the evaluation follows the
      // delimiters and formats of the running handler.
      KyEvalContextCopySettings(t_value, x_context);
      t_value.copycstring(t_text);
      t_values.push_back(t_handler->evalexpression(t_value) ? Text(t_value.getstring()) : "<fail>");
    }
    return kKyExecStatusNormal;
  };
  EXPECT_EQ(harness->call("main", {"21"}).status, kKyExecStatusNormal);
  EXPECT_EQ(t_values, (std::vector<std::string>{"2", "42", "<fail>", "<fail>", "1,2"}));

  // Outside a run the handler has no variables: a word that would make one
  // fails, and leaves no declaration behind.
  KyHandler *t_main = Find(harness->handlers(), kKyHandlerKindMessage, "main");
  // Noted so that the check after the failing word can show that no local was left behind. Text
  // without a variable, such as "2 * 3", can be evaluated even though the handler is not running.
  uint16_t t_locals = t_main->getlocalcount();
  KyEvalContext t_value;
  t_value.copycstring("2 * 3");
  ASSERT_TRUE(t_main->evalexpression(t_value));
  EXPECT_EQ(Text(t_value.getstring()), "6");
  t_value.copycstring("someword");
  EXPECT_FALSE(t_main->evalexpression(t_value));
  EXPECT_EQ(t_main->getlocalcount(), t_locals);
}

TEST_F(HandlerTest, DoTextRunsInTheHandlerAndItsLocalsEndWithTheRun) {
  ASSERT_TRUE(harness->load("on main\n  breakpoint \"hook\"\nend main\n"));
  KyHandler *t_go = Find(harness->handlers(), kKyHandlerKindMessage, "main");
  ASSERT_NE(t_go, nullptr);
  uint16_t t_locals_before = t_go->getlocalcount();
  std::vector<uint32_t> t_statuses;
  // Runs a text in the handler and keeps the status. The 7 and 9 are the line and column to
  // report, and they come back in the errors as "167,7,9,then".
  auto t_do = [&](KyEvalContext &x_context, const char *p_text) {
    KyEvalContext t_text;
    KyEvalContextCopySettings(t_text, x_context);
    t_text.copycstring(p_text);
    t_statuses.push_back(x_context.gethandler()->doscript(t_text, 7, 9));
  };
  g_hook = [&](KyEvalContext &x_context) {
    // The first text makes the local fresh and the second still finds it, so both log 9. Status 8
    // in the second ends that text before its last "show", yet the call answers 1 as a success
    // does. The other three texts fail with 0: two do not parse, and one stops at a failing
    // statement.
    t_do(x_context, "breakpoint \"set\", fresh, 9\nbreakpoint \"show\", fresh");
    t_do(x_context, "breakpoint \"show\", fresh; breakpoint \"status\", 8; breakpoint \"show\", 0");
    t_do(x_context, "then");
    t_do(x_context, "1 + 2");
    t_do(x_context, "breakpoint \"status\", 0");
    return kKyExecStatusNormal;
  };
  // The hook answers normal whatever the texts did, so main succeeds. The errors of the failed
  // texts are nevertheless kept, one line for each.
  EXPECT_EQ(harness->call("main").status, kKyExecStatusNormal);
  EXPECT_EQ(g_log, "9;9");
  EXPECT_EQ(t_statuses, (std::vector<uint32_t>{1, 1, 0, 0, 0}));
  EXPECT_EQ(harness->execerrors(),
            "167,7,9,then\n166,7,9,1 + 2\n162,7,9,breakpoint \"status\", 0");
  // The variable made by "do" went away with the run, so the handler is back to the locals it was
  // parsed with.
  EXPECT_EQ(t_go->getlocalcount(), t_locals_before);

  // The next run starts without the local "do" made.
  g_log.clear();
  g_hook = [&](KyEvalContext &x_context) {
    t_do(x_context, "breakpoint \"show\", fresh");
    return kKyExecStatusNormal;
  };
  EXPECT_EQ(harness->call("main").status, kKyExecStatusNormal);
  EXPECT_EQ(g_log, "fresh");
}

// ---------------------------------------------------------------------------
// Recursion

TEST_F(HandlerTest, ARecursiveRunHasItsOwnVariables) {
  ASSERT_TRUE(harness->load("on r n\n  breakpoint \"set\", x, n\n  breakpoint \"hook\"\n  r n + 1\n"
                            "  breakpoint \"show\", n, x\nend r\n"));
  // Ends the run at n = 3, before it calls itself again or reaches its "show". The runs for 2 and
  // 1 then go on in that order and log "2,2;1,1". If the runs shared x, both would show the 3 that
  // the last one stored.
  g_hook = [](KyEvalContext &x_context) {
    KyEvalContext t_n;
    x_context.gethandler()->getparam(1, t_n);
    // The harness passes "1" as text, so the value is turned into a number before getnumber is
    // asked for it.
    t_n.stringtonumber();
    return t_n.getnumber() >= 3 ? kKyExecStatusExitHandler : kKyExecStatusNormal;
  };
  KyScriptOutcome t_outcome = harness->call("r", {"1"});
  EXPECT_EQ(t_outcome.status, kKyExecStatusNormal);
  EXPECT_EQ(g_log, "2,2;1,1");
  // Each run must be counted out again, including the one that left early through exit.
  EXPECT_EQ(Find(harness->handlers(), kKyHandlerKindMessage, "r")->getrunningdepth(), 0u);
}

// The first error is the innermost one. The runs that fail on the way out add lines of their own,
// and how many there are depends on how deep the recursion went. Without a line break find answers
// npos, and the whole text is kept.
std::string FirstLine(const std::string &p_text) { return p_text.substr(0, p_text.find('\n')); }

TEST_F(HandlerTest, EndlessRecursionStopsAtTheRecursionLimit) {
  const char *t_scripts[] = {
      "on r\n  r\nend r\n",
      "function f n\n  breakpoint \"return\", f(n + 1)\nend f\non r\n  breakpoint \"show\", f(1)\nend r\n",
  };
  for (const char *t_script : t_scripts) {
    SCOPED_TRACE(t_script);
    // A new engine per script, then the same harness for the three limits. A run that was stopped
    // must leave the handler fit to be called again.
    KyScriptHarness &t_harness = fresh();
    ASSERT_TRUE(t_harness.load(t_script));
    // A 1 MB fiber, as a script fiber: the default limit, a smaller one,
    // and one the fiber clamps to its stack less 64 KB.
    for (uint32_t t_limit : {400000u, 100000u, UINT32_MAX}) {
      // The limit is an engine global and is read by the run that follows. The largest value
      // cannot be met on a 1048576-byte stack, so it is held to 1048576 - 65536 = 983040 bytes,
      // and the run ends with the same first error.
      Kyrecursionlimit = t_limit;
      KyScriptOutcome t_outcome = t_harness.callonfiber("r", {}, 1048576);
      EXPECT_EQ(t_outcome.status, kKyExecStatusError);
      EXPECT_EQ(FirstLine(t_outcome.execerrors), ErrorLine(kKyErrorRecursion, 0, 0));
      // The function script calls f inside its "show", and since that value fails, nothing is
      // recorded.
      EXPECT_EQ(g_log, "");
    }
    // Puts the default back for the tests that come after.
    Kyrecursionlimit = 400000;
  }
}

// ---------------------------------------------------------------------------
// Script locals across a parse, and the lookup's fallbacks.

TEST_F(HandlerTest, PreserveVariablesKeepsScriptLocalsDeclaredAgain) {
  // Running main changes both locals from their initial values, which makes a kept value (5)
  // distinguishable from a newly initialised one (1).
  ASSERT_TRUE(harness->load("local s = 1, t = 2\non main\n  breakpoint \"set\", s, 5\n"
                            "  breakpoint \"set\", t, 6\nend main\n"));
  EXPECT_EQ(harness->call("main").status, kKyExecStatusNormal);
  EXPECT_EQ(harness->scriptlocal("s"), "5");

  // The flag is on just for this load. Then s is declared again and keeps 5 in spite of "= 1", t
  // is no longer declared and disappears, and u is new and starts empty.
  Kypreservevariables = true;
  ASSERT_TRUE(harness->load("local s = 1, u\non main\nend main\n"));
  Kypreservevariables = false;
  EXPECT_EQ(harness->scriptlocal("s"), "5");
  EXPECT_EQ(harness->scriptlocal("t"), "<none>");
  EXPECT_EQ(harness->scriptlocal("u"), "");

  // With the flag off, the same declaration starts s at its initial value again.
  ASSERT_TRUE(harness->load("local s = 1\non main\nend main\n"));
  EXPECT_EQ(harness->scriptlocal("s"), "1");
}

TEST_F(HandlerTest, HandlersSkipImplicitScriptLocals) {
  KyHandlerList &t_list = harness->handlers();
  ASSERT_TRUE(harness->load("local declared\non main\nend main\n"));
  KyName *t_word = nullptr;
  KyNameCreateWithCString("word", t_word);
  std::unique_ptr<KyVariableExpression> t_reference;
  // A null initial value makes the variable an implicit one, which is why it reads as its own name
  // on the next line.
  ASSERT_EQ(t_list.newvariable(t_word, nullptr, t_reference, false), kKyParseStatusNormal);
  EXPECT_EQ(harness->scriptlocal("word"), "word");
  // Emptied so that the null check below tests findvariable and not the reference left over from
  // newvariable.
  t_reference.reset();
  // With true the search passes over implicit script locals, as handlers need, and leaves the
  // reference null. With false it finds the same variable.
  EXPECT_EQ(t_list.findvariable(t_word, true, t_reference), kKyParseStatusNoMatch);
  EXPECT_EQ(t_reference, nullptr);
  EXPECT_EQ(t_list.findvariable(t_word, false, t_reference), kKyParseStatusNormal);
  EXPECT_NE(t_reference, nullptr);
  KyNameRelease(t_word);
}

TEST_F(HandlerTest, GlobalsOfTheMessageBoxAndTheEnvironment) {
  // Set before the script is loaded. The handler does not declare msg, yet it reads the message
  // box's global and not the word "msg". A script local of that name would hide it, as a row of
  // kRunCases shows.
  ASSERT_TRUE(harness->setglobal("msg", "shown"));
  ASSERT_TRUE(harness->load("on main\n  breakpoint \"show\", msg\n  breakpoint \"set\", $KY_HANDLER_TEST, 1\n"
                            "end main\n"));
  EXPECT_EQ(harness->call("main").status, kKyExecStatusNormal);
  EXPECT_EQ(g_log, "shown");
  EXPECT_EQ(harness->global("$KY_HANDLER_TEST"), "1");
  // Writing a variable whose name starts with "$" also sets the environment variable of the
  // process, without the "$". EXPECT_STREQ accepts a null pointer, so a variable that was not set
  // is a plain failure.
  const char *t_environment = getenv("KY_HANDLER_TEST");
  EXPECT_STREQ(t_environment, "1");
  // The environment belongs to the process and would otherwise keep the value after this test.
  unsetenv("KY_HANDLER_TEST");
}

}  // namespace
