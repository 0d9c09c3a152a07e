// do, debugDo, include, require, assert, wait and quit.
#include "builtins/do.h"

#include <cmath>
#include <cstring>

#include "builtins/statement_classes.h"
#include "core/seam.h"
#include "core/engine_init.h"
#include "core/entry.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/script_environment.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/variable.h"
#include "objects/interface_state.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "services/security.h"


namespace {

// Words of the modifier table.
enum : uint16_t {
  // ReadWord hands back the code stored in a kKyKeywordClassModifier entry, and that code is
  // compared with these, so they must equal the table's codes. The first two may follow "in" after
  // do; the other four choose the mode of assert.
  kModifierBrowser = 2,
  kModifierCaller = 18,
  kModifierTrue = 28,
  kModifierFalse = 29,
  kModifierSuccess = 30,
  kModifierFailure = 31,
};

// Codes from two different tables: the first belongs to kKyKeywordClassRepeat, the second to
// kKyKeywordClassMessages, so each must be looked up with its own class.
enum : uint16_t {
  kRepeatWordWith = 7,
  kMessagesWordMessages = 1,
};

// How long one look at an until or while condition waits.
constexpr double kConditionInterval = 0.25;

// A full expression (commas allowed); on failure nothing is left and the
// error is added.
KyParseStatus ParseExpression(KyScriptCursor &p_cursor, uint16_t p_error, std::unique_ptr<KyExpression> &r_expression) {
  // Parsing goes into a local first, so r_expression keeps what it held when the parse fails. A
  // status other than normal, such as running out of tokens, is turned into an error here, which
  // makes the expression mandatory for the caller.
  std::unique_ptr<KyExpression> t_expression;
  if (p_cursor.parseexpression(false, true, t_expression) != kKyParseStatusNormal) {
    KyParseErrorAdd(p_error, p_cursor);
    return kKyParseStatusError;
  }
  r_expression = std::move(t_expression);
  return kKyParseStatusNormal;
}

// The next token when it is a plain word of that table; anything else is
// given back.
bool ReadWord(KyScriptCursor &p_cursor, KyKeywordClass p_class, uint16_t &r_which, KyParseStatus &r_status) {
  // A false return has two meanings that r_status tells apart. Normal means a token was there but
  // did not fit and has been given back; another status means no token was read, so there was
  // nothing to back up. Callers must look at r_status before they go on reading.
  KyCharClass t_kind;
  r_status = p_cursor.nexttoken(t_kind);
  if (r_status != kKyParseStatusNormal) return false;
  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(p_class, t_entry) == kKyParseStatusNormal && t_entry->type == kKyTokenTypePlain) {
    r_which = t_entry->which;
    return true;
  }
  p_cursor.backup();
  return false;
}

// The value's text, a number given its text form first.
bool EvalText(const std::unique_ptr<KyExpression> &p_expression, KyEvalContext &x_context) {
  // Only the number format is converted. Other formats, arrays included, pass through as they are,
  // so success here does not promise a string.
  if (!p_expression->eval(x_context)) return false;
  if (x_context.getformat() == kKyValueFormatNumber) return x_context.numtostring();
  return true;
}

// What the installer mode answers for a script meant for a web browser:
// there is none.
KyExecStatus ModeDebugDo() {
  KyExecErrorAdd(kKyErrorDoInBrowser, 0, 0);
  return kKyExecStatusError;
}

// Scripts of other languages run in a script environment of the screen;
// the result says when there is none for the language, or the script
// failed, and otherwise holds the script's answer.
void SystemDoAlternate(const char *p_language, const char *p_script) {
  static const char kNotFound[] = "alternate language not found";
  static const char kFailed[] = "execution error";
  // Without a result variable there is nowhere to report the outcome, so the script is not run at
  // all.
  if (Kyresult == nullptr) return;
  // A missing screen and a language the screen has no environment for both end as a null pointer,
  // and so give the same "not found" result.
  KyScriptEnvironment *t_environment = Kyscreen != nullptr ? Kyscreen->createscriptenvironment(p_language) : nullptr;
  if (t_environment == nullptr) {
    Kyresult->setstring(KyStringSliceMake(kNotFound, sizeof(kNotFound) - 1));
    return;
  }
  // The answer block is owned here and freed on return, independently of the environment, which is
  // released before the answer is looked at. A null answer means the script failed; an empty one
  // is still a success. Length comes from strlen, so an answer ends at its first zero byte.
  KyOwnedBlock<char> t_answer(t_environment->run(p_script));
  t_environment->release();
  if (t_answer == nullptr)
    Kyresult->setstring(KyStringSliceMake(kFailed, sizeof(kFailed) - 1));
  else
    Kyresult->getvalue().setstring(KyStringSliceMake(t_answer.get(), static_cast<uint32_t>(strlen(t_answer.get()))));
}

