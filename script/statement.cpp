// The statement base and its shared parse helpers, statement lists, the
// command call and the internal statement.
#include "script/statement.h"

#include <cstdio>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/seam.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/exec_contexts.h"
#include "script/expression.h"
#include "script/keywords.h"
#include "script/variable_expression.h"
#include "script/script_calls.h"

// Gives statements their common ground: a recorded source position, an owning chain of successors,
// and helpers that read lists from a cursor into a tree. A list helper that meets "else" hands it
// back with backup(), so that a one-line "if" can read it next. A command call parses its
// parameters once; each exec then binds them anew, calls through the KyScriptCalls seam and turns
// the answer into a status for the calling list. The internal statement finds its verb in the
// table held by these two globals, which must be set before a line is parsed for that line to get
// a verb, and hands parse and exec on to the statement that the row creates.
const KyInternalVerb *Kyinternalverbs = nullptr;
uint32_t Kyinternalverbcount = 0;

namespace {

// Whether the current token is a row of that table with that type (and,
// unless p_which is 0, that code).
bool TokenIs(KyScriptCursor &p_cursor, KyKeywordClass p_class, KyTokenType p_type, uint16_t p_which) {
  const KyKeywordEntry *t_entry;
  // t_entry has no starting value, so it may be read only once lookup has reported a row.
  if (p_cursor.lookup(p_class, t_entry) != kKyParseStatusNormal) return false;
  return t_entry->type == p_type && (p_which == 0 || t_entry->which == p_which);
}

// "else" of the statement table: a one-line "if" reads it after its
// statement, so every list gives it back.
bool TokenIsElse(KyScriptCursor &p_cursor) {
  return TokenIs(p_cursor, kKyKeywordClassCommand, kKyTokenTypeElse, 0);
}

// The end of the script closes a list just as the end of a line does, so callers need one test for
// both.
bool AtEnd(KyParseStatus p_status) {
  return p_status == kKyParseStatusEndOfLine || p_status == kKyParseStatusEndOfScript;
}

}  // namespace

// ---------------------------------------------------------------------------
// The base

KyStatement::KyStatement() : m_line(0), m_column(0) {}

// Takes the list apart one node at a time. takenext() empties the successor's own link before the
// assignment deletes that successor, so its destructor finds nothing left to walk. Leaving the
// chain to the unique_ptr members would nest one destructor call per statement, and a long script
// could use up the stack.
KyStatement::~KyStatement() {
  while (m_next != nullptr) m_next = m_next->takenext();
}

KyParseStatus KyStatement::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return kKyParseStatusNormal;
}

KyExecStatus KyStatement::exec(KyEvalContext &) {
  fputs("ERROR: tried to exec a statement\n", stderr);
  return kKyExecStatusError;
}

void KyStatement::markposition(KyScriptCursor &p_cursor) { p_cursor.getparseposition(m_line, m_column); }

// The constant true lets stackexhausted() chain this call behind its depth test with &&: the error
// is added only when the stack is too deep, and the whole expression is then true.
bool KyStatement::addrecursionerror() const {
  KyExecErrorAdd(kKyErrorRecursion, m_line, m_column);
  return true;
}

// ---------------------------------------------------------------------------
// Parse helpers

KyParseStatus KyStatement::parseitvariable(KyScriptCursor &p_cursor, std::unique_ptr<KyVariableExpression> &r_it) {
  // Goes through a local, so that r_it keeps its old value when the cursor fails.
  std::unique_ptr<KyVariableExpression> t_it;
  if (p_cursor.findorcreatevariable(Kyname_it, Kyemptyname, t_it) != kKyParseStatusNormal) return kKyParseStatusError;
  r_it = std::move(t_it);
  return kKyParseStatusNormal;
}

