// Handlers: parsing one handler, running it, and the scope services that
// commands and functions use while it runs.
#include "script/handler.h"

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/entry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/variable.h"
#include "core/redraw.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/expression_parser.h"
#include "script/factories.h"
#include "script/handler_list.h"
#include "script/keywords.h"
#include "script/literals.h"
#include "script/statement.h"
#include "script/variable_expression.h"

// Turned on by exec when a run ends in a pass and left on afterwards, so whoever wants to know
// about one run has to clear it first.
bool Kyhandlerpassed = false;

namespace {

// The debugger is offered a failed statement only outside try statements
// and while error dialogs may show.
bool DebuggerTakesError() { return KyDebugIsActive() && Kytrydepth == 0 && !Kylockerrordialogs; }

KyStringSlice EmptySlice() { return KyStringSliceMake("", 0); }

bool IsStatementKeyword(KyScriptCursor &x_cursor) {
  const KyKeywordEntry *t_entry;
  return x_cursor.lookup(kKyKeywordClassCommand, t_entry) == kKyParseStatusNormal &&
         t_entry->type == kKyTokenTypeStatement;
}

bool IsFactorWord(const KyStringSlice &p_lowered) {
  return KyKeywordLookup(kKyKeywordClassFactor, p_lowered) != nullptr;
}

bool IsFunctionWord(const KyStringSlice &p_lowered) {
  const KyKeywordEntry *t_entry = KyKeywordLookup(kKyKeywordClassFactor, p_lowered);
  return t_entry != nullptr && t_entry->type == kKyTokenTypeFunction;
}

// What starts a statement line: a new statement, "end", a block word, or
// nothing a statement can start with.
enum LineStart { kLineStatement, kLineEnd, kLineBlockWord, kLineNotAStatement };

// Sorts the token already read, p_kind being its class, for parsebody and doscript alike. A
// statement word gives its statement object, other words in the command table are "end" or block
// words, and an identifier outside the table calls a command of that name. The statement is only
// made here; the caller parses it and has to check for null even after kLineStatement.
LineStart ReadLineStart(KyScriptCursor &x_cursor, KyCharClass p_kind, std::unique_ptr<KyStatement> &r_statement) {
  r_statement.reset();
  const KyKeywordEntry *t_entry;
  if (x_cursor.lookup(kKyKeywordClassCommand, t_entry) == kKyParseStatusNormal) {
    if (t_entry->type == kKyTokenTypeStatement) {
      r_statement = KyNewStatement(static_cast<KyStatementCode>(t_entry->which));
      return kLineStatement;
    }
    return t_entry->type == kKyTokenTypeEnd ? kLineEnd : kLineBlockWord;
  }
  if (p_kind != kKyCharClassIdentifier) return kLineNotAStatement;
  KyName *t_name = x_cursor.gettokenname();
  if (t_name == nullptr) return kLineNotAStatement;
  r_statement = KyMakeOwned<KyCommandCall>(t_name);
  return kLineStatement;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

KyHandler::KyHandler(KyHandlerKind p_kind, bool p_private)
    : m_handler_list(nullptr),
      m_param_owned(nullptr),
      m_local_capacity(0),
      m_running_depth(0),
      m_nparams(0),
      m_nlocals(0),
      m_nactuals(0),
      m_nlocals_at_start(0),
      m_first_line(0),
      m_last_line(0),
      m_name(nullptr),
      m_property(false),
      m_key(false),
      m_private(p_private),
      m_kind(p_kind) {}

// The statements go first because their variable expressions point at this handler and at indexes
// into its parameters and locals. The handler holds one reference to each name and releases it
// once; m_name is still null when parsing failed before the name.
KyHandler::~KyHandler() {
  m_statements.reset();
  for (uint16_t i = 0; i < m_nparams; i++) KyNameRelease(m_params[i].name);
  m_params.reset();
  removelocalsfrom(0);
  m_locals.reset();
  freekeptframe();
  m_declarations.clear();
  if (m_name != nullptr) KyNameRelease(m_name);
}

// ---------------------------------------------------------------------------
// Parsing

KyParseStatus KyHandler::parse(KyScriptCursor &x_cursor, bool p_property) {
  // Reads the handler from its name to its "end" line: parsename, parseformals, then parsebody,
  // which leaves through parseend. An error at any stage leaves a partly filled handler for the
  // destructor to clear.
  m_first_line = x_cursor.getline();
  m_property = p_property;
  // Needed before the parameters are read, since parseformals looks in the list for constants of
  // the script.
  if (m_handler_list == nullptr) m_handler_list = x_cursor.gethandlerlist();
  if (parsename(x_cursor, p_property) != kKyParseStatusNormal) return kKyParseStatusError;
  if (parseformals(x_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  if (x_cursor.skipline() == kKyParseStatusEndOfScript) {
    KyParseErrorAdd(kKyParseErrorNoBody, x_cursor);
    return kKyParseStatusError;
  }
  KyHandler *t_outer = x_cursor.gethandler();
  // While the body is parsed, names resolve in this handler. The former one is put back after a
  // failed body too, before the status is returned.
  x_cursor.sethandler(this);
  KyParseStatus t_status = parsebody(x_cursor);
  x_cursor.sethandler(t_outer);
  return t_status;
}

// Takes the handler's name and, for a property handler, an optional key in brackets. "colour[pKey]
// pValue" makes pKey parameter 1, and parseformals then adds pValue as parameter 2. Without
// brackets exec drops the key argument.
KyParseStatus KyHandler::parsename(KyScriptCursor &x_cursor, bool p_property) {
  KyCharClass t_kind;
  KyParseStatus t_status = x_cursor.nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorNoHandlerName, x_cursor);
    return kKyParseStatusError;
  }
  if (t_kind != kKyCharClassIdentifier || IsStatementKeyword(x_cursor) ||
      IsFunctionWord(x_cursor.gettokenbuffer())) {
    KyParseErrorAdd(kKyParseErrorBadHandlerName, x_cursor);
    return kKyParseStatusError;
  }
  KyName *t_name = x_cursor.gettokenname();
  if (t_name == nullptr || !KyNameRetain(t_name, m_name)) {
    KyParseErrorAdd(kKyParseErrorBadHandlerName, x_cursor);
    return kKyParseStatusError;
  }
  if (!p_property) return kKyParseStatusNormal;

  // A property handler may name the key of a custom property set: "[key]".
  t_status = x_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  if (t_kind != kKyCharClassLeftBracket || x_cursor.gettoken().chars[0] != '[') {
    // The token read already belongs to the parameter list, so it is given back for parseformals.
    x_cursor.backup();
    return kKyParseStatusNormal;
  }
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal || t_kind != kKyCharClassIdentifier) {
    KyParseErrorAdd(kKyParseErrorBadParameters, x_cursor);
    return kKyParseStatusError;
  }
  if (addparameter(x_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  if (x_cursor.nexttoken(t_kind) != kKyParseStatusNormal || t_kind != kKyCharClassRightBracket ||
      x_cursor.gettoken().chars[0] != ']') {
    KyParseErrorAdd(kKyParseErrorBadParameters, x_cursor);
    return kKyParseStatusError;
  }
  m_key = true;
  return kKyParseStatusNormal;
}

// Reads parameters to the end of the line. Commas are skipped wherever they stand, so "a, b" and
// "a b" both give two parameters.
KyParseStatus KyHandler::parseformals(KyScriptCursor &x_cursor) {
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = x_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusEndOfLine || t_status == kKyParseStatusEndOfScript) return kKyParseStatusNormal;
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorBadParameters, x_cursor);
      return kKyParseStatusError;
    }
    if (t_kind == kKyCharClassComma) continue;
    if (t_kind != kKyCharClassIdentifier) {
      KyParseErrorAdd(kKyParseErrorBadParameters, x_cursor);
      return kKyParseStatusError;
    }
    // The word without a by-reference "@" may be neither a factor word
    // ("the", "of", a function) nor a constant.
    KyStringSlice t_word = x_cursor.gettokenbuffer();
    if (t_word.length > 0 && t_word.chars[0] == '@') t_word = KyStringSliceMake(t_word.chars + 1, t_word.length - 1);
    bool t_constant = KyConstantLookup(t_word) != nullptr;
    if (!t_constant && m_handler_list != nullptr) {
      // A word that has no name yet cannot be a script constant, because constants are looked up
      // by name.
      KyName *t_name = KyNameLookupWithSlice(t_word, true);
      t_constant = t_name != nullptr && m_handler_list->findconstantvalue(t_name) != nullptr;
    }
    if (t_word.length == 0 || IsFactorWord(t_word) || t_constant) {
      KyParseErrorAdd(kKyParseErrorBadParameters, x_cursor);
      return kKyParseStatusError;
    }
    if (addparameter(x_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  }
}

// Appends the current token as a parameter; "@pList" becomes the name pList with its reference
// flag set. The new name belongs to m_params once appended, so each failure after its creation has
// to release it.
KyParseStatus KyHandler::addparameter(KyScriptCursor &x_cursor) {
  KyStringSlice t_token = x_cursor.gettoken();
  bool t_reference = t_token.length > 0 && t_token.chars[0] == '@';
  if (t_reference) t_token = KyStringSliceMake(t_token.chars + 1, t_token.length - 1);
  KyName *t_name = nullptr;
  if (t_token.length == 0 || !KyNameCreateWithSlice(t_token, t_name)) {
    KyParseErrorAdd(kKyParseErrorBadParameters, x_cursor);
    return kKyParseStatusError;
  }
  // Names must be unique, since findvariable stops at the first match and a second one could not
  // be reached by name.
  for (uint16_t i = 0; i < m_nparams; i++) {
    if (KyNameIsEqualTo(m_params[i].name, t_name, true)) {
      KyNameRelease(t_name);
      KyParseErrorAdd(kKyParseErrorRepeatedParameter, x_cursor);
      return kKyParseStatusError;
    }
  }
  Formal t_formal = {t_name, t_reference};
  if (!KyMemoryAppendItem(m_params, m_nparams, t_formal)) {
    KyNameRelease(t_name);
    KyParseErrorAdd(kKyParseErrorBadParameters, x_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// Collects statements until parseend reads the handler's own "end"; every other way out of the
// loop is an error. Statements already appended stay in m_statements for the destructor.
KyParseStatus KyHandler::parsebody(KyScriptCursor &x_cursor) {
  KyStatement *t_last = nullptr;
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = x_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusEndOfLine) {
      if (x_cursor.skipline() == kKyParseStatusEndOfScript) {
        KyParseErrorAdd(kKyParseErrorNoEnd, x_cursor);
        return kKyParseStatusError;
      }
      continue;
    }
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorNotAStatement, x_cursor);
      return kKyParseStatusError;
    }

    std::unique_ptr<KyStatement> t_statement;
    switch (ReadLineStart(x_cursor, t_kind, t_statement)) {
      case kLineStatement:
        break;
      case kLineEnd:
        return parseend(x_cursor);
      case kLineBlockWord:
        KyParseErrorAdd(kKyParseErrorBlockWord, x_cursor);
        return kKyParseStatusError;
      case kLineNotAStatement:
        KyParseErrorAdd(kKyParseErrorNotAStatement, x_cursor);
        return kKyParseStatusError;
    }
    if (t_statement == nullptr || t_statement->parse(x_cursor) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorBadStatement, x_cursor);
      return kKyParseStatusError;
    }
    // No skip here: a statement ends at its line end, or gives back the
    // first word of the next statement (a one-line "if" ending at a line
    // that does not start with "else").
    KyOwnedListAppend(m_statements, t_last, std::move(t_statement));
  }
}

