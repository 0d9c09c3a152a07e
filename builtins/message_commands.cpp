// send, call, dispatch, cancel, insert, remove, breakpoint, accept, reply
// and request.
#include "builtins/message_commands.h"

#include "builtins/print_command.h"
#include "builtins/socket_commands.h"
#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"

#include <cmath>

#include "core/engine_init.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/printer.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/variable.h"
#include "objects/card.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/script_lists.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "script/debugger.h"
#include "script/exec_contexts.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "services/security.h"
#include "services/system.h"

namespace {

// Put in the result by send to a program, reply and request, which evaluate their operands and
// then end normally.
const char kNotSupported[] = "not supported";

// r_chunk is set only on success. No error is added here: each caller adds the one that fits its
// own clause.
bool ParseChunk(KyScriptCursor &p_cursor, std::unique_ptr<KyChunk> &r_chunk) {
  std::unique_ptr<KyChunk> t_chunk = KyMakeOwned<KyChunk>(false);
  if (t_chunk == nullptr || t_chunk->parse(p_cursor, false) != kKyParseStatusNormal) return false;
  r_chunk = std::move(t_chunk);
  return true;
}

// Unlike ParseChunk, this adds p_error itself, so callers only have to return the error status.
bool ParseExpression(KyScriptCursor &p_cursor, std::unique_ptr<KyExpression> &r_expression, uint16_t p_error) {
  if (p_cursor.parseexpression(false, true, r_expression) == kKyParseStatusNormal) return true;
  KyParseErrorAdd(p_error, p_cursor);
  return false;
}

// The resolved object; null when the chunk names none.
KyObject *Resolve(KyChunk *p_chunk, KyEvalContext &x_context) {
  KyObject *t_object = nullptr;
  uint32_t t_part = 0;
  if (p_chunk->getobject(x_context, t_object, t_part, true) == 0) return nullptr;
  return t_object;
}

// A missing expression counts as success, so an optional clause needs no null test at the call.
// The value, if there is one, is left in x_context.
bool Evaluates(KyExpression *p_expression, KyEvalContext &x_context) {
  return p_expression == nullptr || p_expression->eval(x_context);
}

// The first of these characters ends the message name in a send.
bool IsMessageBlank(char p_char) {
  return p_char == ' ' || p_char == '\t' || p_char == '\n' || p_char == '\r' || p_char == '\v' || p_char == '\f';
}

// The parameters of a send: the text after the name, cut at commas outside
// double quotes, each piece evaluated in the handler the send was parsed in
// and passed as its text when that fails.
class SendParameters {
 public:
  // Adds one piece to the end of the list. Evaluation uses a context of its own, with the caller's
  // object and handler list but the handler given here. An expression that fails is no failure of
  // append; only a parameter that can't be made, copied or set returns false.
  bool append(KyEvalContext &x_caller, KyHandler *p_handler, const KyStringSlice &p_piece) {
    std::unique_ptr<KyParameter> t_parameter = KyMakeOwned<KyParameter>();
    if (t_parameter == nullptr) return false;
    KyEvalContext t_value(x_caller.getobject(), x_caller.gethandlerlist(), p_handler);
    if (!t_value.copyslice(p_piece)) return false;
    if (p_handler == nullptr || !p_handler->evalexpression(t_value)) {
      // The failed evaluation may have changed t_value, so the original text is copied in again.
      if (!t_value.copyslice(p_piece)) return false;
    }
    if (!t_parameter->setvalue(t_value)) return false;
    // Taken before the move empties t_parameter. The chain owns the node, and m_last merely points
    // at its tail so that the next piece can be linked without a walk.
    KyParameter *t_added = t_parameter.get();
    if (m_last == nullptr)
      m_first = std::move(t_parameter);
    else
      m_last->setnext(std::move(t_parameter));
    m_last = t_added;
    return true;
  }
  // Cuts at each comma that is outside quotes. For 1,"a,b" the comma at index 1 ends the piece 1,
  // the comma at index 4 is skipped because t_quoted is set, and the end of the text gives "a,b"
  // with its quotes. Two commas in a row give an empty piece, and an unclosed quote makes the rest
  // one piece.
  bool split(KyEvalContext &x_caller, KyHandler *p_handler, const KyStringSlice &p_text) {
    uint32_t t_start = 0;
    bool t_quoted = false;
    // Runs one step past the last character, so that the final piece is added although no comma
    // follows it.
    for (uint32_t i = 0; i <= p_text.length; i++) {
      if (i < p_text.length) {
        if (p_text.chars[i] == '"') t_quoted = !t_quoted;
        if (t_quoted || p_text.chars[i] != ',') continue;
      }
      if (!append(x_caller, p_handler, KyStringSliceMake(p_text.chars + t_start, i - t_start))) return false;
      t_start = i + 1;
    }
    return true;
  }
  KyParameter *get() const { return m_first.get(); }
  // Hands the whole chain to the caller, as the delayed send needs. m_last is cleared too, since
  // it would otherwise point into a chain this object no longer owns.
  KyParameter *release() {
    m_last = nullptr;
    return m_first.release();
  }

