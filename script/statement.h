// KyStatement: the base of every command of a handler, the parse helpers the
// commands share, statement lists, KyCommandCall (a line that calls a handler
// by name or sends it as a message) and KyInternal (the statement
// "_internal", whose verbs the build mode supplies).
//
// Statements are made by the statement factory (script/factories.h) or, for
// a line that starts with a word that is no statement keyword, as a
// KyCommandCall; they are parsed once, run any number of times and deleted
// with their handler.
//
// Invariants:
// - every parse first records the position (markposition), so errors of a
//   statement point at its first word;
// - a statement list is singly linked through next, each statement owning
//   the rest of the list; the list's owner (a handler, a block of a control
//   structure) holds its head;
// - parse helpers leave nothing allocated behind on failure.
//
// Main thread only.
#ifndef KY_SCRIPT_STATEMENT_H
#define KY_SCRIPT_STATEMENT_H

#include <cstdint>
#include <memory>

#include "script/exec_status.h"
#include "script/keyword_codes.h"
#include "script/owned_array.h"
#include "script/parse_status.h"
#include "script/stack_guard.h"

class KyScriptCursor;
class KyEvalContext;
class KyExpression;
class KyVariableExpression;
class KyParameter;
class KyHandler;
class KyChunk;
struct KyName;

// Parse errors of the shared helpers, the command call and "_internal".
enum : uint16_t {
  kKyParseErrorBadObjectList = 391,       // a bad object, or "and" at the end of the line
  kKyParseErrorBadDuration = 392,         // the expression after "in"
  kKyParseErrorBadModifierKey = 393,      // not a modifier-key name, or a trailing comma
  kKyParseErrorBadParameterList = 394,    // a bad parameter or a trailing comma
  kKyParseErrorBadCommandCall = 395,      // a command call's parameter list failed
  kKyParseErrorBadListSeparator = 396,    // neither a comma nor the end between elements
  kKyParseErrorNoModifierKey = 397,
  kKyParseErrorBadObjectSeparator = 398,  // not "and", "else" or "to" after an object
  kKyParseErrorBadAfterParameter = 399,   // a lexical error after a parameter
  kKyParseErrorNoInternalVerb = 494,
  kKyParseErrorBadAfterInternalVerb = 496,
};

// Execution errors of the command call.
enum : uint16_t {
  kKyErrorCommandAborted = 240,
  kKyErrorCommandParameter = 572,
  kKyErrorCommandHandler = 573,  // not found, failed, or passed with nowhere to go
};

// A statement or built-in function whose class this build does not have
// yet. Its token is the keyword.
enum : uint16_t { kKyErrorNotAvailable = 900 };

// Modifier-key bits of parsemodifierkeys.
enum : uint16_t {
  kKyModifierShift = 1,
  kKyModifierCommand = 2,  // commandKey, cmdKey, controlKey, ctrlKey
  kKyModifierOption = 4,   // optionKey, altKey
};

class KyStatement {
 public:
  // Line and column 0, no next statement.
  KyStatement();
  // Slot 1, destroy. Deletes what the statement owns and the rest of the
  // list, one statement at a time (a list is as long as its script).
  virtual ~KyStatement();
  KyStatement(const KyStatement &) = delete;
  KyStatement &operator=(const KyStatement &) = delete;

  // Slot 2: the words after the keyword. Normal when they form the command;
  // error after adding the statement's own parse errors. The base records
  // the position and answers normal (commands without words use it).
  virtual KyParseStatus parse(KyScriptCursor &p_cursor);
  // Slot 3. The base writes "ERROR: tried to exec a statement\n" to standard
  // error and answers error; every concrete statement replaces it.
  virtual KyExecStatus exec(KyEvalContext &x_context);

  // The cursor's parse position (line, and column less the bytes from the
  // previous token's start, at least 1).
  void markposition(KyScriptCursor &p_cursor);
  // Whether the fiber's stack is too deep to run a block's statements
  // (script/stack_guard.h); then error 2 has been added at the statement.
  bool stackexhausted() const { return KyScriptStackExhausted() && addrecursionerror(); }

  uint16_t getline() const { return m_line; }
  uint16_t getcolumn() const { return m_column; }
  void setposition(uint16_t p_line, uint16_t p_column) {
    m_line = p_line;
    m_column = p_column;
  }
  KyStatement *getnext() const { return m_next.get(); }
  // Deletes the rest of the list that was there.
  void setnext(std::unique_ptr<KyStatement> p_next) { m_next = std::move(p_next); }
  std::unique_ptr<KyStatement> takenext() { return std::move(m_next); }