// The word after "end" must be the handler's own name. The line is kept because runstatements
// shows it to the debugger as the last stop.
KyParseStatus KyHandler::parseend(KyScriptCursor &x_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = x_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorNoEndName, x_cursor);
    return kKyParseStatusError;
  }
  KyName *t_name = x_cursor.gettokenname();
  if (t_name == nullptr || !KyNameIsEqualTo(t_name, m_name, true)) {
    KyParseErrorAdd(kKyParseErrorWrongEnd, x_cursor);
    return kKyParseStatusError;
  }
  m_last_line = x_cursor.getline();
  x_cursor.skipline();
  return kKyParseStatusNormal;
}

// ---------------------------------------------------------------------------
// Running

KyExecStatus KyHandler::exec(KyEvalContext &x_context, KyParameter *p_parameters) {
  // A property handler without a key parameter does not see the key.
  KyParameter *t_actuals = p_parameters;
  // With arguments (key, value) and a handler of one parameter, the list moves on by one and the
  // parameter gets the value.
  if (m_property && !m_key && t_actuals != nullptr) t_actuals = t_actuals->getnext();

  // The first run takes the kept frame; a run inside it makes its own.
  bool t_kept = !m_kept.in_use;
  // Marked before the arguments are evaluated: one that runs this handler again must not be given
  // the same arrays.
  if (t_kept) m_kept.in_use = true;
  KyVariable **t_params = nullptr;
  bool *t_owned = nullptr;
  uint16_t t_nactuals = 0;
  uint16_t t_nparam_vars = 0;
  // Binding comes before the members are switched to the new run. In a call from the handler to
  // itself, whatever an argument reads through m_slots must still be the calling run's variables.
  if (!bindparameters(x_context, t_actuals, t_kept, t_params, t_owned, t_nactuals, t_nparam_vars)) {
    if (t_kept) m_kept.in_use = false;
    KyExecErrorAddName(kKyErrorParameterBinding, m_first_line > 0 ? m_first_line - 1 : 0, 1, m_name);
    return kKyExecStatusError;
  }

  // The m_slots group describes the innermost run only. What it said before is kept here and put
  // back at the end, which makes nested runs of one handler possible.
  RunState t_saved = {m_slots.params, m_param_owned,  m_slots.nparams,   m_nactuals,
                      m_slots.locals, m_slots.nlocals, m_local_capacity, m_nlocals_at_start};
  KyOwnedBlock<KyVariable *[]> t_saved_locals = std::move(m_run_locals);
  // A run of its own owns its parameter arrays; the kept ones are the frame's.
  KyOwnedBlock<KyVariable *[]> t_run_params(t_kept ? nullptr : t_params);
  KyOwnedBlock<bool[]> t_run_owned(t_kept ? nullptr : t_owned);
  m_slots.params = t_params;
  m_param_owned = t_owned;
  m_slots.nparams = t_nparam_vars;
  m_nactuals = t_nactuals;
  m_slots.locals = nullptr;
  m_slots.nlocals = 0;
  m_local_capacity = 0;
  if (t_kept) {
    // The kept block moves into m_run_locals so that makelocals and appendlocalvariable can grow
    // it the same way in both kinds of run; it moves back, perhaps larger, after the run.
    m_run_locals = std::move(m_kept.locals);
    m_slots.locals = m_run_locals.get();
    m_local_capacity = m_kept.local_capacity;
    m_kept.local_capacity = 0;
  }
  // Text run inside may declare more locals. With 2 declared and one added by doscript, m_nlocals
  // is 3 during the run and goes back to 2 at its end.
  m_nlocals_at_start = m_nlocals;

  KyExecStatus t_status = kKyExecStatusNormal;
  // A failure can leave some locals made. m_slots.nlocals counts just those, so the common cleanup
  // below fits both outcomes.
  if (!makelocals(t_kept)) {
    KyExecErrorAddName(kKyErrorStatementFailed, m_first_line, 1, m_name);
    t_status = kKyExecStatusError;
  } else {
    m_running_depth++;
    // Cleared after binding, so an argument that reads the last result still finds it.
    if (Kyresult != nullptr) Kyresult->clear();
    t_status = runstatements(x_context);
    m_running_depth--;
  }

  // Parameters passed by reference belong to the caller and are skipped by the owned flags; locals
  // all belong to the run, hence the null in the second call.
  releasevariables(m_slots.params, m_param_owned, m_slots.nparams, t_kept);
  releasevariables(m_slots.locals, nullptr, m_slots.nlocals, t_kept);
  if (t_kept) {
    // The parameter arrays are the kept ones already.
    m_kept.locals = std::move(m_run_locals);
    m_kept.local_capacity = m_local_capacity;
    m_kept.in_use = false;
  } else {
    t_run_params.reset();
    t_run_owned.reset();
    m_run_locals.reset();
  }
  m_slots.locals = nullptr;
  m_slots.nlocals = 0;
  // This comes after the variables are released, because their values can borrow text from the
  // names dropped here, and before m_nlocals_at_start gets the outer run's number back.
  removelocalsfrom(m_nlocals_at_start);

  m_slots.params = t_saved.params;
  m_param_owned = t_saved.owned;
  m_slots.nparams = t_saved.nparam_vars;
  m_nactuals = t_saved.nactuals;
  m_run_locals = std::move(t_saved_locals);
  m_slots.locals = t_saved.locals;
  m_slots.nlocals = t_saved.nlocal_vars;
  m_local_capacity = t_saved.local_capacity;
  m_nlocals_at_start = t_saved.nlocals_at_start;

  if (t_status == kKyExecStatusPass) Kyhandlerpassed = true;
  return t_status;
}