 private:
  std::unique_ptr<KyParameter> m_first;
  KyParameter *m_last = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// send and call

KyCall::KyCall(KyStatementCode p_code)
    : m_handler(nullptr),
      m_unit(kKyFunctionTick),
      m_to_program(false),
      m_reply(true),
      m_send(p_code == kKyStatementSend) {}

// Reads the message, then an optional target after "to" or "of", then an optional delay. A program
// as target branches off to parseprogram, which reads the rest of the statement itself.
KyParseStatus KyCall::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // Kept for exec, which evaluates the parameters inside the message text in this handler.
  m_handler = p_cursor.gethandler();
  if (!ParseExpression(p_cursor, m_message, kKyParseErrorSendBadMessage)) return kKyParseStatusError;

  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, kKyPrepositionTo);
  if (t_status == kKyParseStatusNoMatch) t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, 0);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal) {
    // Tested before the chunk is parsed, so these words select the program form instead of being
    // tried as an object.
    if (KyStatementSkipWord(p_cursor, "program") || KyStatementSkipWord(p_cursor, "process") || KyStatementSkipWord(p_cursor, "application"))
      return parseprogram(p_cursor);
    if (!ParseChunk(p_cursor, m_target)) {
      KyParseErrorAdd(kKyParseErrorSendBadTarget, p_cursor);
      return kKyParseStatusError;
    }
  } else if (t_status != kKyParseStatusNoMatch) {
    // Neither a match, a mismatch nor an error: the statement ends here, with no target and no
    // delay.
    return kKyParseStatusNormal;
  }
  // Reached with or without a target, so a delay can follow the message directly.
  return parseduration(p_cursor, m_delay, m_unit);
}

KyParseStatus KyCall::parseprogram(KyScriptCursor &p_cursor) {
  // From here on m_delay holds the program expression, not a delay. exec has to test m_to_program
  // before it looks at m_delay, or it would take the program for a time.
  m_to_program = true;
  if (!ParseExpression(p_cursor, m_delay, kKyParseErrorSendBadTarget)) return kKyParseStatusError;
  // "with reply" is read over and takes no operand; "with" followed by something else introduces
  // the event class.
  if (KyStatementSkipWord(p_cursor, "with") && !KyStatementSkipWord(p_cursor, "reply") &&
      !ParseExpression(p_cursor, m_event_class, kKyParseErrorSendBadEventClass))
    return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassModifier, kKyTokenTypePreposition, kKyPrepositionWithout) ==
          kKyParseStatusNormal &&
      KyStatementSkipWord(p_cursor, "reply")) {
    m_reply = false;
    KyStatementSkipWord(p_cursor, "waiting");
  }
  return kKyParseStatusNormal;
}