KyParseStatus KyStatement::parseobjectlist(KyScriptCursor &p_cursor, bool p_destination,
                                           std::unique_ptr<KyChunk> &r_list) {
  r_list.reset();
  KyCharClass t_kind;

  // skiptoken consumes an "else" that directly follows the command, so it has to be given back.
  // The list is then empty, which is a success with r_list null.
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassCommand, kKyTokenTypeElse, 0);
  if (t_status == kKyParseStatusNormal) {
    p_cursor.backup();
    return kKyParseStatusNormal;
  }
  if (t_status == kKyParseStatusError) return kKyParseStatusError;

  // The chain grows in t_first and moves to r_list only on the paths that succeed. Each break
  // leaves r_list null, and t_first deletes the chunks read so far.
  std::unique_ptr<KyChunk> t_first;
  KyChunk *t_last = nullptr;
  // Tells two line ends apart at the top of the loop: before any "and" the list is simply empty,
  // after one another object is still owed and the end is an error.
  bool t_after_and = false;
  for (;;) {
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) break;
    if (AtEnd(t_status)) {
      if (!t_after_and) {
        r_list = std::move(t_first);
        return kKyParseStatusNormal;
      }
      KyParseErrorAdd(kKyParseErrorBadObjectList, p_cursor);
      break;
    }
    // The token was read only to test for the end; the chunk's own parse has to start with it.
    p_cursor.backup();

    std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(p_destination);
    if (t_chunk == nullptr || t_chunk->parse(p_cursor, false) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorBadObjectList, p_cursor);
      break;
    }
    // Taken before the move, because t_chunk is null afterwards and t_last still has to point at
    // the tail.
    KyChunk *t_added = t_chunk.get();
    if (t_last == nullptr)
      t_first = std::move(t_chunk);
    else
      t_last->setnext(std::move(t_chunk));
    t_last = t_added;

    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) break;
    if (AtEnd(t_status)) {
      r_list = std::move(t_first);
      return kKyParseStatusNormal;
    }
    if (TokenIsElse(p_cursor) || TokenIs(p_cursor, kKyKeywordClassFactor, kKyTokenTypeTo, 0)) {
      // The ending word belongs to whoever called, so the cursor is put back in front of it before
      // the list is handed over.
      p_cursor.backup();
      r_list = std::move(t_first);
      return kKyParseStatusNormal;
    }
    if (!TokenIs(p_cursor, kKyKeywordClassFactor, kKyTokenTypeBinaryOperator, kKyOperatorAnd)) {
      KyParseErrorAdd(kKyParseErrorBadObjectSeparator, p_cursor);
      break;
    }
    t_after_and = true;
  }
  return kKyParseStatusError;
}

KyParseStatus KyStatement::parsemodifierkeys(KyScriptCursor &p_cursor, uint16_t &r_bits) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) {
    // A lexical error goes up without a further entry from here; only a missing key gets its own
    // error.
    if (t_status != kKyParseStatusError) KyParseErrorAdd(kKyParseErrorNoModifierKey, p_cursor);
    return kKyParseStatusError;
  }

  // Each key sets its bit with an or, so order and repeats do not matter: shift followed by
  // command gives 1 | 2 = 3, and command together with control still gives just 2.
  uint16_t t_bits = 0;
  for (;;) {
    const KyKeywordEntry *t_entry;
    if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) != kKyParseStatusNormal ||
        t_entry->type != kKyTokenTypeFunction) {
      KyParseErrorAdd(kKyParseErrorBadModifierKey, p_cursor);
      return kKyParseStatusError;
    }
    switch (t_entry->which) {
      case kKyFunctionCmdKey:
      case kKyFunctionControlKey:
        t_bits |= kKyModifierCommand;
        break;
      case kKyFunctionAltKey:
        t_bits |= kKyModifierOption;
        break;
      case kKyFunctionShiftKey:
        t_bits |= kKyModifierShift;
        break;
      default:
        KyParseErrorAdd(kKyParseErrorBadModifierKey, p_cursor);
        return kKyParseStatusError;
    }

    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (AtEnd(t_status)) break;
    if (TokenIsElse(p_cursor)) {
      p_cursor.backup();
      break;
    }
    if (t_kind != kKyCharClassComma) {
      KyParseErrorAdd(kKyParseErrorBadListSeparator, p_cursor);
      return kKyParseStatusError;
    }
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    // A comma promises another key, so the end of the line is an error here, while after a key it
    // closes the list.
    if (AtEnd(t_status)) {
      KyParseErrorAdd(kKyParseErrorBadModifierKey, p_cursor);
      return kKyParseStatusError;
    }
  }
  // The only write to r_bits, so a failure on any path above leaves the caller's value alone.
  r_bits = t_bits;
  return kKyParseStatusNormal;
}

