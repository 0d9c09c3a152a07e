// KyHandler: one handler of an object's script ("on", "command",
// "function", "getprop", "setprop", "before" or "after"): its name, formal
// parameters, the locals, constants and globals it declares, and its
// statements.
//
// Scope rules kept here:
// - a name resolves in this order: the handler's locals, its formal
//   parameters, its declared globals, any name beginning "$" (the global of
//   that name, made when missing), then the script (KyHandlerList), whose
//   implicit script locals a handler does not see;
// - references to locals and parameters name a slot, not a variable: each
//   run of the handler has variables of its own, and a slot means the
//   variable of the innermost run. A recursive run therefore saves the
//   running state and restores it when it ends;
// - local declarations added while a run is active (by "do" and "value"
//   text) are removed again when that run ends;
// - the body is read token by token: only a line end is skipped, so a
//   statement may end where the next one begins (a one-line "if" gives back
//   the first word of the line after it).
//
// The cursor's findorcreatevariable and findorcreateimplicitvariable are
// defined here: they make locals of the handler being parsed, or script
// locals when none is.
//
// Main thread, script fiber only.
#ifndef KY_SCRIPT_HANDLER_H
#define KY_SCRIPT_HANDLER_H

#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "core/string_slice.h"
#include "script/declarations.h"
#include "script/exec_status.h"
#include "script/handler_slots.h"
#include "script/parse_status.h"
#include "script/stack_guard.h"  // kKyErrorRecursion

struct KyName;
class KyObject;
class KyEvalContext;
class KyExpression;
class KyCommandCall;
class KyFunctionCall;
class KyHandlerList;
class KyParameter;
class KyScriptCursor;
class KyStatement;
class KyVariable;
class KyVariableExpression;

enum KyHandlerKind : uint8_t {
  kKyHandlerKindUndefined = 0,
  kKyHandlerKindMessage = 1,
  kKyHandlerKindFunction = 2,
  kKyHandlerKindGetProp = 3,
  kKyHandlerKindSetProp = 4,
  kKyHandlerKindBefore = 5,
  kKyHandlerKindAfter = 6,
  // Used only by message watching.
  kKyHandlerKindPrivate = 7,
};

// Parse errors of handlers.
enum : uint16_t {
  kKyParseErrorBadStatement = 166,    // a statement failed to parse
  kKyParseErrorWrongEnd = 167,        // "end" followed by another name
  kKyParseErrorNoEnd = 168,           // the script ends inside the handler
  kKyParseErrorBadHandlerName = 169,
  kKyParseErrorBadParameters = 170,
  kKyParseErrorNoBody = 171,          // nothing after the first line
  kKyParseErrorNotAStatement = 173,   // a line that cannot start a statement
  kKyParseErrorNoEndName = 174,       // "end" without a name
  kKyParseErrorNoHandlerName = 175,
  kKyParseErrorBlockWord = 176,       // then, else, case ... out of place
  kKyParseErrorRepeatedParameter = 493,
};

// Execution errors of handlers and of "do" and "value" text.
enum : uint16_t {
  kKyErrorDoAborted = 160,          // the abort key after "do" text
  kKyErrorDoBadStatement = 161,     // a "do" statement failed to parse
  kKyErrorDoFailed = 162,           // a "do" statement failed to run
  kKyErrorDoNotAStatement = 166,    // a "do" line that starts no statement
  kKyErrorDoBlockWord = 167,        // a "do" line that starts with a block word
  kKyErrorStatementFailed = 241,
  kKyErrorParameterBinding = 242,   // a parameter could not be bound or read
  kKyErrorHandlerFailed = 353,
};

class KyHandler {
 public:
  KyHandler(KyHandlerKind p_kind, bool p_private);
  // Deletes the statements and releases every name held.
  ~KyHandler();
  KyHandler(const KyHandler &) = delete;
  KyHandler &operator=(const KyHandler &) = delete;

  // The cursor stands after the handler's first word (or after "private");
  // reads the name, the formal parameters and the statements up to "end"
  // and the name. Normal, or error after adding parse errors. With
  // p_property a "[key]" after the name is the first formal.
  KyParseStatus parse(KyScriptCursor &x_cursor, bool p_property);
  // The current token as a formal parameter; a leading "@" makes it by
  // reference. A repeated name is 493.
  KyParseStatus addparameter(KyScriptCursor &x_cursor);