// Whether a send was declined: passed on or not handled.
bool Declined(uint32_t p_status) { return p_status == kKyExecStatusPass || p_status == kKyExecStatusNotHandled; }

}  // namespace

// ---------------------------------------------------------------------------
// do and debugDo

KyDebugDo::KyDebugDo(KyStatementCode p_code)
    : m_handler(nullptr), m_flags(p_code == kKyStatementDebugDo ? kKyDoFlagDebug : 0) {}

// Reads the script expression, then at most one tail: "in browser", "in caller" or "as" with a
// language. For "do x in caller" the "in" token leads to ReadWord, which yields 18, and
// kKyDoFlagInCaller is added to the flags. Since one tail ends the parse, a language and an "in"
// flag cannot both be set.
KyParseStatus KyDebugDo::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  m_handler = p_cursor.gethandler();
  if (ParseExpression(p_cursor, kKyParseErrorDoBadScript, m_script) != kKyParseStatusNormal)
    return kKyParseStatusError;

  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  // Neither an error nor a token: the statement ended after the script, which is the plain form.
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  const KyKeywordEntry *t_entry;
  // A token that starts no tail belongs to whatever is parsed next, so it is given back rather
  // than reported.
  if (p_cursor.lookup(kKyKeywordClassFactor, t_entry) != kKyParseStatusNormal) {
    p_cursor.backup();
    return kKyParseStatusNormal;
  }
  if (t_entry->type == kKyTokenTypeIn) {
    uint16_t t_which = 0;
    if (ReadWord(p_cursor, kKyKeywordClassModifier, t_which, t_status) &&
        (t_which == kModifierBrowser || t_which == kModifierCaller)) {
      m_flags |= t_which == kModifierBrowser ? kKyDoFlagInBrowser : kKyDoFlagInCaller;
      return kKyParseStatusNormal;
    }
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status == kKyParseStatusNormal) p_cursor.nexttoken(t_kind);
    KyParseErrorAdd(kKyParseErrorDoBadIn, p_cursor);
    return kKyParseStatusError;
  }
  if (t_entry->type == kKyTokenTypePreposition && t_entry->which == kKyPrepositionAs)
    return ParseExpression(p_cursor, kKyParseErrorDoBadLanguage, m_language);
  p_cursor.backup();
  return kKyParseStatusNormal;
}