// Checks the permission before evaluating anything, then evaluates program, event class and
// message in that order, so the first bad operand decides the error. With all of them good the
// message isn't delivered, and the result says so.
KyExecStatus KyCall::execprogram(KyEvalContext &x_context) {
  if (!KySecureModeIsAllowed(kKySecurityProcess)) {
    KyExecErrorAdd(kKyErrorProcessDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!m_delay->eval(x_context)) {
    KyExecErrorAdd(kKyErrorSendBadProgram, m_line, m_column);
    return kKyExecStatusError;
  }
  // The class is optional, but when given its text must be exactly 8 long: 7 or 9 is reported like
  // a failed evaluation.
  if (m_event_class != nullptr &&
      (!m_event_class->eval(x_context) || !x_context.ensurestring() || x_context.getstring().length != 8)) {
    KyExecErrorAdd(kKyErrorSendBadEventClass, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!m_message->eval(x_context)) {
    KyExecErrorAdd(kKyErrorSendBadMessage, m_line, m_column);
    return kKyExecStatusError;
  }
  KyResultSetText(kNotSupported);
  return kKyExecStatusNormal;
}

// Gives the delay in seconds, whatever unit it was written in. r_seconds is left alone when the
// expression fails or isn't a number.
bool KyCall::evaldelay(KyEvalContext &x_context, double &r_seconds) {
  if (!m_delay->eval(x_context) || !x_context.ensurenumber()) {
    KyExecErrorAdd(kKyErrorSendBadDelay, m_line, m_column);
    return false;
  }
  r_seconds = x_context.getnumber();
  // 1500 milliseconds become 1.5 and 30 ticks become 0.5; with another unit the number is taken as
  // seconds already. m_unit starts out as ticks.
  if (m_unit == kKyFunctionMillisec)
    r_seconds /= 1000.0;
  else if (m_unit == kKyFunctionTick)
    r_seconds /= 60.0;
  return true;
}

// Settles target, delay and message in that order, splits the message into a name and parameters,
// then either queues it or delivers it at once. From the creation of t_name onwards each way out
// has to release it.
KyExecStatus KyCall::exec(KyEvalContext &x_context) {
  if (m_to_program) return execprogram(x_context);

  // Without a target clause the message goes to the object running the statement. A clause that
  // names no object is an error and doesn't fall back to that object.
  KyObject *t_target = x_context.getobject();
  if (m_target != nullptr) t_target = Resolve(m_target.get(), x_context);
  if (t_target == nullptr) {
    KyExecErrorAdd(kKyErrorSendBadTarget, m_line, m_column);
    return kKyExecStatusError;
  }
  double t_delay = 0;
  if (m_delay != nullptr && !evaldelay(x_context, t_delay)) return kKyExecStatusError;

  // The text has to be owned before it is moved into t_text below. t_message is a slice of t_text
  // and is read up to the last error report, so t_text must live as long as this call.
  if (!m_message->eval(x_context) || !x_context.ensurestring() || !x_context.ownstring()) {
    KyExecErrorAdd(kKyErrorSendBadMessage, m_line, m_column);
    return kKyExecStatusError;
  }
  KyEvalContext t_text;
  t_text.takevalue(x_context);
  KyStringSlice t_message = t_text.getstring();
  // The name runs up to the first blank: in "setSize 5,7" it is 7 long and the parameters start at
  // index 8.
  uint32_t t_name_length = 0;
  while (t_name_length < t_message.length && !IsMessageBlank(t_message.chars[t_name_length])) t_name_length++;

  KyName *t_name = nullptr;
  SendParameters t_parameters;
  bool t_ready = KyNameCreateWithChars(t_message.chars, t_name_length, t_name);
  // A single blank at the end leaves nothing to split, so the message has no parameters. Only one
  // blank is taken off; further ones stay in the first piece.
  if (t_ready && t_name_length + 1 < t_message.length) {
    // A piece that isn't a valid expression is passed as its text, so the errors its evaluation
    // raises must not be reported.
    KyScopedRestore<bool> t_quiet(Kyerrorsignored, true);
    t_ready = t_parameters.split(
        x_context, m_handler,
        KyStringSliceMake(t_message.chars + t_name_length + 1, t_message.length - t_name_length - 1));
  }
  if (!t_ready) {
    // The name may exist already when it was the split that failed.
    if (t_name != nullptr) KyNameRelease(t_name);
    KyExecErrorAdd(kKyErrorSendBadMessage, m_line, m_column, t_message);
    return kKyExecStatusError;
  }

  // Tests for a delay clause, not for its value, so a delay of 0 goes through the queue too.
  if (m_delay != nullptr) {
    // The due time is absolute: the present time plus the delay, both in seconds. release gives
    // the parameters away, as they must outlast this call. With no screen the && stops before
    // release, so t_parameters still frees them, and the failure is reported as a full queue.
    bool t_queued = Kyscreen != nullptr &&
                    Kyscreen->delaymessage(t_target, t_name, static_cast<double>(KySystemGetTime()) + t_delay,
                                           t_parameters.release());
    if (!t_queued) KyExecErrorAddName(kKyErrorSendQueueFull, m_line, m_column, t_name);
    KyNameRelease(t_name);
    return t_queued ? kKyExecStatusNormal : kKyExecStatusError;
  }

  KyExecStatus t_status;
  {
    // Messages are unlocked for the delivery, even if the sender had locked them. The old setting
    // returns at the end of this block.
    KyScopedRestore<bool> t_lock(Kylockmessages, false);
    // Remembered because only a push that succeeded may be popped.
    bool t_pushed = KyExecutionContextsPush(x_context, m_line);
    // m_send carries the difference between send and call to the target; the rest of this method
    // is the same for both.
    t_status = t_target->message(t_name, t_parameters.get(), m_send, true, false);
    // No handler took the message, so it may be a command. Its text is rebuilt from the name and
    // the first parameter's value and run as a script in the target: "beep 1+1", with its
    // parameter evaluated to 2, runs as "beep 2".
    if (t_status == kKyExecStatusNotHandled) {
      KyHandler *t_handler = t_target->findhandler(kKyHandlerKindMessage, t_name);
      // A private handler of that name makes the send an error, instead of letting the name be
      // tried as a command.
      if (t_handler != nullptr && t_handler->isprivate()) {
        KyExecErrorAdd(kKyErrorSendBadMessage, m_line, m_column, t_message);
        t_status = kKyExecStatusError;
      } else {
        KyEvalContext t_command;
        bool t_built = t_command.copyslice(KyNameGetSlice(t_name));
        if (t_built && t_parameters.get() != nullptr) {
          KyEvalContext t_first;
          t_built = t_parameters.get()->getvalue(t_first) && t_first.ensurestring() &&
                    t_command.appendcstring(" ") && t_command.appendslice(t_first.getstring());
        }
        if (!t_built || t_target->doscript(t_command.getstring()) == kKyExecStatusError) {
          KyExecErrorAdd(kKyErrorSendCommandFailed, m_line, m_column, t_message);
          t_status = kKyExecStatusError;
        } else {
          t_status = kKyExecStatusNormal;
        }
      }
    } else if (t_status == kKyExecStatusPass) {
      // A handler that passes the message on has still dealt with it, as far as the sender is
      // concerned.
      t_status = kKyExecStatusNormal;
    } else if (t_status == kKyExecStatusError) {
      // Adds this statement's position and message to the errors already reported; the status
      // stays an error.
      KyExecErrorAdd(kKyErrorSendBadMessage, m_line, m_column, t_message);
    }
    if (t_pushed) KyExecutionContextsPop();
  }
  KyNameRelease(t_name);
  return t_status;
}

// ---------------------------------------------------------------------------
// dispatch

KyDispatch::KyDispatch() : m_function(false) {}

// "function" changes the kind of handler looked for. "command" and "on" are optional and leave the
// default, a message handler. Target, parameters and the variable for the answer follow in that
// order.
KyParseStatus KyDispatch::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (KyStatementSkipWord(p_cursor, "function"))
    m_function = true;
  else if (!KyStatementSkipWord(p_cursor, "command"))
    KyStatementSkipWord(p_cursor, "on");
  if (!ParseExpression(p_cursor, m_message, kKyParseErrorDispatchBadMessage)) return kKyParseStatusError;
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, 0);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  if (t_status == kKyParseStatusNormal && !ParseChunk(p_cursor, m_target)) {
    KyParseErrorAdd(kKyParseErrorDispatchBadTarget, p_cursor);
    return kKyParseStatusError;
  }
  if (KyStatementSkipWord(p_cursor, "with") && parseparameters(p_cursor, m_parameters) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorDispatchBadParameters, p_cursor);
    return kKyParseStatusError;
  }
  return parseitvariable(p_cursor, m_it);
}