void KyHandler::freekeptframe() {
  for (uint16_t i = 0; i < m_kept.nspare; i++) KyVariableFree(m_kept.spare[i]);
  m_kept.nspare = 0;
  m_kept.params.reset();
  m_kept.owned.reset();
  m_kept.locals.reset();
  m_kept.param_capacity = 0;
  m_kept.local_capacity = 0;
}

// Takes a spare variable and renames it when the run has the kept frame, and otherwise makes a new
// one. Spares are taken from the end, where releasevariables puts them.
bool KyHandler::makevariable(KyName *p_name, bool p_kept, KyVariable *&r_variable) {
  if (!p_kept || m_kept.nspare == 0) return KyVariableCreateWithName(p_name, r_variable);
  r_variable = m_kept.spare[--m_kept.nspare];
  r_variable->recycle(p_name);
  return true;
}

// Frees a run's variables or, for the kept frame, stores up to kKeptVariables of them as spares
// for the next run. A null p_owned means that all belong to the run.
void KyHandler::releasevariables(KyVariable **p_variables, const bool *p_owned, uint16_t p_count, bool p_kept) {
  if (p_variables == nullptr) return;
  for (uint16_t i = 0; i < p_count; i++) {
    if (p_owned != nullptr && !p_owned[i]) continue;
    if (!p_kept || m_kept.nspare == kKeptVariables) {
      KyVariableFree(p_variables[i]);
      continue;
    }
    // Its value goes now, as it would with the variable.
    p_variables[i]->recycle(nullptr);
    m_kept.spare[m_kept.nspare++] = p_variables[i];
  }
}