// Evaluates the language, then the script, and asks for permission only once both are known to
// evaluate. After that the statement succeeds even if the language is missing or the script fails;
// the script author learns of it from the result that SystemDoAlternate sets.
KyExecStatus KyDebugDo::execalternate(KyEvalContext &x_context) {
  // The language name needs a context of its own because x_context is about to receive the script
  // text, and both must be alive together for the final call.
  KyEvalContext t_language;
  KyEvalContextCopySettings(t_language, x_context);
  if (!EvalText(m_language, t_language) || !t_language.grab()) {
    KyExecErrorAdd(kKyErrorDoBadLanguage, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!EvalText(m_script, x_context)) {
    KyExecErrorAdd(kKyErrorDoBadScript, m_line, m_column);
    return kKyExecStatusError;
  }
  // A refusal has added its own error.
  if (!KySecureModeCheckDoAlternate(m_line, m_column)) return kKyExecStatusError;
  const char *t_script = x_context.getcstring();
  const char *t_name = t_language.getcstring();
  if (t_script == nullptr || t_name == nullptr) return kKyExecStatusError;
  SystemDoAlternate(t_name, t_script);
  return kKyExecStatusNormal;
}

// The forms are tried in a fixed order: browser, other language, then script text run by a
// handler. For the last, a context is chosen from the stack, the text is evaluated in it, and the
// same context is passed to doscript.
KyExecStatus KyDebugDo::exec(KyEvalContext &x_context) {
  if ((m_flags & kKyDoFlagInBrowser) != 0) {
    // The text is evaluated although it will not run, so a bad script expression is reported as
    // such before the refusal.
    if (!EvalText(m_script, x_context)) {
      KyExecErrorAdd(kKyErrorDoBadScript, m_line, m_column);
      return kKyExecStatusError;
    }
    return ModeDebugDo();
  }
  if (m_language != nullptr) return execalternate(x_context);

  // Whether the push happened is remembered because only then may the entry be popped. Each return
  // below this point has to do that, or the stack would keep an entry for a statement that has
  // ended.
  bool t_pushed = KyExecutionContextsPush(x_context, m_line);
  KyEvalContext *t_context = &x_context;
  // The debug flag is tested first, so a debugDo with "in caller" follows the debugger's choice.
  // With an empty stack it falls back to the current context.
  if ((m_flags & kKyDoFlagDebug) != 0) {
    if (Kynexecutioncontexts > 0) {
      // The debugger's index may be stale after the stack has shrunk. With 3 entries and an index
      // of 5 it is brought down to 2, the top entry, and the global itself keeps the lowered
      // value.
      if (Kydebugcontext >= Kynexecutioncontexts) Kydebugcontext = static_cast<uint16_t>(Kynexecutioncontexts - 1);
      t_context = Kyexecutioncontexts[Kydebugcontext].context;
    }
  } else if ((m_flags & kKyDoFlagInCaller) != 0) {
    // The top entry stands for the running context, so a caller exists only from two entries up.
    // With 3 entries the top is index 2 and the caller index 1.
    if (Kynexecutioncontexts < 2) {
      if (t_pushed) KyExecutionContextsPop();
      KyExecErrorAdd(kKyErrorDoNoCaller, m_line, m_column);
      return kKyExecStatusError;
    }
    t_context = Kyexecutioncontexts[Kynexecutioncontexts - 2].context;
  }

  // The text runs in the scope of the context chosen: a caller's text sees
  // the caller's variables.
  KyHandler *t_handler = t_context->gethandler() != nullptr ? t_context->gethandler() : m_handler;
  // A missing handler and a text that does not evaluate share one error. When doscript itself
  // fails, this method adds nothing of its own and just returns the error status.
  bool t_done = t_handler != nullptr && EvalText(m_script, *t_context);
  if (!t_done)
    KyExecErrorAdd(kKyErrorDoBadScript, m_line, m_column);
  else
    t_done = t_handler->doscript(*t_context, m_line, m_column);
  if (t_pushed) KyExecutionContextsPop();
  return t_done ? kKyExecStatusNormal : kKyExecStatusError;
}

// ---------------------------------------------------------------------------
// include and require

KyInclude::KyInclude(KyStatementCode p_code) : m_require(p_code == kKyStatementRequire) {}

KyParseStatus KyInclude::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return ParseExpression(p_cursor, kKyParseErrorIncludeBadFile, m_file);
}

// Fails on every path. The file expression is still evaluated, since its outcome decides whether
// the bad file or the refusal is reported.
KyExecStatus KyInclude::exec(KyEvalContext &x_context) {
  if (m_file == nullptr || !m_file->eval(x_context))
    KyExecErrorAdd(kKyErrorIncludeBadFile, m_line, m_column);
  else
    KyExecErrorAdd(m_require ? kKyErrorRequireRefused : kKyErrorIncludeRefused, m_line, m_column);
  return kKyExecStatusError;
}

// ---------------------------------------------------------------------------
// assert

KyAssert::KyAssert() : m_mode(kKyAssertModePlain) {}

KyParseStatus KyAssert::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // Keeps the position before the mode word, which may turn out to be the start of the expression.
  KyScriptCursor t_start(p_cursor);

  uint16_t t_which = 0;
  KyParseStatus t_status;
  // A word that is in the modifier table but names no mode is handed back in the default case, so
  // the mode stays plain and the word is parsed as part of the expression. ReadWord sets t_status
  // on every path, so the check after the switch is valid whichever way this goes.
  if (ReadWord(p_cursor, kKyKeywordClassModifier, t_which, t_status)) {
    switch (t_which) {
      case kModifierTrue:
        m_mode = kKyAssertModeTrue;
        break;
      case kModifierFalse:
        m_mode = kKyAssertModeFalse;
        break;
      case kModifierSuccess:
        m_mode = kKyAssertModeSuccess;
        break;
      case kModifierFailure:
        m_mode = kKyAssertModeFailure;
        break;
      default:
        p_cursor.backup();
        break;
    }
  }
  if (t_status == kKyParseStatusError) return kKyParseStatusError;

  if (p_cursor.parseexpression(false, true, m_expression) == kKyParseStatusNormal) return kKyParseStatusNormal;
  // In "assert true" the word sets the true mode and leaves nothing to parse, so the first try
  // fails. The cursor then goes back to the start, "true" is parsed as the expression and the mode
  // returns to plain. Errors of the first try are cleared, since they would otherwise remain after
  // a successful second one.
  if (m_mode != kKyAssertModePlain) {
    // The word was the expression itself ("assert true").
    if (Kyparseerrors != nullptr) Kyparseerrors->clear();
    p_cursor.copyposition(t_start);
    if (p_cursor.parseexpression(false, true, m_expression) == kKyParseStatusNormal) {
      m_mode = kKyAssertModePlain;
      return kKyParseStatusNormal;
    }
  }
  KyParseErrorAdd(kKyParseErrorAssertBadExpression, p_cursor);
  return kKyParseStatusError;
}