  // Shared parse helpers. On error the parse error has been added and the
  // out value is untouched (lists: null).
  //
  // A reference to the variable "it", made (empty) when the scope has none.
  KyParseStatus parseitvariable(KyScriptCursor &p_cursor, std::unique_ptr<KyVariableExpression> &r_it);
  // Object chunks joined by "and", up to the end of the line, "else" or
  // "to" (given back). Each chunk is made as a destination when
  // p_destination is set. The list may be empty.
  KyParseStatus parseobjectlist(KyScriptCursor &p_cursor, bool p_destination, std::unique_ptr<KyChunk> &r_list);
  // A comma-separated list of modifier-key function names (kKyModifier...).
  KyParseStatus parsemodifierkeys(KyScriptCursor &p_cursor, uint16_t &r_bits);
  // An optional "in" clause: r_duration null when there is none; the unit
  // is kKyFunctionMillisec, kKyFunctionSec or kKyFunctionTick.
  KyParseStatus parseduration(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_duration,
                              KyFunctionCode &r_unit);
  // A comma-separated list of KyParameters up to the end of the line or
  // "else" (given back); two commas in a row give an empty parameter. Null
  // when empty.
  KyParseStatus parseparameters(KyScriptCursor &p_cursor, std::unique_ptr<KyParameter> &r_list);

 protected:
  uint16_t m_line;
  uint16_t m_column;
  std::unique_ptr<KyStatement> m_next;

 private:
  // Adds error 2 at the statement; answers true.
  bool addrecursionerror() const;
};

// Accepts the rest of a command's words: up to the end of the line, or up to
// an "else" outside parentheses, which is given back. Only a lexical error
// fails. For commands and verbs whose classes this build lacks.
KyParseStatus KyStatementSkipWords(KyScriptCursor &p_cursor);

// A parameter that names a variable is bound to it (passed by reference,
// so the called handler can change it); every other one is evaluated now
// and cached. False when one cannot be evaluated; with a retry record, a
// failure is first offered to the debugger (while tracing or breakpoints
// are on, outside try and with error dialogs allowed), which may have it
// evaluated again.
struct KyParameterRetry {
  uint16_t line;
  uint16_t column;
  uint16_t code;
};
bool KyParametersBind(KyParameter *p_list, KyEvalContext &x_context, const KyParameterRetry *p_retry);

// A line that calls a handler of the script by name, or sends the name as a
// message along the path ("foo 1, x").
class KyCommandCall : public KyStatement {
 public:
  // Retains the name: no parameters, no handler, not resolved.
  explicit KyCommandCall(KyName *p_name);
  // Releases the name.
  ~KyCommandCall() override;

  // The parameter list; a failure adds 395.
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  // Parameters that name a variable are bound to it (by reference), the
  // others are evaluated and cached (572 on failure); then the call goes
  // through KyScriptCalls. A private handler that fails or passes, or a
  // message that fails, passes or finds no handler, is 573 with the name.
  KyExecStatus exec(KyEvalContext &x_context) override;

  KyName *getname() const { return m_name; }
  KyParameter *getparameters() const { return m_parameters.get(); }
  // The private handler of the same script found at the first execution,
  // kept for the life of the handler list.
  KyHandler *getprivatehandler() const { return m_handler; }
  void setprivatehandler(KyHandler *p_handler) { m_handler = p_handler; }
  bool isresolved() const { return m_resolved; }
  void setresolved(bool p_resolved) { m_resolved = p_resolved; }

 private:
  KyName *m_name;
  KyHandler *m_handler;
  std::unique_ptr<KyParameter> m_parameters;
  bool m_resolved;
};

// One row of the build mode's verb table of "_internal": a first word, an
// optional second word, and the maker of the verb's statement.
struct KyInternalVerb {
  const char *first;
  const char *second;  // null when the verb is one word
  std::unique_ptr<KyStatement> (*create)();
};

// The verb table, installed by the build mode at start-up. While it is null
// (the mode has not installed its verbs) "_internal" still parses, reading
// the verb and then parameters as a command call does, and fails when run.
extern const KyInternalVerb *Kyinternalverbs;
extern uint32_t Kyinternalverbcount;

// The statement "_internal": a verb of the build mode and its arguments.
class KyInternal : public KyStatement {
 public:
  KyInternal();

  // The verb (494 when none matches), its statement's parse, then the end
  // of the line (496).
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  // The verb statement's exec.
  KyExecStatus exec(KyEvalContext &x_context) override;

  KyStatement *getverb() const { return m_verb.get(); }

 private:
  std::unique_ptr<KyStatement> m_verb;
};

#endif