KyParseStatus KyStatement::parseduration(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_duration,
                                         KyFunctionCode &r_unit) {
  r_duration.reset();
  r_unit = kKyFunctionTick;
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeIn, 0);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  // Without "in" the clause is absent, not wrong: r_duration stays null and the unit stays at the
  // tick set above.
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;

  std::unique_ptr<KyExpression> t_duration;
  if (p_cursor.parseexpression(false, true, t_duration) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorBadDuration, p_cursor);
    return kKyParseStatusError;
  }

  KyFunctionCode t_unit = kKyFunctionTick;
  KyCharClass t_kind;
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    const KyKeywordEntry *t_entry;
    bool t_known = p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal;
    // The word after the expression picks the unit. Seconds can be found as a function row or as a
    // chunk row, so both are accepted. A word that names no unit is given back for the caller to
    // read and the duration counts in ticks, as it does when the line ends after the expression.
    if (t_known && t_entry->type == kKyTokenTypeFunction && t_entry->which == kKyFunctionMillisec)
      t_unit = kKyFunctionMillisec;
    else if (t_known && ((t_entry->type == kKyTokenTypeFunction && t_entry->which == kKyFunctionSec) ||
                         (t_entry->type == kKyTokenTypeChunk && t_entry->which == kKyChunkTypeSecond)))
      t_unit = kKyFunctionSec;
    else if (!(t_known && t_entry->type == kKyTokenTypeFunction && t_entry->which == kKyFunctionTick))
      p_cursor.backup();
  }
  r_duration = std::move(t_duration);
  r_unit = t_unit;
  return kKyParseStatusNormal;
}

KyParseStatus KyStatement::parseparameters(KyScriptCursor &p_cursor, std::unique_ptr<KyParameter> &r_list) {
  r_list.reset();
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassCommand, kKyTokenTypeElse, 0);
  if (t_status == kKyParseStatusNormal) {
    p_cursor.backup();
    return kKyParseStatusNormal;
  }
  if (t_status == kKyParseStatusError) return kKyParseStatusError;

  std::unique_ptr<KyParameter> t_first;
  KyParameter *t_last = nullptr;
  bool t_after_comma = false;
  KyCharClass t_kind;
  // Traced for "1,,x": the first pass parses 1 and reads the comma after it; the second pass finds
  // a comma where a parameter should start and appends an empty one; the third parses x and meets
  // the end, so the list has three parameters. For "1," the second pass meets the end with
  // t_after_comma set, which is an error.
  for (;;) {
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) break;
    if (AtEnd(t_status)) {
      if (!t_after_comma) {
        r_list = std::move(t_first);
        return kKyParseStatusNormal;
      }
      KyParseErrorAdd(kKyParseErrorBadParameterList, p_cursor);
      break;
    }

    std::unique_ptr<KyParameter> t_owned = KyMakeOwned<KyParameter>();
    if (t_owned == nullptr) break;
    KyParameter *t_parameter = t_owned.get();
    // The parameter joins the list before it is parsed. From here the list owns it, and
    // t_parameter only borrows it.
    KyOwnedListAppend(t_first, t_last, std::move(t_owned));

    // Two commas in a row: an empty parameter, and the second comma
    // separates it from the next one.
    if (t_kind == kKyCharClassComma) {
      // An empty parameter never runs its parse, so it gets its position here.
      t_parameter->setposition(p_cursor);
      t_after_comma = true;
      continue;
    }
    p_cursor.backup();
    if (t_parameter->parse(p_cursor) != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorBadParameterList, p_cursor);
      break;
    }

    t_status = p_cursor.nexttoken(t_kind);
    if (AtEnd(t_status)) {
      r_list = std::move(t_first);
      return kKyParseStatusNormal;
    }
    if (t_status == kKyParseStatusError) {
      KyParseErrorAdd(kKyParseErrorBadAfterParameter, p_cursor);
      break;
    }
    if (TokenIsElse(p_cursor)) {
      p_cursor.backup();
      r_list = std::move(t_first);
      return kKyParseStatusNormal;
    }
    if (t_kind != kKyCharClassComma) {
      KyParseErrorAdd(kKyParseErrorBadListSeparator, p_cursor);
      break;
    }
    t_after_comma = true;
  }
  return kKyParseStatusError;
}