// Makes one variable per argument or parameter, whichever are more. Two parameters called with
// three arguments give three variables, the last under Kyemptyname and reached by number through
// getparam. With one argument the second is made without a value set, unless it is a reference,
// which makes the binding fail.
bool KyHandler::bindparameters(KyEvalContext &x_context, KyParameter *p_actuals, bool p_kept,
                               KyVariable **&r_params, bool *&r_owned, uint16_t &r_nactuals,
                               uint16_t &r_nparam_vars) {
  uint32_t t_nactuals = 0;
  for (KyParameter *t_actual = p_actuals; t_actual != nullptr; t_actual = t_actual->getnext()) t_nactuals++;
  if (t_nactuals > UINT16_MAX) return false;
  uint32_t t_count = t_nactuals > m_nparams ? t_nactuals : m_nparams;
  r_nactuals = static_cast<uint16_t>(t_nactuals);
  r_nparam_vars = 0;
  r_params = nullptr;
  r_owned = nullptr;
  if (t_count == 0) return true;
  // Arrays of a run of its own, freed here unless the binding succeeds.
  KyOwnedBlock<KyVariable *[]> t_new_params;
  KyOwnedBlock<bool[]> t_new_owned;
  if (p_kept) {
    // The capacity is raised only after both blocks have grown, so it never promises more than the
    // smaller one holds.
    if (m_kept.param_capacity < t_count) {
      if (!KyMemoryReallocate(m_kept.params, t_count * sizeof(KyVariable *)) ||
          !KyMemoryReallocate(m_kept.owned, t_count * sizeof(bool)))
        return false;
      m_kept.param_capacity = t_count;
    }
    r_params = m_kept.params.get();
    r_owned = m_kept.owned.get();
  } else {
    KyVariable **t_params;
    bool *t_owned;
    if (!KyMemoryNewArray(t_count, t_params)) return false;
    t_new_params.reset(t_params);
    if (!KyMemoryNewArray(t_count, t_owned)) return false;
    t_new_owned.reset(t_owned);
    r_params = t_params;
    r_owned = t_owned;
  }

  bool t_bound = true;
  KyParameter *t_actual = p_actuals;
  uint16_t t_made = 0;
  for (uint32_t i = 0; i < t_count && t_bound; i++) {
    bool t_by_reference = i < m_nparams && m_params[i].reference;
    KyName *t_name = i < m_nparams ? m_params[i].name : Kyemptyname;
    KyVariable *t_variable = nullptr;
    if (t_by_reference) {
      // The caller's variable itself; an argument that is no variable
      // cannot be passed this way.
      t_variable = t_actual != nullptr ? t_actual->getvariable() : nullptr;
      t_bound = t_variable != nullptr;
      r_owned[i] = false;
    } else if (makevariable(t_name, p_kept, t_variable)) {
      r_owned[i] = true;
      if (t_actual != nullptr) {
        KyEvalContext t_value(x_context.getobject(), x_context.gethandlerlist(), this);
        t_bound = t_actual->getvalue(t_value) && t_variable->setvalue(t_value, true);
      }
    } else {
      t_bound = false;
    }
    if (t_variable != nullptr) {
      r_params[i] = t_variable;
      // Counts a variable even when setting its value failed, so that the cleanup below releases
      // it too.
      t_made = static_cast<uint16_t>(i + 1);
    }
    if (t_actual != nullptr) t_actual = t_actual->getnext();
  }
  if (!t_bound) {
    releasevariables(r_params, r_owned, t_made, p_kept);
    r_params = nullptr;
    r_owned = nullptr;
    return false;
  }
  r_nparam_vars = static_cast<uint16_t>(t_count);
  // The run owns new arrays from here on.
  (void)t_new_params.release();
  (void)t_new_owned.release();
  return true;
}