// Binds the parameters in the sender's context. exec calls this before deliver, so they are
// evaluated before the target and the default stack change. t_retry carries the position and error
// code for the binding to use.
bool KyDispatch::prepareparameters(KyEvalContext &x_context) {
  const KyParameterRetry t_retry = {m_line, m_column, kKyErrorCommandParameter};
  if (KyParametersBind(m_parameters.get(), x_context, &t_retry)) return true;
  KyExecErrorAdd(kKyErrorCommandParameter, m_line, m_column);
  return false;
}

// Offers the message to the front scripts, then to the target and its path. The target, message
// lock and dynamic path flag are set for the delivery and put back on return. The parameters must
// be bound already.
KyExecStatus KyDispatch::deliver(KyEvalContext &x_context, KyObject *p_target, KyName *p_message) {
  KyScopedRestore<KyObject *> t_target(Kytarget, p_target);
  KyScopedRestore<bool> t_lock(Kylockmessages, false);
  KyScopedRestore<bool> t_pending(Kydynamicpathpending);
  // Saved by hand and not with a KyScopedRestore, which would also undo a default stack that a
  // handler set on purpose.
  KyStack *t_saved_default = Kydefaultstack;
  KyStack *t_stack = p_target->getstack();
  Kydefaultstack = t_stack;

  KyExecStatus t_status;
  {
    KyCallerScope t_caller(x_context, m_line);
    KyHandlerKind t_kind = m_function ? kKyHandlerKindFunction : kKyHandlerKindMessage;
    t_status = KySendToFrontScripts(t_kind, p_message, m_parameters.get());
    // Set only once the front scripts have run, and true only while there is a dynamic path card.
    Kydynamicpathpending = Kydynamicpathcard != nullptr;
    // Any other status from a front script, such as normal or error, ends the delivery there, and
    // the target doesn't see the message.
    if (t_status == kKyExecStatusPass || t_status == kKyExecStatusNotHandled) {
      KyExecStatus t_path = p_target->handle(t_kind, p_message, m_parameters.get(), p_target);
      // A pass by a front script is remembered when the path has no handler, so the answer is
      // "passed" and not "unhandled". In the other cases the path's status counts.
      if (!(t_status == kKyExecStatusPass && t_path == kKyExecStatusNotHandled)) t_status = t_path;
      if (t_status == kKyExecStatusError) KyExecErrorAddName(kKyErrorDispatchHandlerFailed, m_line, m_column, p_message);
    }
  }
  // A default stack a handler chose stays.
  if (Kydefaultstack == t_stack) Kydefaultstack = t_saved_default;
  return t_status;
}