// ---------------------------------------------------------------------------
// Command calls

KyCommandCall::KyCommandCall(KyName *p_name) : m_name(nullptr), m_handler(nullptr), m_resolved(false) {
  if (p_name != nullptr) KyNameRetain(p_name, m_name);
}

KyCommandCall::~KyCommandCall() {
  if (m_name != nullptr) KyNameRelease(m_name);
}

KyParseStatus KyCommandCall::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (parseparameters(p_cursor, m_parameters) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorBadCommandCall, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

bool KyParametersBind(KyParameter *p_list, KyEvalContext &x_context, const KyParameterRetry *p_retry) {
  // On failure the walk stops at the parameter concerned; those before it keep the variable or
  // value they have just been given.
  for (KyParameter *t_parameter = p_list; t_parameter != nullptr; t_parameter = t_parameter->getnext()) {
    KyVariable *t_variable = t_parameter->evalvariable(x_context);
    // A call runs many times, so leftovers of the previous run must go: the cached value is
    // cleared, and the binding is overwritten even when t_variable is null. A parameter with a
    // variable needs no value and skips the evaluation below.
    t_parameter->clearvalue();
    t_parameter->setvariable(t_variable);
    if (t_variable != nullptr) continue;
    // Evaluating and caching count as one step: setvalue runs only after a successful eval, and a
    // retry repeats both. Without a retry record the first failure ends the binding.
    while (!t_parameter->eval(x_context) || !t_parameter->setvalue(x_context)) {
      // The debugger may let the script fix what failed and try again.
      if (p_retry != nullptr && KyDebugIsActive() && Kytrydepth == 0 && !Kylockerrordialogs &&
          KyDebugTraceError(x_context, p_retry->line, p_retry->column, p_retry->code))
        continue;
      return false;
    }
  }
  return true;
}

KyExecStatus KyCommandCall::exec(KyEvalContext &x_context) {
  // Tested on each call, so that a script that keeps calling handlers can be stopped from the
  // keyboard. The test comes before any parameter is evaluated, so an aborted call has no side
  // effects of its own.
  if (Kyscreen != nullptr && Kyscreen->checkabortkey()) {
    KyExecErrorAdd(kKyErrorCommandAborted, m_line, m_column);
    return kKyExecStatusError;
  }

  // The null retry record means that a failed parameter is not offered to the debugger from here,
  // but goes straight to the error below.
  if (!KyParametersBind(m_parameters.get(), x_context, nullptr)) {
    KyExecErrorAdd(kKyErrorCommandParameter, m_line, m_column);
    return kKyExecStatusError;
  }

  uint32_t t_status;
  {
    // The inner block ends the life of t_caller right after the call, so the status is judged and
    // errors are added outside that scope.
    KyCallerScope t_caller(x_context, m_line);
    t_status = KySeam<KyScriptCalls>().callcommand(*this, x_context);
  }
  bool t_failed;
  // Read after the call, since the private handler may be set during the first execution. With a
  // private handler, "not handled" and "handler not found" do not count as failures and are passed
  // on by the last return; for a message they mean that nobody took it.
  if (m_handler != nullptr) {
    t_failed = t_status == kKyExecStatusError || t_status == kKyExecStatusPass;
    // Only the first failure sets the error object. Calls further out that fail in turn find it
    // set and leave it alone.
    if (t_failed && Kyerrorobject == nullptr) Kyerrorobject = x_context.getobject();
  } else {
    t_failed = t_status == kKyExecStatusError || t_status == kKyExecStatusPass ||
               t_status == kKyExecStatusNotHandled || t_status == kKyExecStatusHandlerNotFound;
  }
  if (t_failed) {
    KyExecErrorAddName(kKyErrorCommandHandler, m_line, m_column, m_name);
    return kKyExecStatusError;
  }
  // Leaving the called handler early ends that handler only, so the calling list goes on as after
  // a normal statement.
  if (t_status == kKyExecStatusExitHandler) return kKyExecStatusNormal;
  return static_cast<KyExecStatus>(t_status);
}

// ---------------------------------------------------------------------------
// The internal statement

namespace {

bool TokenEquals(KyScriptCursor &p_cursor, const char *p_word) {
  KyStringSlice t_word;
  t_word.setcstring(p_word);
  return p_cursor.gettoken().isequalto(t_word);
}

// Picks the verb row the tokens name; the cursor stands after the verb's
// words when one is found.
std::unique_ptr<KyStatement> SelectVerb(KyScriptCursor &p_cursor) {
  // The first matching row wins. A one-word row placed before a two-word row with the same first
  // word would therefore hide it.
  for (uint32_t i = 0; i < Kyinternalverbcount; i++) {
    const KyInternalVerb &t_row = Kyinternalverbs[i];
    if (t_row.first == nullptr || !TokenEquals(p_cursor, t_row.first)) continue;
    // A row without a maker gives null, which the caller reports in the same way as an unknown
    // verb.
    if (t_row.second == nullptr) return t_row.create != nullptr ? t_row.create() : nullptr;
    // The first word stays the current token through the look at the second
    // one, so the next row can compare it again.
    KyScriptCursor t_probe(p_cursor);
    KyCharClass t_kind;
    if (t_probe.nexttoken(t_kind) == kKyParseStatusNormal && t_kind == kKyCharClassIdentifier &&
        TokenEquals(t_probe, t_row.second)) {
      // Only a full match moves the real cursor on; a look ahead that fails is dropped together
      // with t_probe.
      p_cursor.copyposition(t_probe);
      return t_row.create != nullptr ? t_row.create() : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

KyParseStatus KyStatementSkipWords(KyScriptCursor &p_cursor) {
  uint32_t t_depth = 0;
  for (;;) {
    KyCharClass t_kind;
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
    // The depth decides which "else" counts. In "a (b else) else c" the first one is read at depth
    // 1 and skipped, the parenthesis after it brings the depth back to 0, and the second one is
    // given back.
    if (t_kind == kKyCharClassLeftParenthesis) {
      t_depth++;
    } else if (t_kind == kKyCharClassRightParenthesis) {
      // The depth is unsigned, so an unmatched right parenthesis at 0 must not lower it: it would
      // wrap to a huge value and no later "else" would be noticed.
      if (t_depth > 0) t_depth--;
    } else if (t_depth == 0 && t_kind == kKyCharClassIdentifier && TokenIsElse(p_cursor)) {
      p_cursor.backup();
      return kKyParseStatusNormal;
    }
  }
}

KyInternal::KyInternal() {}

KyParseStatus KyInternal::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal || t_kind != kKyCharClassIdentifier) {
    KyParseErrorAdd(kKyParseErrorNoInternalVerb, p_cursor);
    return kKyParseStatusError;
  }

  // Without the mode's verbs the line is accepted as it stands; exec fails.
  if (Kyinternalverbs == nullptr) return KyStatementSkipWords(p_cursor);

  std::unique_ptr<KyStatement> t_verb = SelectVerb(p_cursor);
  if (t_verb == nullptr) {
    KyParseErrorAdd(kKyParseErrorNoInternalVerb, p_cursor);
    return kKyParseStatusError;
  }
  // Stored before its parse runs, so a verb that fails halfway is still owned and is deleted with
  // this statement.
  m_verb = std::move(t_verb);
  if (m_verb->parse(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;

  // The verb's parse has to read all of its words. A token that is still left on the line makes
  // the whole statement an error.
  t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorBadAfterInternalVerb, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyInternal::exec(KyEvalContext &x_context) {
  // m_verb is null when the line was accepted without a verb table; the statement then reports
  // itself as not available.
  if (m_verb != nullptr) return m_verb->exec(x_context);
  if (Kyexecerrors != nullptr) {
    KyStringSlice t_word;
    t_word.setcstring("_internal");
    Kyexecerrors->add(kKyErrorNotAvailable, m_line, m_column, t_word);
  }
  return kKyExecStatusError;
}