// The variable of a local declaration: its initial value's text, borrowed
// from the declaration, or, for an implicit local, its own name.
bool KyHandler::makelocal(uint16_t p_index, bool p_kept, KyVariable *&r_variable) {
  const Local &t_local = m_locals[p_index];
  if (!makevariable(t_local.name, p_kept, r_variable)) return false;
  if (t_local.initial == nullptr) {
    r_variable->setstring(KyNameGetSlice(t_local.name));
    r_variable->setflag(kKyVariableFlagNameValue);
  } else {
    r_variable->setstring(KyNameGetSlice(t_local.initial));
  }
  return true;
}

// Makes a variable for each declaration, in the same order, since variable expressions find a
// local by its index. The count rises one at a time so that exec releases exactly what was made.
bool KyHandler::makelocals(bool p_kept) {
  if (m_nlocals == 0) return true;
  if (m_local_capacity < m_nlocals) {
    if (!KyMemoryReallocate(m_run_locals, m_nlocals * sizeof(KyVariable *))) return false;
    m_slots.locals = m_run_locals.get();
    m_local_capacity = m_nlocals;
  }
  for (uint16_t i = 0; i < m_nlocals; i++) {
    if (!makelocal(i, p_kept, m_slots.locals[i])) return false;
    m_slots.nlocals = static_cast<uint16_t>(i + 1);
  }
  return true;
}

// Adds a variable to the innermost run, which owns it once this returns true; after false the
// caller still has to free it. Capacity goes from below 8 to 8 and then doubles, 8 to 16, and ends
// at 65535: 40000 would give 80000 and is cut.
bool KyHandler::appendlocalvariable(KyVariable *p_variable) {
  if (m_slots.nlocals == m_local_capacity) {
    if (m_local_capacity == UINT16_MAX) return false;
    uint32_t t_capacity = m_local_capacity < 8 ? 8u : m_local_capacity * 2u;
    if (t_capacity > UINT16_MAX) t_capacity = UINT16_MAX;
    if (!KyMemoryReallocate(m_run_locals, t_capacity * sizeof(KyVariable *))) return false;
    m_slots.locals = m_run_locals.get();
    m_local_capacity = static_cast<uint16_t>(t_capacity);
  }
  m_slots.locals[m_slots.nlocals++] = p_variable;
  return true;
}

// Removes from the end, so the indexes held by expressions for the remaining locals stay right.
void KyHandler::removelocalsfrom(uint16_t p_count) {
  while (m_nlocals > p_count) {
    Local &t_local = m_locals[--m_nlocals];
    KyNameRelease(t_local.name);
    if (t_local.initial != nullptr) KyNameRelease(t_local.initial);
  }
}

// Runs the list until a statement answers something other than normal, and turns that into the
// handler's status. When Kyexittop is found set after a statement or a debugger stop, the run ends
// with normal and the flag itself carries the request on.
KyExecStatus KyHandler::runstatements(KyEvalContext &x_context) {
  if (KyDebugIsActive() && m_statements != nullptr) {
    KyDebugCheckLine(x_context, m_first_line, 0);
    if (Kyexittop) return kKyExecStatusNormal;
  }
  KyExecStatus t_result = kKyExecStatusNormal;
  KyStatement *t_statement = m_statements.get();
  while (t_statement != nullptr) {
    if (KyDebugIsActive()) {
      KyDebugCheckLine(x_context, t_statement->getline(), t_statement->getcolumn());
      if (Kyexittop) return kKyExecStatusNormal;
    }
    KyExecStatus t_status = t_statement->exec(x_context);
    // Done before the status is looked at, so what a failing statement changed is shown as well.
    if (Kyredrawpending) KyRedrawUpdateScreen();

    switch (t_status) {
      case kKyExecStatusNormal:
        if (Kyexittop) return kKyExecStatusNormal;
        t_statement = t_statement->getnext();
        continue;
      case kKyExecStatusError:
      // No repeat loop took these, so next and exit repeat at this level count as a failed
      // statement.
      case kKyExecStatusNextRepeat:
      case kKyExecStatusExitRepeat: {
        bool t_retried = false;
        if (DebuggerTakesError()) {
          // Each round lets the debugger show the error and, if it answers true while Kytracing is
          // on, runs the same statement again. Success goes on with the next statement; otherwise
          // the error is recorded below.
          while (KyDebugTraceError(x_context, t_statement->getline(), t_statement->getcolumn(),
                                   kKyErrorStatementFailed) &&
                 Kytracing) {
            if (t_statement->exec(x_context) == kKyExecStatusNormal) {
              t_retried = true;
              break;
            }
          }
        }
        if (t_retried) {
          t_statement = t_statement->getnext();
          continue;
        }
        KyExecErrorAddName(kKyErrorStatementFailed, t_statement->getline(), t_statement->getcolumn(), m_name);
        return Kyexittop ? kKyExecStatusNormal : kKyExecStatusError;
      }
      case kKyExecStatusExitHandler:
      case kKyExecStatusBreak:
      case kKyExecStatusReturn:
        t_result = kKyExecStatusNormal;
        break;
      default:
        // Exit to top, the passes, not handled and not found leave as they
        // are.
        t_result = t_status;
        break;
    }
    break;
  }
  // Reached after the last statement and after an early return, but not after an error, which has
  // returned already.
  if (KyDebugIsActive() && !Kyexittop) KyDebugCheckLine(x_context, m_last_line, 0);
  return t_result;
}

// ---------------------------------------------------------------------------
// Scope