// Plain, true and false need a value, so a failed evaluation is an ordinary execution error there
// and sends no message. Success and failure judge the evaluation itself and ignore the value.
KyExecStatus KyAssert::exec(KyEvalContext &x_context) {
  bool t_evaluated = m_expression != nullptr && m_expression->eval(x_context);
  bool t_holds;
  switch (m_mode) {
    case kKyAssertModePlain:
    case kKyAssertModeTrue:
      if (!t_evaluated) return kKyExecStatusError;
      t_holds = KyValueIsTrue(x_context);
      break;
    case kKyAssertModeFalse:
      if (!t_evaluated) return kKyExecStatusError;
      // Holds for any value KyValueIsTrue rejects, not just the text "false".
      t_holds = !KyValueIsTrue(x_context);
      break;
    case kKyAssertModeSuccess:
      t_holds = t_evaluated;
      break;
    default:
      t_holds = !t_evaluated;
      break;
  }
  if (t_holds) return kKyExecStatusNormal;
  // Errors from an evaluation that failed in success mode are dropped, as the failure is reported
  // by message from here on.
  if (Kyexecerrors != nullptr) Kyexecerrors->clear();
  return sendfailure(x_context);
}

// "assertError" with the handler's name, the line, the column and the long
// id of the object whose handler runs.
KyExecStatus KyAssert::sendfailure(KyEvalContext &x_context) {
  std::unique_ptr<KyParameter> t_first;
  KyParameter *t_last = nullptr;
  bool t_made = true;
  // Builds the four parameters in the order the handler receives them. Each is linked into the
  // list before it is filled, so t_first owns it even if setvalue fails. A failed allocation or
  // setvalue ends the loop, and then nothing is sent.
  for (uint32_t i = 0; i < 4 && t_made; i++) {
    std::unique_ptr<KyParameter> t_owned = KyMakeOwned<KyParameter>();
    if (t_owned == nullptr) {
      t_made = false;
      break;
    }
    KyParameter *t_parameter = t_owned.get();
    KyOwnedListAppend(t_first, t_last, std::move(t_owned));

    // A fresh context each round keeps one value from leaking into the next. Where there is no
    // handler or no object, the parameter gets what a context holds before anything is set.
    KyEvalContext t_value;
    KyEvalContextCopySettings(t_value, x_context);
    switch (i) {
      case 0:
        if (x_context.gethandler() != nullptr) t_value.setname(x_context.gethandler()->getname());
        break;
      case 1:
        t_value.setnumber(m_line);
        break;
      case 2:
        t_value.setnumber(m_column);
        break;
      default:
        if (x_context.getobject() != nullptr && !KySeam<KyScreenServices>().getlongid(x_context.getobject(), t_value))
          t_value.clear();
        break;
    }
    t_made = t_parameter->setvalue(t_value);
  }
  KyExecStatus t_status = kKyExecStatusError;
  // The status of the send becomes the status of the assert statement, so the handler's outcome
  // decides whether the script goes on. The list is freed after the call, when t_first leaves
  // scope.
  if (t_made) t_status = KyHandlerSend(x_context, kKyHandlerKindMessage, Kyname_assertError, t_first.get());
  return t_status;
}

// ---------------------------------------------------------------------------
// wait

KyWait::KyWait() : m_mode(kKyWaitModeDuration), m_unit(kKyFunctionTick), m_with_messages(false) {}