// Delivers the message and turns the resulting status into a word for the script. A message nobody
// handles is not an error here, while send goes on to try it as a command.
KyExecStatus KyDispatch::exec(KyEvalContext &x_context) {
  if (Kyscreen != nullptr && Kyscreen->checkabortkey()) {
    KyExecErrorAdd(kKyErrorCommandAborted, m_line, m_column);
    return kKyExecStatusError;
  }
  KyName *t_name = nullptr;
  // t_name is released on each return after this point.
  if (!m_message->eval(x_context) || !x_context.ensurestring() || !x_context.copyasname(t_name)) {
    KyExecErrorAdd(kKyErrorDispatchBadMessage, m_line, m_column);
    return kKyExecStatusError;
  }
  KyObject *t_target = m_target != nullptr ? Resolve(m_target.get(), x_context) : x_context.getobject();
  if (t_target == nullptr) {
    KyNameRelease(t_name);
    KyExecErrorAdd(kKyErrorDispatchBadTarget, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!prepareparameters(x_context)) {
    KyNameRelease(t_name);
    return kKyExecStatusError;
  }
  KyExecStatus t_status = deliver(x_context, t_target, t_name);
  KyNameRelease(t_name);

  // Stays null for statuses that have no word, such as an error.
  const char *t_answer = nullptr;
  switch (t_status) {
    case kKyExecStatusNormal:
    case kKyExecStatusExitHandler:
      t_answer = "handled";
      break;
    case kKyExecStatusPass:
      t_answer = "passed";
      break;
    case kKyExecStatusNotHandled:
    case kKyExecStatusHandlerNotFound:
      t_answer = "unhandled";
      break;
    default:
      break;
  }
  KyEvalContext t_it;
  // Without an answer the variable gets the fresh, unset t_it, so no word from an earlier dispatch
  // is left in it.
  if (t_answer != nullptr) t_it.setstaticcstring(t_answer);
  if (m_it != nullptr) m_it->set(t_it, false);
  // "passed" and "unhandled" let the handler go on as "handled" does; a status without a word is
  // returned as it is.
  return t_answer != nullptr ? kKyExecStatusNormal : t_status;
}

// ---------------------------------------------------------------------------
// cancel

KyParseStatus KyCancel::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // The table entry numbered 3 selects the form without an id, and m_id stays null. Another word
  // of that table is put back, since it may begin the id expression.
  const KyKeywordEntry *t_word = KyStatementSkipTableWord(p_cursor, kKyKeywordClassReset);
  if (t_word != nullptr && t_word->which == 3) return kKyParseStatusNormal;
  if (t_word != nullptr) p_cursor.backup();
  if (!ParseExpression(p_cursor, m_id, kKyParseErrorCancelBad)) return kKyParseStatusError;
  return kKyParseStatusNormal;
}