KyParseStatus KyHandler::findvariable(KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference) {
  // Looks from the inside out: locals, parameters, globals declared here, environment names
  // starting with "$", then the script. The first match wins, so a local hides a parameter of the
  // same name, and a "$" name is not looked for in the script.
  if (p_name == nullptr) return kKyParseStatusNoMatch;
  for (uint16_t i = 0; i < m_nlocals; i++) {
    if (KyNameIsEqualTo(m_locals[i].name, p_name, true)) {
      // The expression gets the handler and an index, not a variable, because each run has its own
      // variables in m_slots.
      r_reference = KyMakeOwned<KyVariableExpression>(this, i, false);
      return KyReferenceMade(r_reference.get());
    }
  }
  for (uint16_t i = 0; i < m_nparams; i++) {
    if (KyNameIsEqualTo(m_params[i].name, p_name, true)) {
      r_reference = KyMakeOwned<KyVariableExpression>(this, i, true);
      return KyReferenceMade(r_reference.get());
    }
  }
  KyVariable *t_declared = m_declarations.findglobal(p_name);
  if (t_declared != nullptr) return KyReferenceToVariable(t_declared, r_reference);
  if (KyNameGetCharAtIndex(p_name, 0) == '$') return KyReferenceToEnvironmentGlobal(p_name, r_reference);
  if (m_handler_list == nullptr) return kKyParseStatusNoMatch;
  return m_handler_list->findvariable(p_name, true, r_reference);
}

// Declares a local and returns an expression for it. A null p_initial makes it implicit, starting
// with its own name as value. A failure before the expression is made takes the declaration back.
KyParseStatus KyHandler::newvariable(KyName *p_name, KyName *p_initial, std::unique_ptr<KyVariableExpression> &r_reference) {
  if (p_name == nullptr) return kKyParseStatusError;
  Local t_local = {nullptr, nullptr};
  KyNameRetain(p_name, t_local.name);
  if (p_initial != nullptr) KyNameRetain(p_initial, t_local.initial);
  if (!KyMemoryAppendItem(m_locals, m_nlocals, t_local)) {
    KyNameRelease(t_local.name);
    if (t_local.initial != nullptr) KyNameRelease(t_local.initial);
    return kKyParseStatusError;
  }
  uint16_t t_index = static_cast<uint16_t>(m_nlocals - 1);
  // While running the new local exists at once in the innermost run; the
  // run's end removes the declaration again.
  if (m_running_depth > 0 && m_slots.nlocals == t_index) {
    KyVariable *t_variable;
    // The slot count equals the new index, so appending puts the variable where its declaration
    // expects it. It is made new rather than from the spares, but may become a spare when a kept
    // run ends.
    if (!makelocal(t_index, false, t_variable)) {
      removelocalsfrom(t_index);
      return kKyParseStatusError;
    }
    if (!appendlocalvariable(t_variable)) {
      KyVariableFree(t_variable);
      removelocalsfrom(t_index);
      return kKyParseStatusError;
    }
  }
  r_reference = KyMakeOwned<KyVariableExpression>(this, t_index, false);
  return KyReferenceMade(r_reference.get());
}

KyName *KyHandler::findconstantvalue(KyName *p_name) const {
  KyName *t_value = m_declarations.findconstantvalue(p_name);
  if (t_value != nullptr || m_handler_list == nullptr) return t_value;
  return m_handler_list->findconstantvalue(p_name);
}

KyParseStatus KyHandler::findconstant(KyName *p_name, std::unique_ptr<KyExpression> &r_expression) {
  return KyDeclarations::newliteral(findconstantvalue(p_name), r_expression);
}

bool KyHandler::addconstant(KyName *p_name, KyName *p_value) { return m_declarations.addconstant(p_name, p_value); }

bool KyHandler::addglobal(KyName *p_name) { return m_declarations.addglobal(p_name); }

KyName *KyHandler::getformalname(uint16_t p_index) const {
  return p_index < m_nparams ? m_params[p_index].name : nullptr;
}

bool KyHandler::isformalreference(uint16_t p_index) const {
  return p_index < m_nparams && m_params[p_index].reference;
}

KyName *KyHandler::getlocalname(uint16_t p_index) const {
  return p_index < m_nlocals ? m_locals[p_index].name : nullptr;
}

// Parameter 0 is the handler's name and the rest count from 1, arguments beyond the declared
// parameters included. A number past the end, or a handler without bound parameters, gives an
// empty text with the number 0, not an error.
bool KyHandler::getparam(uint32_t p_index, KyEvalContext &x_context) {
  if (p_index == 0) {
    x_context.setname(m_name);
    return true;
  }
  if (p_index > m_slots.nparams || m_slots.params == nullptr) {
    x_context.setstaticsliceandnumber(EmptySlice(), 0.0);
    return true;
  }
  if (m_slots.params[p_index - 1]->getvalue().fetch(x_context, false)) return true;
  KyExecErrorAddName(kKyErrorParameterBinding, 0, 0, m_name);
  return false;
}

// Null when no local of that name is declared or no run has made its variable yet. The second
// bound matters outside a run, where declarations exist but m_slots.nlocals is 0.
KyVariable *KyHandler::getitvariable() const {
  for (uint16_t i = 0; i < m_nlocals && i < m_slots.nlocals; i++)
    if (KyNameIsEqualTo(m_locals[i].name, Kyname_it, true)) return m_slots.locals[i];
  return nullptr;
}

// Writes lines in a fixed order: parameters, locals, the script's locals and, if asked, globals.
// With parameters a and b and a local c the first two lines are "a,b" and "c". Once t_ok is false
// the remaining appends are skipped.
bool KyHandler::listvariables(KyEvalContext &x_context, bool p_globals) {
  x_context.clear();
  bool t_ok = true;
  for (uint16_t i = 0; i < m_nparams; i++)
    t_ok = t_ok && x_context.concatname(m_params[i].name, kKyConcatDelimiterComma, i == 0);
  t_ok = t_ok && x_context.appendnewline();
  for (uint16_t i = 0; i < m_nlocals; i++)
    t_ok = t_ok && x_context.concatname(m_locals[i].name, kKyConcatDelimiterComma, i == 0);
  t_ok = t_ok && x_context.appendnewline();
  if (m_handler_list != nullptr) t_ok = t_ok && m_handler_list->listlocals(x_context);
  if (!p_globals) return t_ok;
  t_ok = t_ok && x_context.appendnewline();
  bool t_first = true;
  for (uint16_t i = 0; i < m_declarations.getglobalcount(); i++) {
    t_ok = t_ok && x_context.concatname(m_declarations.getglobal(i)->getname(), kKyConcatDelimiterComma, t_first);
    t_first = false;
  }
  if (m_handler_list != nullptr) {
    for (uint16_t i = 0; i < m_handler_list->getglobalcount(); i++) {
      KyVariable *t_global = m_handler_list->getglobal(i);
      // A global declared both here and in the script is listed once.
      if (m_declarations.hasglobal(t_global)) continue;
      t_ok = t_ok && x_context.concatname(t_global->getname(), kKyConcatDelimiterComma, t_first);
      t_first = false;
    }
  }
  return t_ok;
}