  // Runs the handler with the actual parameters from p_parameters on; the
  // context is the fresh one the runner made for this run.
  KyExecStatus exec(KyEvalContext &x_context, KyParameter *p_parameters);

  // Scope lookups. Normal with a new reference the caller owns, else no
  // match; newvariable answers error only when memory runs out.
  KyParseStatus findvariable(KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference);
  // A new local declaration (p_initial null: an implicit variable that
  // starts out holding its own name). While a run is active the variable is
  // made at once.
  KyParseStatus newvariable(KyName *p_name, KyName *p_initial, std::unique_ptr<KyVariableExpression> &r_reference);
  // A literal of a handler or script constant's value.
  KyParseStatus findconstant(KyName *p_name, std::unique_ptr<KyExpression> &r_expression);
  // The value name of a handler or script constant, or null.
  KyName *findconstantvalue(KyName *p_name) const;
  bool addconstant(KyName *p_name, KyName *p_value);
  // A name already declared is ignored.
  bool addglobal(KyName *p_name);

  // The actual parameters of the innermost run.
  uint16_t getparamcount() const { return m_nactuals; }
  // 0: the handler's name; past the parameter variables: empty text with
  // the number 0; else the parameter's value (242 when it cannot be read).
  bool getparam(uint32_t p_index, KyEvalContext &x_context);
  // The running local "it", or null.
  KyVariable *getitvariable() const;
  // Lines of comma-separated names: the formals, the locals, the script
  // locals, and with p_globals the declared globals and then the script's
  // globals this handler did not declare.
  bool listvariables(KyEvalContext &x_context, bool p_globals);
  // The context's text as one expression in this scope (commas allowed),
  // evaluated into the context, which then owns the result. Error 2 (line
  // 0, column 0) and false when the stack is too deep (script/stack_guard.h).
  bool evalexpression(KyEvalContext &x_context);
  // The context's text as statements in this scope, run in order: normal,
  // or error after adding execution errors at the given line and column
  // (error 2 first when the stack is too deep, script/stack_guard.h).
  // Statuses other than normal and error do not leave the text.
  KyExecStatus doscript(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column);

  // The variable of a parameter or local slot in the innermost run; null
  // when not running or out of range. Inline: every variable access of a
  // running handler comes here.
  KyVariable *getslotvariable(uint16_t p_slot, bool p_parameter) const { return m_slots.get(p_slot, p_parameter); }
  const KyHandlerSlots *getslots() const { return &m_slots; }

  KyName *getname() const { return m_name; }
  KyHandlerKind getkind() const { return m_kind; }
  bool isprivate() const { return m_private; }
  bool isproperty() const { return m_property; }
  bool haskey() const { return m_key; }
  uint16_t getfirstline() const { return m_first_line; }
  uint16_t getlastline() const { return m_last_line; }
  KyHandlerList *gethandlerlist() const { return m_handler_list; }
  void sethandlerlist(KyHandlerList *p_list) { m_handler_list = p_list; }
  KyStatement *getstatements() const { return m_statements.get(); }
  uint16_t getformalcount() const { return m_nparams; }
  KyName *getformalname(uint16_t p_index) const;
  bool isformalreference(uint16_t p_index) const;
  uint16_t getlocalcount() const { return m_nlocals; }
  KyName *getlocalname(uint16_t p_index) const;
  uint16_t getglobalcount() const { return m_declarations.getglobalcount(); }
  KyVariable *getglobal(uint16_t p_index) const { return m_declarations.getglobal(p_index); }
  uint32_t getrunningdepth() const { return m_running_depth; }

 private:
  struct Formal {
    KyName *name;
    bool reference;
  };
  struct Local {
    KyName *name;
    KyName *initial;  // null: implicit
  };
  // What a run replaces and a recursive run must give back.
  struct RunState {
    KyVariable **params;
    bool *owned;
    uint16_t nparam_vars;
    uint16_t nactuals;
    KyVariable **locals;
    uint16_t nlocal_vars;
    uint16_t local_capacity;
    uint16_t nlocals_at_start;
  };
  enum : uint16_t { kKeptVariables = 16 };
  // What a finished run leaves for the next, so that a handler called
  // again and again allocates nothing per call: its slot arrays, and its
  // variables made over (KyVariable::recycle). A run that starts while
  // they are in use (a recursive one) allocates its own.
  struct KeptFrame {
    KyOwnedBlock<KyVariable *[]> params;
    KyOwnedBlock<bool[]> owned;
    uint32_t param_capacity = 0;
    // Lent to the run that takes the frame (m_run_locals) and given back.
    KyOwnedBlock<KyVariable *[]> locals;
    uint16_t local_capacity = 0;
    uint16_t nspare = 0;
    KyVariable *spare[kKeptVariables] = {};
    bool in_use = false;
  };