// Reads an optional mode word, then either "messages", which ends the statement, or an expression
// with an optional unit and "with" part. "wait until x with messages" sets mode 5, parses x, skips
// the unit step and sets m_with_messages.
KyParseStatus KyWait::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorWaitNoToken, p_cursor);
    return kKyParseStatusError;
  }
  const KyKeywordEntry *t_entry;
  // The table code is stored as the mode unchanged, which is why the kKyWaitMode values must equal
  // the repeat table's codes. Without such a word the constructor's duration mode stays.
  if (p_cursor.lookup(kKyKeywordClassRepeat, t_entry) == kKyParseStatusNormal)
    m_mode = t_entry->which;
  else
    p_cursor.backup();

  t_status = p_cursor.skiptoken(kKyKeywordClassMessages, kKyTokenTypePlain, kMessagesWordMessages);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    m_with_messages = true;
    return kKyParseStatusNormal;
  }

  if (ParseExpression(p_cursor, kKyParseErrorWaitBadExpression, m_expression) != kKyParseStatusNormal)
    return kKyParseStatusError;

  // Only a duration has a unit. Seconds are accepted as a function entry or as a chunk entry; the
  // tick word is consumed and leaves the default unit in place. Any other token is given back, so
  // that a following "with" is still there to be read.
  if (m_mode == kKyWaitModeDuration) {
    t_status = p_cursor.nexttoken(t_kind);
    if (t_status == kKyParseStatusError) return kKyParseStatusError;
    if (t_status == kKyParseStatusNormal) {
      bool t_known = p_cursor.lookup(kKyKeywordClassFactor, t_entry) == kKyParseStatusNormal;
      if (t_known && t_entry->type == kKyTokenTypeFunction && t_entry->which == kKyFunctionMillisec)
        m_unit = kKyFunctionMillisec;
      else if (t_known && ((t_entry->type == kKyTokenTypeFunction && t_entry->which == kKyFunctionSec) ||
                           (t_entry->type == kKyTokenTypeChunk && t_entry->which == kKyChunkTypeSecond)))
        m_unit = kKyFunctionSec;
      else if (!(t_known && t_entry->type == kKyTokenTypeFunction && t_entry->which == kKyFunctionTick))
        p_cursor.backup();
    }
  }

  // The word after "with" is read, whatever it is.
  t_status = p_cursor.skiptoken(kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordWith);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    m_with_messages = true;
    if (p_cursor.nexttoken(t_kind) == kKyParseStatusError) return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyWait::exec(KyEvalContext &x_context) {
  // the waitDepth counts the waits running inside one another.
  KyScopedRestore<uint16_t> t_depth(Kywaitdepth, static_cast<uint16_t>(Kywaitdepth + 1));
  // A sound that stopped playing would be finished here; this build plays
  // none.
  if (m_expression == nullptr) {
    // No expression means "wait for messages": one wait of Kywaitinterval with both messages and
    // events let in. A true answer from the screen's wait means it was broken off, which counts as
    // an error here, as do a missing screen and a raised Kynomemory.
    if (Kyscreen == nullptr || Kyscreen->wait(Kywaitinterval, true, true) || Kynomemory) {
      KyExecErrorAdd(kKyErrorWaitAborted, m_line, m_column);
      return kKyExecStatusError;
    }
    return kKyExecStatusNormal;
  }
  switch (m_mode) {
    case kKyWaitModeDuration:
      return waitfor(x_context);
    case kKyWaitModeUntil:
      return waitwhile(x_context, true);
    case kKyWaitModeWhile:
      return waitwhile(x_context, false);
    default:
      return kKyExecStatusError;
  }
}