// ---------------------------------------------------------------------------
// Running text

// Text run while the handler is not running (the debugger's, a watch's)
// must not leave the locals it made behind: no run's end removes them.
void KyHandler::forgettextlocals(uint16_t p_count) {
  // During a run exec removes them instead, so they stay usable until the handler ends.
  if (m_running_depth == 0) removelocalsfrom(p_count);
}

// Parses the context's text in this handler's scope, evaluates it and leaves the value in the same
// context. Parsing can declare locals, so their count is noted first.
bool KyHandler::evalexpression(KyEvalContext &x_context) {
  // Text can run itself ("value(s)" in s) without end.
  if (KyScriptStackExhausted()) {
    KyExecErrorAdd(kKyErrorRecursion, 0, 0);
    return false;
  }
  uint16_t t_locals = m_nlocals;
  KyScriptCursor t_cursor(x_context);
  t_cursor.sethandler(this);
  std::unique_ptr<KyExpression> t_root;
  KyParseStatus t_status = t_cursor.parseexpression(false, true, t_root);
  KyCharClass t_kind;
  // The text must be one expression and nothing more: "1 + 2 3" stops at the 3 and fails before
  // anything is evaluated.
  bool t_ok = t_status == kKyParseStatusNormal && t_cursor.nexttoken(t_kind) == kKyParseStatusEndOfScript &&
              !t_cursor.isoutofmemory() && t_root->eval(x_context) && x_context.grab();
  // The tree goes before the locals its expressions point at by index.
  t_root.reset();
  forgettextlocals(t_locals);
  return t_ok;
}

// Runs the context's text as statements of this handler. All of it is parsed before the first
// statement runs, so a mistake in the last line means that nothing is executed.
KyExecStatus KyHandler::doscript(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column) {
  if (KyScriptStackExhausted()) {
    KyExecErrorAdd(kKyErrorRecursion, p_line, p_column);
    return kKyExecStatusError;
  }
  if (!x_context.ensurestring()) return kKyExecStatusError;
  // The text is kept for error reports: the statements may change the
  // variable the context's text is borrowed from.
  KyStringSlice t_source = x_context.getstring();
  KyOwnedBlock<char> t_text(KyCStringDuplicateChars(t_source.chars, t_source.length));
  if (t_text == nullptr) return kKyExecStatusError;
  KyStringSlice t_token = KyStringSliceMake(t_text.get(), t_source.length);

  uint16_t t_locals = m_nlocals;
  KyScriptCursor t_cursor(t_token);
  t_cursor.sethandler(this);

  std::unique_ptr<KyStatement> t_first;
  KyStatement *t_last = nullptr;
  uint16_t t_error = 0;
  for (;;) {
    // Unknown words become variables while the text is parsed.
    KyScopedRestore<bool> t_implicit(Kyexplicitvariables, false);
    // The t_implicit guard ends with each turn of the loop, so the setting is back in place before
    // any statement runs.
    KyCharClass t_kind;
    KyParseStatus t_status = t_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusEndOfScript) break;
    if (t_status == kKyParseStatusEndOfLine) {
      if (t_cursor.skipline() == kKyParseStatusEndOfScript) break;
      continue;
    }
    if (t_status != kKyParseStatusNormal) {
      t_error = kKyErrorDoNotAStatement;
      break;
    }
    std::unique_ptr<KyStatement> t_statement;
    LineStart t_start = ReadLineStart(t_cursor, t_kind, t_statement);
    if (t_start == kLineEnd || t_start == kLineBlockWord) {
      // Text has no handler or block of its own to close, so a leading "end" or block word is an
      // error.
      t_error = kKyErrorDoBlockWord;
      break;
    }
    if (t_start == kLineNotAStatement) {
      t_error = kKyErrorDoNotAStatement;
      break;
    }
    if (t_statement == nullptr || t_statement->parse(t_cursor) != kKyParseStatusNormal) {
      t_error = kKyErrorDoBadStatement;
      break;
    }
    KyOwnedListAppend(t_first, t_last, std::move(t_statement));
  }
  if (t_error == 0 && t_cursor.isoutofmemory()) t_error = kKyErrorDoBadStatement;

  bool t_ok = true;
  if (t_error != 0) {
    KyExecErrorAdd(t_error, p_line, p_column, t_token);
    t_ok = false;
  } else {
    KyEvalContext t_run;
    KyEvalContextCopySettings(t_run, x_context);
    t_run.sethandler(this);
    // Each statement is deleted once it has run.
    while (t_first != nullptr) {
      std::unique_ptr<KyStatement> t_statement = std::move(t_first);
      t_first = t_statement->takenext();
      KyExecStatus t_status = t_statement->exec(t_run);
      t_statement.reset();
      if (t_status == kKyExecStatusError) {
        KyExecErrorAdd(kKyErrorDoFailed, p_line, p_column, t_token);
        t_ok = false;
        break;
      }
      // A return or exit in the text ends the text only: doscript then answers normal to its
      // caller.
      if (Kyexittop || t_status != kKyExecStatusNormal) break;
    }
    // The abort key is asked about once, when no statement is left, and turns a finished text into
    // an error.
    if (t_ok && t_first == nullptr && Kyscreen != nullptr && Kyscreen->checkabortkey()) {
      KyExecErrorAdd(kKyErrorDoAborted, p_line, p_column, t_token);
      t_ok = false;
    }
  }
  // The statements go before the text their tokens point into.
  t_first.reset();
  t_text.reset();
  forgettextlocals(t_locals);
  return t_ok ? kKyExecStatusNormal : kKyExecStatusError;
}