  KyParseStatus parsename(KyScriptCursor &x_cursor, bool p_property);
  KyParseStatus parseformals(KyScriptCursor &x_cursor);
  KyParseStatus parsebody(KyScriptCursor &x_cursor);
  KyParseStatus parseend(KyScriptCursor &x_cursor);
  bool bindparameters(KyEvalContext &x_context, KyParameter *p_actuals, bool p_kept, KyVariable **&r_params,
                      bool *&r_owned, uint16_t &r_nactuals, uint16_t &r_nparam_vars);
  bool makevariable(KyName *p_name, bool p_kept, KyVariable *&r_variable);
  // Frees the owned ones of p_count variables, or with p_kept keeps them
  // for the next run while there is room.
  void releasevariables(KyVariable **p_variables, const bool *p_owned, uint16_t p_count, bool p_kept);
  void freekeptframe();
  bool makelocal(uint16_t p_index, bool p_kept, KyVariable *&r_variable);
  bool makelocals(bool p_kept);
  bool appendlocalvariable(KyVariable *p_variable);
  void removelocalsfrom(uint16_t p_count);
  void forgettextlocals(uint16_t p_count);
  KyExecStatus runstatements(KyEvalContext &x_context);

  KyHandlerList *m_handler_list;
  std::unique_ptr<KyStatement> m_statements;
  KyOwnedBlock<Formal[]> m_params;
  KyOwnedBlock<Local[]> m_locals;
  KyDeclarations m_declarations;
  // The innermost run's variables; null while not running.
  KyHandlerSlots m_slots;
  bool *m_param_owned;  // made by copy (by-reference ones are the caller's)
  uint16_t m_local_capacity;  // of m_slots.locals
  // The innermost run's local slots, which m_slots.locals shows.
  KyOwnedBlock<KyVariable *[]> m_run_locals;
  KeptFrame m_kept;
  uint32_t m_running_depth;
  uint16_t m_nparams;
  uint16_t m_nlocals;
  uint16_t m_nactuals;
  // Local declarations at the start of the innermost run; those added
  // later are removed when it ends.
  uint16_t m_nlocals_at_start;
  uint16_t m_first_line;
  uint16_t m_last_line;
  KyName *m_name;
  bool m_property;
  bool m_key;
  bool m_private;
  KyHandlerKind m_kind;
};

// Set by a handler run that ends with pass; timed messages read it.
extern bool Kyhandlerpassed;

// Runs one handler the way the message path does for an object (the
// object model's runhandler): the recursion check (kKyErrorRecursion at
// line 0, column 0 when the fiber's stack use measured from Kystackbase is
// larger than Kyrecursionlimit), a fresh evaluation context over the
// handler's list and object, the run, and kKyErrorHandlerFailed when it failed (at
// line 0, column 0; the object model gives its object's long id as token).
KyExecStatus KyHandlerRun(KyHandler &p_handler, KyParameter *p_parameters);

// Until the object model carries messages along the message path, a send
// stays inside the running script: the context's handler list is searched
// for a handler of that kind and name that is not private, and it runs
// (KyHandlerRun). kKyExecStatusNotHandled when there is none, since nothing lies
// beyond the script yet.
KyExecStatus KyHandlerSend(KyEvalContext &x_context, KyHandlerKind p_kind, KyName *p_name,
                           KyParameter *p_parameters);

// The call of a script function (KyFunctionCall): on the first call the
// script's function handler of that name is looked up and, when private,
// remembered; a private handler runs directly (0 and 8 become 219 with the
// handler's name), any other goes through KyHandlerSend. The calls of
// scripts (KyScriptCalls) inside the running script alone.
uint32_t KyHandlerCallFunction(KyFunctionCall &p_call, KyEvalContext &x_context);
// The same for a command call (KyCommandCall) and its message handler; the
// status is answered as it is, the command call maps it.
uint32_t KyHandlerCallCommand(KyCommandCall &p_call, KyEvalContext &x_context);

// The value name of a constant declared in the handler, else in the script
// being parsed, or null.
KyName *KyHandlerFindConstant(KyHandler *p_handler, KyHandlerList *p_handler_list, KyName *p_name);


#endif