KyExecStatus KyCancel::exec(KyEvalContext &x_context) {
  // A null m_id stands for the print job, and without a printer there is nothing to stop.
  if (m_id == nullptr) {
    if (Kyprinter == nullptr) return kKyExecStatusNormal;
    // The job stops; a printer chosen for it goes back to the system's.
    Kyprinter->canceljob();
    KyPrinterRestoreSystem(true);
    return kKyExecStatusNormal;
  }
  if (!m_id->eval(x_context) || !x_context.ensurenumber()) {
    KyExecErrorAdd(kKyErrorCancelBadId, m_line, m_column);
    return kKyExecStatusError;
  }
  double t_id = x_context.getnumber();
  // Rounds to the nearest whole id: 6.5 becomes 7. The bounds keep the rounded value within 1 to
  // 4294967295, so the cast can't overflow. An id outside them, or one that isn't a number, is
  // ignored without an error.
  if (t_id >= 0.5 && t_id < 4294967295.5 && Kyscreen != nullptr)
    Kyscreen->cancelmessage(static_cast<uint32_t>(std::floor(t_id + 0.5)));
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// insert and remove

namespace {

// Any value other than kKyScriptListFront selects the back scripts.
KyRing<KyScriptListEntry> &ChosenList(uint8_t p_list) { return p_list == kKyScriptListFront ? Kyfrontscripts : Kybackscripts; }

// Serves both insert and remove. r_list is left alone when the word isn't in the table, and the
// caller reports that.
bool ParseFrontOrBack(KyScriptCursor &p_cursor, uint8_t &r_list) {
  const KyKeywordEntry *t_entry = KyStatementSkipTableWord(p_cursor, kKyKeywordClassInsert);
  if (t_entry == nullptr) return false;
  r_list = static_cast<uint8_t>(t_entry->which);
  return true;
}

}  // namespace

// Reads "script of", an object, "into" and a list. Each missing part has an error of its own; only
// "the" may be left out.
KyParseStatus KyInsert::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0) == kKyParseStatusError) return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, kKyPropertyScript) != kKyParseStatusNormal ||
      p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, kKyPrepositionOf) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorInsertNoScript, p_cursor);
    return kKyParseStatusError;
  }
  if (!ParseChunk(p_cursor, m_object)) {
    KyParseErrorAdd(kKyParseErrorInsertNoObject, p_cursor);
    return kKyParseStatusError;
  }
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionInto) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorInsertNoInto, p_cursor);
    return kKyParseStatusError;
  }
  if (!ParseFrontOrBack(p_cursor, m_list)) {
    KyParseErrorAdd(kKyParseErrorInsertNoList, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyInsert::exec(KyEvalContext &x_context) {
  KyObject *t_object = Resolve(m_object.get(), x_context);
  // The order matters: an object whose script doesn't parse is turned away before it can enter the
  // list.
  if (t_object == nullptr || !t_object->parsescript(true, false) || !KyScriptListInsert(ChosenList(m_list), t_object)) {
    KyExecErrorAdd(kKyErrorInsertBadObject, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// The ending shared by the script form and the "all" form of remove; the group form names a card
// instead.
KyParseStatus KyRemove::parselist(KyScriptCursor &p_cursor) {
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeFrom, 0) != kKyParseStatusNormal) {
    KyParseErrorAdd(kKyParseErrorRemoveNoFrom, p_cursor);
    return kKyParseStatusError;
  }
  if (!ParseFrontOrBack(p_cursor, m_list)) {
    KyParseErrorAdd(kKyParseErrorRemoveNoList, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// Tells three forms apart by their first words: a script from a list, all scripts from a list, or
// a group from a card. m_script and m_all record the choice for exec.
KyParseStatus KyRemove::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0) == kKyParseStatusError) return kKyParseStatusError;
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeProperty, kKyPropertyScript) == kKyParseStatusNormal) {
    m_script = true;
    // The outcome is not tested, so "of" may be left out here, though insert demands it.
    p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, kKyPrepositionOf);
    if (!ParseChunk(p_cursor, m_object)) {
      KyParseErrorAdd(kKyParseErrorRemoveBadObject, p_cursor);
      return kKyParseStatusError;
    }
    return parselist(p_cursor);
  }
  const KyKeywordEntry *t_mark = KyStatementSkipTableWord(p_cursor, kKyKeywordClassMark);
  // Entry 1 of the table selects the form that empties a list.
  if (t_mark != nullptr && t_mark->which == 1) {
    m_all = true;
    KyCharClass t_kind;
    // Steps over the one word that follows, whatever it is.
    if (p_cursor.nexttoken(t_kind) == kKyParseStatusError) return kKyParseStatusError;
    return parselist(p_cursor);
  }
  // Another word of this table may belong to the object's description, so it is put back for the
  // chunk parser.
  if (t_mark != nullptr) p_cursor.backup();
  if (!ParseChunk(p_cursor, m_object)) {
    KyParseErrorAdd(kKyParseErrorRemoveBadObject, p_cursor);
    return kKyParseStatusError;
  }
  // Reads over each "from" it finds. None at all is accepted too, as the card is parsed either
  // way.
  while (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeFrom, 0) == kKyParseStatusNormal) {
  }
  if (!ParseChunk(p_cursor, m_card)) {
    KyParseErrorAdd(kKyParseErrorRemoveBadObject, p_cursor);
    return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

// Takes a group off a card. The checks run in order and the first that fails sets t_error, so one
// error is reported. A group lying directly inside another group is refused.
KyExecStatus KyRemove::execgroup(KyEvalContext &x_context) {
  KyObject *t_group = Resolve(m_object.get(), x_context);
  uint16_t t_error = 0;
  if (t_group == nullptr)
    t_error = kKyErrorRemoveBadObject;
  else if (t_group->gettype() != kKyObjectTypeGroup)
    t_error = kKyErrorRemoveNotGroup;
  else if (t_group->getparent() != nullptr && t_group->getparent()->gettype() == kKyObjectTypeGroup)
    t_error = kKyErrorRemoveNestedGroup;
  // The card is looked up only once the group has passed its checks.
  KyObject *t_card = t_error == 0 ? Resolve(m_card.get(), x_context) : nullptr;
  if (t_error == 0 && (t_card == nullptr || t_card->gettype() != kKyObjectTypeCard)) t_error = kKyErrorRemoveBadCard;
  if (t_error != 0) {
    KyExecErrorAdd(t_error, m_line, m_column);
    return kKyExecStatusError;
  }
  // The casts rely on the type checks above: t_card is known to be a card and t_group a group.
  static_cast<KyCard *>(t_card)->removecontrol(static_cast<KyControl *>(t_group), true);
  // Still shown on other cards, or kept for them.
  t_group->setflag(true, kKyGroupFlagShared);
  return kKyExecStatusNormal;
}

KyExecStatus KyRemove::exec(KyEvalContext &x_context) {
  // Has to come first: this form leaves m_object null, and Resolve would use it without a test.
  if (m_all) {
    KyScriptListDisableAll(ChosenList(m_list));
    return kKyExecStatusNormal;
  }
  if (!m_script) return execgroup(x_context);
  KyObject *t_object = Resolve(m_object.get(), x_context);
  if (t_object == nullptr) {
    KyExecErrorAdd(kKyErrorRemoveBadObject, m_line, m_column);
    return kKyExecStatusError;
  }
  // Ends normally whether or not the object was in the list.
  KyScriptListRemove(ChosenList(m_list), t_object);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// breakpoint

KyExecStatus KyBreakpointStatement::exec(KyEvalContext &x_context) {
  // The debugger gets this statement's own position. The handler carries on normally once
  // KyDebugBreak returns.
  KyDebugBreak(x_context, m_line, m_column);
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// accept

KyParseStatus KyAccept::parse(KyScriptCursor &p_cursor) {
  // Reads the kind of socket, some filler words, the port, the message and at last the
  // verification clause.
  markposition(p_cursor);
  // One kind at most: after "secure" the datagram words are not looked for.
  if (KyStatementSkipWord(p_cursor, "secure"))
    m_secure = true;
  else if (KyStatementSkipWord(p_cursor, "datagram") || KyStatementSkipWord(p_cursor, "datagrams"))
    m_datagram = true;
  // Reads over up to three words of the socket table. The first word not in it, or a fourth that
  // is, begins the port expression.
  for (int i = 0; i < 3; i++) {
    const KyKeywordEntry *t_word = KyStatementSkipTableWord(p_cursor, kKyKeywordClassSocket);
    if (t_word == nullptr) break;
  }
  if (!ParseExpression(p_cursor, m_port, kKyParseErrorAcceptBad)) return kKyParseStatusError;
  // Both this word and the modifier after it may be missing, as neither outcome is tested.
  KyStatementSkipWord(p_cursor, "with");
  KyStatementSkipTableWord(p_cursor, kKyKeywordClassModifier);
  if (!ParseExpression(p_cursor, m_message, kKyParseErrorAcceptBad)) return kKyParseStatusError;
  // Once the message has been read, "with" can only introduce "verification"; anything else after
  // it is an error.
  if (KyStatementSkipWord(p_cursor, "with")) {
    if (!KyStatementSkipWord(p_cursor, "verification")) {
      KyParseErrorAdd(kKyParseErrorAcceptVerification, p_cursor);
      return kKyParseStatusError;
    }
    m_verification = true;
  } else if (p_cursor.skiptoken(kKyKeywordClassModifier, kKyTokenTypePreposition, kKyPrepositionWithout) ==
                 kKyParseStatusNormal &&
             KyStatementSkipWord(p_cursor, "verification")) {
    m_verification = false;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyAccept::exec(KyEvalContext &x_context) {
  // Cleared before anything can fail, so a result from an earlier statement isn't taken for this
  // one's.
  if (Kyresult != nullptr) Kyresult->clear();
  // The permission is checked before the port or message is evaluated, so a refused accept runs
  // none of the script's expressions.
  if (!KySecureModeCanAccessNetwork()) {
    KyExecErrorAdd(kKyErrorNetworkDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  double t_port;
  // The port is copied to t_port because the message is evaluated into the same x_context next,
  // which overwrites it.
  if (!m_port->eval(x_context) || !x_context.ensurenumber() ||
      !x_context.getreal(t_port, m_line, m_column, kKyErrorAcceptBad)) {
    KyExecErrorAdd(kKyErrorAcceptBad, m_line, m_column);
    return kKyExecStatusError;
  }
  // The message travels to KySocketListen in x_context, so nothing else may be evaluated in
  // between.
  if (!m_message->eval(x_context) || !KySocketListen(t_port, x_context, m_datagram, m_secure)) {
    KyExecErrorAdd(kKyErrorAcceptBad, m_line, m_column);
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// ---------------------------------------------------------------------------
// reply and request

KyParseStatus KyReply::parse(KyScriptCursor &p_cursor) {
  // An optional "error" comes before the reply. A keyword may follow after "with", and a modifier
  // word ahead of it is read over.
  markposition(p_cursor);
  m_error = KyStatementSkipWord(p_cursor, "error");
  if (!ParseExpression(p_cursor, m_reply, kKyParseErrorReplyBad)) return kKyParseStatusError;
  if (KyStatementSkipWord(p_cursor, "with")) {
    KyStatementSkipTableWord(p_cursor, kKyKeywordClassModifier);
    if (!ParseExpression(p_cursor, m_keyword, kKyParseErrorReplyKeyword)) return kKyParseStatusError;
  }
  return kKyParseStatusNormal;
}

KyExecStatus KyReply::exec(KyEvalContext &x_context) {
  // The keyword is optional. Its value is replaced when the reply is evaluated in the same
  // context, so evaluating it only brings its errors to light.
  if (!Evaluates(m_keyword.get(), x_context)) {
    KyExecErrorAdd(kKyErrorReplyBadKeyword, m_line, m_column);
    return kKyExecStatusError;
  }
  if (!m_reply->eval(x_context)) {
    KyExecErrorAdd(kKyErrorReplyBadReply, m_line, m_column);
    return kKyExecStatusError;
  }
  KyResultSetText(kNotSupported);
  return kKyExecStatusNormal;
}

// Reads two forms: one asks about the current event and the other sends a request to a program.
// Both end with the variable that takes the answer.
KyParseStatus KyRequest::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  const KyKeywordEntry *t_word = KyStatementSkipTableWord(p_cursor, kKyKeywordClassAppleEvent);
  if (t_word != nullptr && t_word->which == 1) {
    KyCharClass t_kind;
    KyParseStatus t_status = p_cursor.nexttoken(t_kind);
    if (t_status != kKyParseStatusNormal) {
      KyParseErrorAdd(kKyParseErrorRequestNoEvent, p_cursor);
      return kKyParseStatusError;
    }
    const KyKeywordEntry *t_event = nullptr;
    // Entry 1 is the word that opened this form, so repeating it doesn't name an event.
    if (p_cursor.lookup(kKyKeywordClassAppleEvent, t_event) != kKyParseStatusNormal || t_event->which == 1) {
      KyParseErrorAdd(kKyParseErrorRequestEventWord, p_cursor);
      return kKyParseStatusError;
    }
    // exec tells the forms apart by m_event being other than 0. An event word numbered 0 in the
    // table would send it down the program form, where m_program is null.
    m_event = t_event->which;
    if (KyStatementSkipWord(p_cursor, "with")) {
      KyStatementSkipTableWord(p_cursor, kKyKeywordClassModifier);
      if (!ParseExpression(p_cursor, m_request, kKyParseErrorRequestBad)) return kKyParseStatusError;
    }
    return parseitvariable(p_cursor, m_it);
  }
  // The word belongs to some other expression, so it is put back and read again as part of the
  // request.
  if (t_word != nullptr) p_cursor.backup();
  if (!ParseExpression(p_cursor, m_request, kKyParseErrorRequestBad)) return kKyParseStatusError;
  // "from", "of" and "program" are each optional, as the outcomes aren't tested.
  p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeFrom, 0);
  p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeOf, kKyPrepositionOf);
  KyStatementSkipWord(p_cursor, "program");
  if (!ParseExpression(p_cursor, m_program, kKyParseErrorRequestProgram)) return kKyParseStatusError;
  return parseitvariable(p_cursor, m_it);
}

// After the permission check, evaluates the operands of the form that was parsed. No request goes
// out: the result gets the fixed text and the variable is emptied.
KyExecStatus KyRequest::exec(KyEvalContext &x_context) {
  if (!KySecureModeIsAllowed(kKySecurityProcess)) {
    KyExecErrorAdd(kKyErrorRequestProcessDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  // In the event form m_request is optional, hence Evaluates. In the other form parse has made
  // sure that both expressions exist.
  if (m_event != 0) {
    if (!Evaluates(m_request.get(), x_context)) {
      KyExecErrorAdd(kKyErrorRequestBadKeyword, m_line, m_column);
      return kKyExecStatusError;
    }
  } else {
    // The program comes before the request, so its error is the one reported when both are bad.
    if (!m_program->eval(x_context)) {
      KyExecErrorAdd(kKyErrorRequestBadProgram, m_line, m_column);
      return kKyExecStatusError;
    }
    if (!m_request->eval(x_context)) {
      KyExecErrorAdd(kKyErrorRequestBadRequest, m_line, m_column);
      return kKyExecStatusError;
    }
  }
  KyResultSetText(kNotSupported);
  // Overwrites whatever the variable held, so the script doesn't read an old answer as the reply
  // to this request.
  KyEvalContext t_empty;
  if (m_it != nullptr) m_it->set(t_empty, false);
  return kKyExecStatusNormal;
}

// send and call share KyCall, so they are made with their statement code, from which the
// constructor sets m_send. The other classes serve one statement each and need no code.
void KyMessageCommandsRegisterStatements() {
  KyRegisterStatement(kKyStatementSend, KyStatementMakeWithCode<KyCall>);
  KyRegisterStatement(kKyStatementCall, KyStatementMakeWithCode<KyCall>);
  KyRegisterStatement(kKyStatementDispatch, KyStatementMake<KyDispatch>);
  KyRegisterStatement(kKyStatementCancel, KyStatementMake<KyCancel>);
  KyRegisterStatement(kKyStatementInsert, KyStatementMake<KyInsert>);
  KyRegisterStatement(kKyStatementRemove, KyStatementMake<KyRemove>);
  KyRegisterStatement(kKyStatementBreakpoint, KyStatementMake<KyBreakpointStatement>);
  KyRegisterStatement(kKyStatementAccept, KyStatementMake<KyAccept>);
  KyRegisterStatement(kKyStatementReply, KyStatementMake<KyReply>);
  KyRegisterStatement(kKyStatementRequest, KyStatementMake<KyRequest>);
}