// ---------------------------------------------------------------------------
// The runner and the calls of scripts

KyExecStatus KyHandlerRun(KyHandler &p_handler, KyParameter *p_parameters) {
  // Starts a handler in the context of its own script, whichever script made the call. The depth
  // test comes first, so endless recursion ends in an error.
  if (KyStackDepthExceeded()) {
    KyExecErrorAdd(kKyErrorRecursion, 0, 0);
    return kKyExecStatusError;
  }
  KyHandlerList *t_list = p_handler.gethandlerlist();
  KyEvalContext t_context(t_list != nullptr ? t_list->getobject() : nullptr, t_list, &p_handler);
  KyExecStatus t_status = p_handler.exec(t_context, p_parameters);
  // The object model gives the object's long id as the token.
  if (t_status == kKyExecStatusError) KyExecErrorAdd(kKyErrorHandlerFailed, 0, 0);
  return t_status;
}

// Looks only in the running script's list. A private handler is treated as absent, so a message
// cannot reach it; calls find it through ResolvePrivate.
KyExecStatus KyHandlerSend(KyEvalContext &x_context, KyHandlerKind p_kind, KyName *p_name,
                           KyParameter *p_parameters) {
  KyHandlerList *t_list = x_context.gethandlerlist();
  KyHandler *t_handler = nullptr;
  if (t_list == nullptr || t_list->findhandler(p_kind, p_name, t_handler) != kKyExecStatusNormal ||
      t_handler->isprivate())
    return kKyExecStatusNotHandled;
  return KyHandlerRun(*t_handler, p_parameters);
}

namespace {

// The private handler of the running script that a call names, looked up
// once per call site.
template <typename Call>
KyHandler *ResolvePrivate(Call &x_call, KyEvalContext &x_context, KyHandlerKind p_kind) {
  // The mark is set even when nothing private was found, so later calls from the same place skip
  // the search. The handler is kept as a plain pointer and must live as long as the call object
  // uses it.
  if (!x_call.isresolved()) {
    KyHandlerList *t_list = x_context.gethandlerlist();
    KyHandler *t_handler = nullptr;
    if (t_list != nullptr && t_list->findhandler(p_kind, x_call.getname(), t_handler) == kKyExecStatusNormal &&
        t_handler->isprivate())
      x_call.setprivatehandler(t_handler);
    x_call.setresolved(true);
  }
  return x_call.getprivatehandler();
}

}  // namespace

// A private handler of the script wins over the ordinary path through KyHandlerSend, whose status
// is handed on unchanged.
uint32_t KyHandlerCallFunction(KyFunctionCall &p_call, KyEvalContext &x_context) {
  KyHandler *t_private = ResolvePrivate(p_call, x_context, kKyHandlerKindFunction);
  if (t_private == nullptr)
    return KyHandlerSend(x_context, kKyHandlerKindFunction, p_call.getname(), p_call.getparameters());
  KyExecStatus t_status = KyHandlerRun(*t_private, p_call.getparameters());
  // A private handler has nowhere to pass to: the call fails (219).
  if (t_status == kKyExecStatusError || t_status == kKyExecStatusPass) return kKyExecStatusError;
  if (t_status == kKyExecStatusExitHandler) return kKyExecStatusNormal;
  return t_status;
}

KyName *KyHandlerFindConstant(KyHandler *p_handler, KyHandlerList *p_list, KyName *p_name) {
  if (p_handler != nullptr) return p_handler->findconstantvalue(p_name);
  return p_list != nullptr ? p_list->findconstantvalue(p_name) : nullptr;
}

// Unlike KyHandlerCallFunction, it hands a private handler's pass status on as it is.
uint32_t KyHandlerCallCommand(KyCommandCall &p_call, KyEvalContext &x_context) {
  KyHandler *t_private = ResolvePrivate(p_call, x_context, kKyHandlerKindMessage);
  if (t_private == nullptr)
    return KyHandlerSend(x_context, kKyHandlerKindMessage, p_call.getname(), p_call.getparameters());
  return KyHandlerRun(*t_private, p_call.getparameters());
}

// Making a variable needs the scope being parsed: the handler, else the
// script.
KyParseStatus KyScriptCursor::findorcreatevariable(KyName *p_name, KyName *p_initial,
                                                   std::unique_ptr<KyVariableExpression> &r_reference) {
  // A name already known in scope is reused, and then p_initial has no effect. Otherwise the
  // innermost scope being parsed gets the variable.
  if (findvariable(p_name, r_reference) == kKyParseStatusNormal) return kKyParseStatusNormal;
  if (p_name == nullptr || (m_handler == nullptr && m_handler_list == nullptr)) return kKyParseStatusError;
  return m_handler != nullptr ? m_handler->newvariable(p_name, p_initial, r_reference)
                              : m_handler_list->newvariable(p_name, p_initial, r_reference, false);
}

KyParseStatus KyScriptCursor::findorcreateimplicitvariable(KyName *p_name,
                                                           std::unique_ptr<KyVariableExpression> &r_reference) {
  return findorcreatevariable(p_name, nullptr, r_reference);
}