// Turns the value into seconds, which the screen's wait takes. With no unit named the number
// counts ticks of a sixtieth of a second, so "wait 30" gives 0.5, as does 500 with the millisecond
// unit. A value that is no number is reported by getreal, which is given the position and error
// code.
KyExecStatus KyWait::waitfor(KyEvalContext &x_context) {
  if (!m_expression->eval(x_context)) {
    KyExecErrorAdd(kKyErrorWaitBadExpression, m_line, m_column);
    return kKyExecStatusError;
  }
  double t_seconds;
  if (!x_context.getreal(t_seconds, m_line, m_column, kKyErrorWaitNotANumber)) return kKyExecStatusError;
  if (m_unit == kKyFunctionMillisec)
    t_seconds /= 1000.0;
  else if (m_unit == kKyFunctionTick)
    t_seconds /= 60.0;
  // Events do not end the wait; messages run only when asked for.
  if (Kyscreen == nullptr || Kyscreen->wait(t_seconds, m_with_messages, false)) {
    KyExecErrorAdd(kKyErrorWaitAborted, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// until ends when the condition reads "true"; while ends only when it
// reads "false", so any other text keeps it waiting.
KyExecStatus KyWait::waitwhile(KyEvalContext &x_context, bool p_until) {
  static const KyStringSlice kFalse = {"false", 5};
  for (;;) {
    // The condition is evaluated before the first wait, so one that is already met returns without
    // pausing. It is evaluated again after each interval, and any side effects of the expression
    // repeat with it.
    if (!m_expression->eval(x_context) || !x_context.ensurestring()) {
      KyExecErrorAdd(kKyErrorWaitBadExpression, m_line, m_column);
      return kKyExecStatusError;
    }
    bool t_done;
    if (p_until) {
      t_done = KyValueIsTrue(x_context);
    } else {
      // An array has no text to compare and is treated as empty. That is not "false", so the while
      // form goes on waiting.
      KyStringSlice t_text =
          x_context.getformat() == kKyValueFormatArray ? KyStringSliceMake("", 0) : x_context.getstring();
      t_done = t_text.isequalto(kFalse);
    }
    if (t_done) return kKyExecStatusNormal;
    if (Kyscreen == nullptr || Kyscreen->wait(kConditionInterval, m_with_messages, true)) {
      KyExecErrorAdd(kKyErrorWaitAborted, m_line, m_column);
      return kKyExecStatusError;
    }
  }
}

// ---------------------------------------------------------------------------
// quit

KyParseStatus KyQuit::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // Parse errors are suppressed for this scope because the exit code is optional, and a quit
  // without one must still parse.
  KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
  std::unique_ptr<KyExpression> t_code;
  if (p_cursor.parseexpression(false, true, t_code) == kKyParseStatusNormal) m_exit_code = std::move(t_code);
  return kKyParseStatusNormal;
}

// Runs in a strict order: ask with shutDownRequest, announce with shutDown, work out the exit
// code, then raise the flags. A refusal leaves before the last two, so neither the exit code nor
// the flags have changed. The code is evaluated after the shutDown handler and sees what that
// handler did.
KyExecStatus KyQuit::exec(KyEvalContext &x_context) {
  KyObject *t_card = KySeam<KyScreenServices>().getdefaultcard();
  if (t_card != nullptr) {
    // Quitting continues only if the request was passed on or not handled. Every other status
    // stops it, and the statement still reports normal because a refusal is not an error.
    if (!Declined(KySeam<KyScreenServices>().send(t_card, Kyname_shutDownRequest, nullptr))) return kKyExecStatusNormal;
    KySeam<KyScreenServices>().send(t_card, Kyname_shutDown, nullptr);
  }

  if (m_exit_code != nullptr) {
    // An exit code that fails or is no number leaves the code as it was.
    KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
    if (m_exit_code->eval(x_context) && x_context.ensurenumber()) {
      double t_code = std::round(x_context.getnumber());
      // Limits are tested before the cast, since casting a double outside the int32 range is
      // undefined. A code of 3000000000 becomes 2147483647, and 2.5 has already been rounded to 3.
      // A NaN fails both limit tests and the comparison with itself, so Kyexitcode is left alone.
      if (t_code >= 2147483647.0)
        Kyexitcode = 2147483647;
      else if (t_code <= -2147483648.0)
        Kyexitcode = -2147483647 - 1;
      else if (t_code == t_code)
        Kyexitcode = static_cast<int32_t>(t_code);
    }
  }

  // Set last, once nothing can refuse any more. Together they mark the application as quitting,
  // make running handlers unwind to the top and reset the trace state.
  Kyquit = 1;
  Kyexittop = true;
  Kytraceabort = true;
  Kytracereturn = true;
  Kytracestack = nullptr;
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------

void KyDoRegisterStatements() {
  // Classes that serve two statements are made with the statement code, which their constructors
  // use to tell the pair apart. The others have constructors without arguments.
  KyRegisterStatement(kKyStatementDo, KyStatementMakeWithCode<KyDebugDo>);
  KyRegisterStatement(kKyStatementDebugDo, KyStatementMakeWithCode<KyDebugDo>);
  KyRegisterStatement(kKyStatementInclude, KyStatementMakeWithCode<KyInclude>);
  KyRegisterStatement(kKyStatementRequire, KyStatementMakeWithCode<KyInclude>);
  KyRegisterStatement(kKyStatementAssert, KyStatementMake<KyAssert>);
  KyRegisterStatement(kKyStatementWait, KyStatementMake<KyWait>);
  KyRegisterStatement(kKyStatementQuit, KyStatementMake<KyQuit>);
}
