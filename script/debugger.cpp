// The debugger hooks: the trace, break, error, done and watch messages, the
// breakpoint and watch tables with their text forms, and the debugger's
// global settings.
//
// Rules kept here:
// - nothing is traced in a handler named "message";
// - a debugger message runs with tracing off, the per-event locks reset,
//   the recursion check off and "Kydebugresult" as the result variable, and
//   the script waits (dispatching) until the debugger sets traceReturn;
// - traceAbort set during that wait ends the script as an exit to top;
// - a watched variable changed by the debugger's own handlers is not
//   reported again (the report would suspend the debugger in itself).
#include "script/debugger.h"

#include <cstdio>
#include <memory>

#include "core/cstring.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/text_utils.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/variable.h"
#include "script/chunk.h"
#include "script/cursor.h"
#include "script/debug_state.h"
#include "script/exec_contexts.h"
#include "script/expression.h"
#include "script/global_properties_rows.h"
#include "script/handler.h"
#include "script/handler_list.h"
#include "script/object_model.h"
#include "script/object_text.h"
#include "script/owned_array.h"

// Borrows the rows owned by s_breakpoint_rows. Adding a row may replace that array, so this
// pointer is set again after each KyRowsMakeRoom, and it is null once the table is cleared.
KyBreakpoint *Kybreakpoints = nullptr;
// The rows Kybreakpoints points at, and how many there is room for.
static std::unique_ptr<KyBreakpoint[]> s_breakpoint_rows;
static uint16_t s_breakpoint_capacity = 0;
// Either kKyTraceUntilAny or a number of execution contexts. With 3 here, KyDebugCheckLine reports
// no traced line while 4 contexts are recorded; the first line checked at exactly 3 is reported,
// and the value goes back to any.
uint32_t Kytraceuntil = kKyTraceUntilAny;
uint16_t Kytracedelay = 0;
// SendMessage puts the first object whose message was handled here; KyDebugEndTrace later sends it
// traceDone.
KyObject *Kytracedobject = nullptr;
bool Kyintraceerror = false;
KyStack *Kymessageboxstack = nullptr;

namespace {

// The line of the statement the debugger last saw, and the context it ran
// in; a watch reports it for that context only.
// Contexts are copied on the way to a watch, so the handler and object
// stand for the context.
struct CurrentLine {
  // Both pointers are only compared, never followed, so they may outlive the handler or the
  // object.
  const KyHandler *handler;
  const KyObject *object;
  uint16_t line;
};
CurrentLine s_current = {nullptr, nullptr, 0};

void NoteLine(const KyEvalContext &p_context, uint16_t p_line) {
  s_current = CurrentLine{p_context.gethandler(), p_context.getobject(), p_line};
}

uint16_t LineOf(const KyEvalContext &p_context) {
  return s_current.handler == p_context.gethandler() && s_current.object == p_context.getobject() ? s_current.line
                                                                                                  : 0;
}
// A debugger message is running.
bool s_in_message = false;
// A lookup in the chosen context is running (it must not recurse).
bool s_in_context_lookup = false;

KyStringSlice Text(const char *p_text) { return KyStringSliceFromCString(p_text); }

// The handler's name, or empty outside handlers.
KyName *HandlerName(KyEvalContext &p_context) {
  return p_context.gethandler() != nullptr ? p_context.gethandler()->getname() : nullptr;
}

// The object a behavior use is bound to, or null.
KyObject *BehaviorObject(KyParentScriptUse *p_use) {
  return p_use != nullptr ? KyScriptObjects().behaviorobject(p_use) : nullptr;
}

// The object whose script runs: the behavior's when the context runs
// through one.
KyObject *RunningObject(KyEvalContext &p_context) {
  KyObject *t_behavior = BehaviorObject(p_context.getparentscriptuse());
  return t_behavior != nullptr ? t_behavior : p_context.getobject();
}

// Appends the object's long id (nothing without an object).
bool AppendLongId(KyEvalContext &x_text, KyObject *p_object) {
  // A missing object is no failure: the field stays empty and the commas the caller writes around
  // it keep the other fields in place.
  if (p_object == nullptr) return true;
  KyEvalContext t_id;
  if (!KyScriptObjects().getname(p_object, kKyPropertyLongId, t_id)) return false;
  return x_text.appendslice(t_id.getstring());
}

// A parameter holding a copy of the text (or number).
class ParameterList {
 public:
  ParameterList() : m_last(nullptr), m_failed(false) {}
  // Failure is sticky. A parameter that cannot be made is left out and the list is marked, so
  // callers add everything first and test failed() once before sending; a list with a gap would
  // shift the later parameters.
  void add(KyEvalContext &p_value) {
    std::unique_ptr<KyParameter> t_parameter = KyMakeOwned<KyParameter>();
    if (t_parameter == nullptr || !t_parameter->setvalue(p_value)) {
      m_failed = true;
      return;
    }
    KyOwnedListAppend(m_first, m_last, std::move(t_parameter));
  }
  void addtext(const KyStringSlice &p_text) {
    KyEvalContext t_value;
    if (!t_value.copyslice(p_text)) {
      m_failed = true;
      return;
    }
    add(t_value);
  }
  // A null name still adds an empty parameter, so the parameters after it keep their positions.
  void addname(KyName *p_name) {
    addtext(p_name != nullptr ? KyNameGetSlice(p_name) : KyStringSliceMake("", 0));
  }
  void addnumber(double p_number) {
    KyEvalContext t_value;
    t_value.setnumber(p_number);
    add(t_value);
  }
  // The list keeps ownership, so it has to live until the send and the wait after it are over.
  KyParameter *get() const { return m_first.get(); }
  bool failed() const { return m_failed; }

 private:
  std::unique_ptr<KyParameter> m_first;
  KyParameter *m_last;
  bool m_failed;
};

// With any status but these four SendMessage waits for the debugger to answer. When nobody took
// the message there is no one to set Kytracereturn, so waiting would stall the script.
bool Handled(KyExecStatus p_status) {
  return p_status != kKyExecStatusNotHandled && p_status != kKyExecStatusHandlerNotFound &&
         p_status != kKyExecStatusPass && p_status != kKyExecStatusPassToTop;
}

// Sends a debugger message to the context's object and suspends the script
// until the debugger lets it go on.
void SendMessage(KyEvalContext &x_context, const char *p_message, KyParameter *p_parameters) {
  KyObject *t_object = x_context.getobject();
  if (t_object == nullptr) return;
  KyName *t_message = nullptr;
  // Both early returns come before any state is saved or switched, so there is nothing to put
  // back.
  if (!KyNameCreateWithCString(p_message, t_message)) return;

  bool t_exit_top = Kyexittop;
  KyLockState t_locks;
  KySaveLocks(t_locks);
  KyResetLocks(false);
  // No scoped restore puts this back. The code after the wait turns tracing on again when the
  // message was handled, no abort was asked for and a traced stack is still set.
  Kytracing = false;

  KyVariable *t_debug_result = nullptr;
  bool t_aborted = false;
  {
    KyScriptObjectModel &t_objects = KyScriptObjects();
    // Without a traced stack, the stack of the object that gets the message decides the window.
    KyStack *t_stack = Kytracestack != nullptr ? Kytracestack : t_objects.stackof(t_object);
    KyScopedRestore<KyWindow> t_window(Kydebugwindow, t_stack != nullptr ? t_objects.stackwindow(t_stack) : nullptr);
    // The block must end before KyVariableFree runs: leaving it gives Kyresult its old value back,
    // and until then Kyresult may point at the variable being freed. If that variable cannot be
    // made, Kyresult simply stays as it was.
    KyScopedRestore<KyVariable *> t_result(Kyresult);
    if (KyVariableCreateWithCString("Kydebugresult", t_debug_result)) Kyresult = t_debug_result;
    KyScopedRestore<bool> t_recursion(Kyrecursioncheck, false);
    // Cleared before the send, not after it: the debugger's handler may already set either flag
    // while it runs, and clearing later would lose that answer and wait for a second one.
    Kytracereturn = false;
    Kytraceabort = false;
    KyScopedRestore<bool> t_in_message(s_in_message, true);
    // Handlers run during the message may note lines of their own; the interrupted statement's
    // line comes back when the block ends.
    KyScopedRestore<CurrentLine> t_current(s_current);

    KyExecStatus t_status = t_objects.send(t_object, t_message, p_parameters);
    if (Handled(t_status)) {
      while (!Kytracereturn) {
        // Reset before each round, because scripts run during one wait may leave locks set for the
        // next. The loop also ends without an answer when there is no screen or wait answers true.
        KyResetLocks(false);
        if (Kyscreen == nullptr || Kyscreen->wait(10.0, true, false)) break;
      }
      if (Kytracedobject == nullptr) Kytracedobject = t_object;
      // The abort request is used up here and turned into Kyexittop below, once the scoped values
      // are back. If the traced stack was cleared during the wait, neither branch runs and tracing
      // stays off.
      if (Kytraceabort) {
        Kytraceabort = false;
        t_aborted = true;
      } else if (Kytracestack != nullptr) {
        Kytracing = true;
      }
    }
  }
  KyVariableFree(t_debug_result);
  KyRestoreLocks(t_locks);
  // An exit to top raised by the debugger's own handlers is dropped: the script gets back the
  // value it had before the message, unless the debugger asked for an abort.
  Kyexittop = t_aborted ? true : t_exit_top;
  KyNameRelease(t_message);
}

enum TraceKind { kTraceLine, kTraceBreak, kTraceError };

// "trace", "traceBreak" or "traceError" with the handler's name, the line,
// the column and, for a break its condition, for an error the error list.
void SendTrace(KyEvalContext &x_context, TraceKind p_kind, uint16_t p_line, uint16_t p_column, uint16_t p_code,
               const char *p_condition) {
  NoteLine(x_context, p_line);
  // The reported line joins the context list before the message goes out, so a debugger that reads
  // the execution contexts while the script waits finds this statement too. The pop at the end
  // runs only if this push succeeded.
  bool t_pushed = KyExecutionContextsPush(x_context, p_line);
  ParameterList t_parameters;
  t_parameters.addname(HandlerName(x_context));
  t_parameters.addnumber(p_line);
  t_parameters.addnumber(p_column);
  if (p_kind == kTraceError) {
    // The error is added first and the object's long id after it, so the text sent shows both; if
    // the id cannot be had, the second entry goes in without it. With no error list at all,
    // traceError carries just the first three parameters.
    if (Kyexecerrors != nullptr) {
      Kyexecerrors->addsimple(p_code, p_line, p_column);
      KyEvalContext t_id;
      if (x_context.getobject() != nullptr &&
          KyScriptObjects().getname(x_context.getobject(), kKyPropertyLongId, t_id))
        Kyexecerrors->add(kKyErrorDebugObjectError, p_line, p_column, t_id.getstring());
      else
        Kyexecerrors->addsimple(kKyErrorDebugObjectError, p_line, p_column);
      t_parameters.addtext(Kyexecerrors->gettext());
    }
  } else if (p_kind == kTraceBreak) {
    t_parameters.addtext(Text(p_condition != nullptr ? p_condition : ""));
  }
  if (!t_parameters.failed()) {
    // Indexed by TraceKind, so the order of the two must match.
    static const char *const kMessages[] = {"trace", "traceBreak", "traceError"};
    SendMessage(x_context, kMessages[p_kind], t_parameters.get());
  }
  // The text was copied into a parameter above, so the list can be emptied; otherwise these
  // entries would show up again in the next report.
  if (p_kind == kTraceError && Kyexecerrors != nullptr) Kyexecerrors->clear();
  if (t_pushed) KyExecutionContextsPop();
}

bool IsMessageHandler(KyEvalContext &x_context) {
  KyName *t_name = HandlerName(x_context);
  return t_name != nullptr && KyNameIsEqualToCString(t_name, "message");
}

}  // namespace

bool KyDebugFindInContext(KyHandlerList *p_asking, KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference) {
  // The range test covers both "none chosen" (65535) and an index that is stale because contexts
  // have been popped since it was chosen.
  if (s_in_context_lookup || Kydebugcontext >= Kynexecutioncontexts) return false;
  KyEvalContext *t_context = Kyexecutioncontexts[Kydebugcontext].context;
  if (t_context == nullptr) return false;
  // The searches below can come back here, because a handler list asks the chosen context last.
  // The flag makes that inner call answer false, where it would otherwise recurse without end.
  s_in_context_lookup = true;
  bool t_found = false;
  if (t_context->gethandler() != nullptr)
    t_found = t_context->gethandler()->findvariable(p_name, r_reference) == kKyParseStatusNormal;
  // The asking list is left out because it is the one whose own search led here.
  if (!t_found && t_context->gethandlerlist() != nullptr && t_context->gethandlerlist() != p_asking)
    t_found = t_context->gethandlerlist()->findvariable(p_name, true, r_reference) == kKyParseStatusNormal;
  s_in_context_lookup = false;
  return t_found;
}

namespace {

// The rows Kywatchedvariables points at, and how many there is room for.
std::unique_ptr<KyWatchedVariable[]> s_watch_rows;
uint16_t s_watch_capacity = 0;

// KyWatchesSet also calls this for an entry it could only half build, so either name may still be
// null.
void FreeWatch(KyWatchedVariable &x_watch) {
  KyNameRelease(x_watch.handlername);
  KyNameRelease(x_watch.variablename);
  x_watch.handlername = nullptr;
  x_watch.variablename = nullptr;
  x_watch.condition.reset();
}

}  // namespace

void KyDebugForgetObject(KyObject *p_object) {
  // Breakpoint rows lose their object but stay where they are, so indexes into that table remain
  // good; the watches below are closed up instead.
  KyBreakpointsClear(p_object);
  // A watch on a deleted object could never match again, and its pointer
  // would outlive the object: the entry goes.
  uint16_t t_kept = 0;
  for (uint16_t i = 0; i < Kynwatchedvariables; i++) {
    KyWatchedVariable &t_watch = Kywatchedvariables[i];
    if (t_watch.object == p_object) {
      FreeWatch(t_watch);
      continue;
    }
    // With three watches and the second one deleted, i = 2 moves the third row to index 1 and the
    // count becomes 2. The test keeps a row from being moved onto itself.
    if (t_kept != i) Kywatchedvariables[t_kept] = std::move(t_watch);
    t_kept++;
  }
  Kynwatchedvariables = t_kept;
  if (Kytracedobject == p_object) Kytracedobject = nullptr;
  // Compared as plain addresses, so this relies on a stack and its KyObject having the same
  // address.
  if (reinterpret_cast<KyObject *>(Kytracestack) == p_object) Kytracestack = nullptr;
  if (reinterpret_cast<KyObject *>(Kymessageboxstack) == p_object) Kymessageboxstack = nullptr;
}

namespace {

// Unlike SendMessage this does not wait for an answer or touch locks, tracing or Kyresult; the
// script goes on as soon as the send returns.
void SendTraceDone(KyObject *p_object) {
  if (p_object == nullptr) return;
  KyName *t_message = nullptr;
  if (!KyNameCreateWithCString("traceDone", t_message)) return;
  KyScriptObjects().send(p_object, t_message, nullptr);
  KyNameRelease(t_message);
}

}  // namespace

void KyDebugEndTrace() {
  KyObject *t_object = Kytracedobject;
  if (t_object == nullptr) return;
  // Cleared before the send, so that a handler of traceDone that ends the trace again finds
  // nothing to do and the message is not sent twice.
  Kytracedobject = nullptr;
  SendTraceDone(t_object);
}

namespace {

// Splits the text into lines (line feeds; empty lines skipped).
template <typename Each>
bool ForEachLine(const KyStringSlice &p_text, Each p_each) {
  // For "a", an empty line and "b", p_each gets "a" and then "b". Its first false stops the walk
  // and becomes the result, so the callers answer true to skip a line they cannot use and false
  // when an allocation fails.
  uint32_t t_start = 0;
  while (t_start < p_text.length) {
    uint32_t t_end = t_start;
    while (t_end < p_text.length && p_text.chars[t_end] != '\n') t_end++;
    if (t_end > t_start && !p_each(KyStringSliceMake(p_text.chars + t_start, t_end - t_start))) return false;
    t_start = t_end + 1;
  }
  return true;
}

// The object the text names, seen from the caller. The text may live in
// p_caller: the lookup runs in a context of its own.
KyObject *ResolveText(KyEvalContext &p_caller, const KyStringSlice &p_text) {
  if (p_text.length == 0) return nullptr;
  KyEvalContext t_scratch;
  KyEvalContextCopySettings(t_scratch, p_caller);
  t_scratch.setobject(p_caller.getobject());
  t_scratch.sethandlerlist(p_caller.gethandlerlist());
  t_scratch.sethandler(p_caller.gethandler());
  return KyObjectFromText(t_scratch, p_text);
}

bool ParseLineNumber(const KyStringSlice &p_text, uint32_t &r_line) {
  // Only blanks at the two ends are dropped: " 12 " is read as "12", while a blank between digits
  // is left for KyStringToUnsigned to judge.
  uint32_t t_start = 0, t_end = p_text.length;
  while (t_start < t_end && p_text.chars[t_start] == ' ') t_start++;
  while (t_end > t_start && p_text.chars[t_end - 1] == ' ') t_end--;
  return KyStringToUnsigned(KyStringSlice{p_text.chars + t_start, t_end - t_start}, r_line);
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooks


void KyDebugCheckLine(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column) {
  // Tested before NoteLine, so a line of such a handler does not replace the noted one either.
  if (IsMessageHandler(x_context)) return;
  NoteLine(x_context, p_line);
  if (Kytracing && (Kytraceuntil == kKyTraceUntilAny || Kytraceuntil == Kynexecutioncontexts)) {
    // Reset before the report, because the debugger may choose a new depth while the script waits,
    // and that choice must last.
    Kytraceuntil = kKyTraceUntilAny;
    SendTrace(x_context, kTraceLine, p_line, p_column, 0, nullptr);
    // An abort has the script unwinding, so its breakpoints are no longer reported.
    if (Kyexittop) return;
  }
  // A line run through a behavior is matched against the behavior's breakpoints, not those of the
  // object using it.
  KyObject *t_running = RunningObject(x_context);
  if (t_running == nullptr) return;
  // The table may change while a break is reported: look again each time.
  for (uint16_t i = 0; i < Kynbreakpoints; i++) {
    // Each matching row sends its own traceBreak, so two breakpoints on one line stop the script
    // twice, and a traced line with a breakpoint is reported both ways. Rows whose object was
    // cleared cannot match, as t_running is not null here.
    if (Kybreakpoints[i].object != t_running || Kybreakpoints[i].line != p_line) continue;
    // A copy: the handler told may change the table.
    KyOwnedBlock<char> t_condition(
        KyCStringDuplicate(Kybreakpoints[i].condition != nullptr ? Kybreakpoints[i].condition.get() : ""));
    SendTrace(x_context, kTraceBreak, p_line, p_column, 0, t_condition.get());
    t_condition.reset();
    if (Kyexittop) return;
  }
}

// Reports a break without looking at the breakpoint table; the condition is sent as empty text.
void KyDebugBreak(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column) {
  SendTrace(x_context, kTraceBreak, p_line, p_column, 0, nullptr);
}

bool KyDebugTraceError(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column, uint16_t p_code) {
  // An error raised while the debugger handles traceError is not offered to it again, which would
  // nest one report in another.
  if (Kyintraceerror || x_context.getobject() == nullptr) return false;
  Kyintraceerror = true;
  SendTrace(x_context, kTraceError, p_line, p_column, p_code, nullptr);
  Kyintraceerror = false;
  Kyerrorsignored = true;
  // Answered once the report was tried, whether or not a handler took it.
  return true;
}

void KyDebugTraceDone(KyEvalContext &x_context) { SendTraceDone(x_context.getobject()); }

void KyDebugHandlerBegin(KyObject *p_object, bool &r_was_tracing) {
  r_was_tracing = Kytracing;
  // Tracing resumes on entry to a handler of the traced stack, provided Kytracereturn is still
  // set, which means that the last wait ended with the debugger's go-on. The caller keeps
  // r_was_tracing and hands it to KyDebugHandlerEnd.
  if (Kytracestack != nullptr && Kytracereturn && p_object != nullptr &&
      KyScriptObjects().stackof(p_object) == Kytracestack)
    Kytracing = true;
}

void KyDebugHandlerEnd(KyEvalContext &x_context, bool p_was_tracing) {
  // Only the handler during which tracing came on ends it. If an outer handler starts with tracing
  // off and gets it switched on, a nested one sees true at its start and does nothing here; the
  // outer one sends traceDone and switches tracing off.
  if (p_was_tracing || !Kytracing) return;
  KyDebugTraceDone(x_context);
  Kytracing = p_was_tracing;
}

void KyDebugUpdateVariable(KyEvalContext &x_context, KyName *p_variable) {
  if (s_in_message || x_context.getobject() == nullptr) return;
  uint16_t t_line = LineOf(x_context);
  bool t_pushed = KyExecutionContextsPush(x_context, t_line);
  ParameterList t_parameters;
  t_parameters.addnumber(t_line);
  t_parameters.addname(p_variable);
  // x_context supplies the variable's value as well as the object and handler, so the conversion
  // to text is done on a copy. An array, or a value without a text form, is reported as empty.
  KyEvalContext t_value;
  t_value.copyvalue(x_context);
  if (t_value.getformat() == kKyValueFormatArray) t_value.clear();
  if (!t_value.ensurestring())
    t_parameters.addtext(KyStringSliceMake("", 0));
  else
    t_parameters.add(t_value);
  if (!t_parameters.failed()) SendMessage(x_context, "updateVariable", t_parameters.get());
  if (t_pushed) KyExecutionContextsPop();
}

// ---------------------------------------------------------------------------
// Breakpoints

void KyBreakpointsClear(KyObject *p_object) {
  if (p_object != nullptr) {
    // Rows are blanked, not removed, so Kynbreakpoints keeps counting them until the whole table
    // is cleared; a loop in KyDebugCheckLine that is waiting on a report keeps its place.
    for (uint16_t i = 0; i < Kynbreakpoints; i++) {
      if (Kybreakpoints[i].object != p_object) continue;
      Kybreakpoints[i].object = nullptr;
      Kybreakpoints[i].condition.reset();
    }
    return;
  }
  Kybreakpoints = nullptr;
  Kynbreakpoints = 0;
  s_breakpoint_rows.reset();
  s_breakpoint_capacity = 0;
}

bool KyBreakpointsGet(KyEvalContext &x_context) {
  x_context.clear();
  for (uint16_t i = 0; i < Kynbreakpoints; i++) {
    const KyBreakpoint &t_entry = Kybreakpoints[i];
    if (t_entry.object == nullptr) continue;
    // Lines of cleared entries are left out, with their separators.
    if (!x_context.isempty() && !x_context.appendchar('\n')) return false;
    if (!AppendLongId(x_context, t_entry.object) || !x_context.appendchar(',') ||
        !x_context.appenduint(t_entry.line))
      return false;
    if (t_entry.condition != nullptr &&
        (!x_context.appendchar(',') || !x_context.appendcstring(t_entry.condition.get())))
      return false;
  }
  return true;
}

bool KyBreakpointsSet(KyEvalContext &x_context) {
  // The old table goes before the new text is read, so an array or a value without a text form
  // leaves no breakpoints and still answers true.
  KyBreakpointsClear(nullptr);
  KyEvalContext t_copy;
  t_copy.copyvalue(x_context);
  if (t_copy.getformat() == kKyValueFormatArray || !t_copy.ensurestring() || !t_copy.ownstring()) return true;
  return ForEachLine(t_copy.getstring(), [&](const KyStringSlice &p_line) {
    // Commas inside quotes belong to the object: in stack "a,b",12,x > 3 the search stops at the
    // comma after the closing quote, the number is 12, and the rest is the condition, later commas
    // included.
    bool t_quoted = false;
    uint32_t t_comma = 0;
    while (t_comma < p_line.length && (t_quoted || p_line.chars[t_comma] != ',')) {
      if (p_line.chars[t_comma] == '"') t_quoted = !t_quoted;
      t_comma++;
    }
    if (t_comma == p_line.length) return true;
    uint32_t t_number_end = t_comma + 1;
    while (t_number_end < p_line.length && p_line.chars[t_number_end] != ',') t_number_end++;
    uint32_t t_line;
    if (!ParseLineNumber(KyStringSliceMake(p_line.chars + t_comma + 1, t_number_end - t_comma - 1), t_line) ||
        t_line == 0)
      return true;
    KyObject *t_object = ResolveText(x_context, KyStringSliceMake(p_line.chars, t_comma));
    // At 65535 rows the 16-bit count would wrap to 0 on the next one, so further lines are
    // skipped.
    if (t_object == nullptr || Kynbreakpoints == UINT16_MAX) return true;
    KyOwnedBlock<char> t_condition;
    if (t_number_end < p_line.length) {
      t_condition.reset(KyCStringDuplicateChars(p_line.chars + t_number_end + 1, p_line.length - t_number_end - 1));
      if (t_condition == nullptr) return false;
    }
    if (!KyRowsMakeRoom(s_breakpoint_rows, s_breakpoint_capacity, Kynbreakpoints)) return false;
    // Making room may have replaced the array, so the shared pointer is refreshed before the new
    // row is written through it.
    Kybreakpoints = s_breakpoint_rows.get();
    KyBreakpoint &t_row = Kybreakpoints[Kynbreakpoints++];
    t_row.object = t_object;
    t_row.line = t_line;
    t_row.condition = std::move(t_condition);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Watched variables

void KyWatchesClear() {
  for (uint16_t i = 0; i < Kynwatchedvariables; i++) FreeWatch(Kywatchedvariables[i]);
  Kywatchedvariables = nullptr;
  Kynwatchedvariables = 0;
  s_watch_rows.reset();
  s_watch_capacity = 0;
}

bool KyWatchesGet(KyEvalContext &x_context) {
  x_context.clear();
  for (uint16_t i = 0; i < Kynwatchedvariables; i++) {
    const KyWatchedVariable &t_watch = Kywatchedvariables[i];
    // The index is enough to place separators here, because KyDebugForgetObject closes the gaps
    // and leaves no blank rows, unlike the breakpoint table.
    if (i != 0 && !x_context.appendchar('\n')) return false;
    if (!AppendLongId(x_context, t_watch.object) || !x_context.appendchar(',')) return false;
    if (t_watch.handlername != nullptr && !x_context.appendslice(KyNameGetSlice(t_watch.handlername)))
      return false;
    if (!x_context.appendchar(',') || !x_context.appendslice(KyNameGetSlice(t_watch.variablename))) return false;
    if (t_watch.condition != nullptr && *t_watch.condition.get() != '\0' &&
        (!x_context.appendchar(',') || !x_context.appendcstring(t_watch.condition.get())))
      return false;
  }
  return true;
}

bool KyWatchesSet(KyEvalContext &x_context) {
  KyWatchesClear();
  KyEvalContext t_copy;
  t_copy.copyvalue(x_context);
  if (t_copy.getformat() == kKyValueFormatArray || !t_copy.ensurestring() || !t_copy.ownstring()) return true;
  return ForEachLine(t_copy.getstring(), [&](const KyStringSlice &p_line) {
    // The last three commas part object, handler, variable and condition.
    uint32_t t_commas[3];
    uint32_t t_found = 0;
    // Runs from the end and fills slot 2, then 1, then 0. In stack "a,b",h,v,c these are the
    // commas after the quote, after h and after v, so the one inside the object's name stays with
    // the object.
    for (uint32_t i = p_line.length; i > 0 && t_found < 3; i--)
      if (p_line.chars[i - 1] == ',') t_commas[2 - t_found++] = i - 1;
    if (t_found < 3) return true;
    KyStringSlice t_object_text = KyStringSliceMake(p_line.chars, t_commas[0]);
    KyStringSlice t_handler = KyStringSliceMake(p_line.chars + t_commas[0] + 1, t_commas[1] - t_commas[0] - 1);
    KyStringSlice t_variable = KyStringSliceMake(p_line.chars + t_commas[1] + 1, t_commas[2] - t_commas[1] - 1);
    KyStringSlice t_condition = KyStringSliceMake(p_line.chars + t_commas[2] + 1, p_line.length - t_commas[2] - 1);
    KyObject *t_object = ResolveText(x_context, t_object_text);
    // A null object passes only when the object and handler fields are both empty; such a watch is
    // bound to neither. A handler without an object that resolves is skipped.
    if (t_object == nullptr && (t_object_text.length != 0 || t_handler.length != 0)) return true;
    if (t_variable.length == 0 || Kynwatchedvariables == UINT16_MAX) return true;
    KyWatchedVariable t_watch;
    t_watch.object = t_object;
    bool t_made = (t_handler.length == 0 || KyNameCreateWithSlice(t_handler, t_watch.handlername)) &&
                  KyNameCreateWithSlice(t_variable, t_watch.variablename);
    if (t_made) {
      t_watch.condition.reset(KyCStringDuplicateChars(t_condition.chars, t_condition.length));
      t_made = t_watch.condition != nullptr;
    }
    if (!t_made || !KyRowsMakeRoom(s_watch_rows, s_watch_capacity, Kynwatchedvariables)) {
      // The entry is not in the table yet, so KyWatchesClear would never reach it; whatever names
      // were made must be given up here.
      FreeWatch(t_watch);
      return false;
    }
    Kywatchedvariables = s_watch_rows.get();
    Kywatchedvariables[Kynwatchedvariables++] = std::move(t_watch);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Objects named by text

KyObject *KyDebugResolveObject(KyEvalContext &x_context) {
  return ResolveText(x_context, KyGlobalValueText(x_context));
}

// ---------------------------------------------------------------------------
// The debugger's global settings

bool KyGlobalGetBreakpoints(KyGlobalRequest &x_request) { return KyBreakpointsGet(x_request.context); }

bool KyGlobalSetBreakpoints(KyGlobalRequest &x_request) {
  return KyBreakpointsSet(x_request.context);
}

bool KyGlobalGetWatchedVariables(KyGlobalRequest &x_request) { return KyWatchesGet(x_request.context); }

bool KyGlobalSetWatchedVariables(KyGlobalRequest &x_request) {
  return KyWatchesSet(x_request.context);
}

bool KyGlobalGetExecutionContexts(KyGlobalRequest &x_request) {
  KyEvalContext &t_text = x_request.context;
  // The asking context is pushed too, so the list includes the handler that reads the setting,
  // with its current line. That context is also where the result goes, which is why the text is
  // built in t_list and handed over after the pop.
  bool t_pushed = KyExecutionContextsPush(t_text, x_request.line);
  KyEvalContext t_list;
  bool t_done = true;
  for (uint16_t i = 0; t_done && i < Kynexecutioncontexts; i++) {
    KyEvalContext *t_context = Kyexecutioncontexts[i].context;
    if (i != 0) t_done = t_list.appendchar('\n');
    KyName *t_handler = t_context != nullptr ? HandlerName(*t_context) : nullptr;
    // Each row reads object, handler, line and, when a behavior is running, the behavior's id. A
    // missing context or handler leaves its field empty but keeps the commas.
    t_done = t_done && AppendLongId(t_list, t_context != nullptr ? t_context->getobject() : nullptr) &&
             t_list.appendchar(',') &&
             (t_handler == nullptr || t_list.appendslice(KyNameGetSlice(t_handler))) && t_list.appendchar(',') &&
             t_list.appenduint(Kyexecutioncontexts[i].line);
    KyObject *t_behavior = t_context != nullptr ? BehaviorObject(t_context->getparentscriptuse()) : nullptr;
    if (t_done && t_behavior != nullptr)
      t_done = t_list.appendchar(',') && AppendLongId(t_list, t_behavior);
  }
  if (t_pushed) KyExecutionContextsPop();
  if (!t_done) return false;
  if (t_list.isempty()) {
    t_text.clear();
    return true;
  }
  t_text.takevalue(t_list);
  return t_text.grab();
}

bool KyGlobalGetDebugContext(KyGlobalRequest &x_request) {
  if (Kydebugcontext >= Kynexecutioncontexts) {
    x_request.context.clear();
    return true;
  }
  const KyExecutionContext &t_entry = Kyexecutioncontexts[Kydebugcontext];
  KyEvalContext t_text;
  KyName *t_handler = t_entry.context != nullptr ? HandlerName(*t_entry.context) : nullptr;
  if (!AppendLongId(t_text, t_entry.context != nullptr ? t_entry.context->getobject() : nullptr) ||
      !t_text.appendchar(',') || (t_handler != nullptr && !t_text.appendslice(KyNameGetSlice(t_handler))) ||
      !t_text.appendchar(',') || !t_text.appenduint(t_entry.line))
    return false;
  x_request.context.takevalue(t_text);
  return x_request.context.grab();
}

bool KyGlobalSetDebugContext(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  uint32_t t_comma = t_text.length;
  // The last comma is the separator, so commas in the object's own text do no harm.
  for (uint32_t i = t_text.length; i > 0; i--) {
    if (t_text.chars[i - 1] == ',') {
      t_comma = i - 1;
      break;
    }
  }
  if (t_comma < t_text.length) {
    // object,line: the running context of that object and line.
    uint32_t t_line;
    // In this form an unreadable line number, an unknown object or no matching context leaves the
    // earlier choice as it was; the bare number form below clears it instead.
    if (!ParseLineNumber(KyStringSliceMake(t_text.chars + t_comma + 1, t_text.length - t_comma - 1), t_line))
      return true;
    KyObject *t_object = ResolveText(x_request.context, KyStringSliceMake(t_text.chars, t_comma));
    if (t_object == nullptr) return true;
    for (uint16_t i = 0; i < Kynexecutioncontexts; i++) {
      KyEvalContext *t_context = Kyexecutioncontexts[i].context;
      // The first match wins, so when the same object and line are recorded more than once the
      // lowest index is chosen.
      if (t_context != nullptr && t_context->getobject() == t_object && Kyexecutioncontexts[i].line == t_line) {
        Kydebugcontext = i;
        return true;
      }
    }
    return true;
  }
  uint32_t t_index;
  // Scripts count contexts from 1 and the table from 0: with 3 contexts, "2" chooses index 1,
  // while "0" and "4" choose none.
  if (ParseLineNumber(t_text, t_index) && t_index >= 1 && t_index <= Kynexecutioncontexts)
    Kydebugcontext = static_cast<uint16_t>(t_index - 1);
  else
    Kydebugcontext = kKyDebugContextNone;
  return true;
}

bool KyGlobalGetTraceStack(KyGlobalRequest &x_request) {
  KyName *t_name = Kytracestack != nullptr ? KyScriptObjects().stackname(Kytracestack) : nullptr;
  if (t_name == nullptr) {
    x_request.context.clear();
    return true;
  }
  return x_request.context.copyslice(KyNameGetSlice(t_name));
}

bool KyGlobalSetTraceStack(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  if (t_text.length == 0) {
    Kytracestack = nullptr;
    return true;
  }
  KyStack *t_stack = KyGlobalFindStack(t_text);
  // An unknown name is an error and the stack traced so far stays; only an empty text switches it
  // off.
  if (t_stack == nullptr) {
    KyGlobalErrorWithValue(x_request, kKyErrorDebugNoTraceStack);
    return false;
  }
  Kytracestack = t_stack;
  return true;
}

bool KyGlobalSetTraceReturn(KyGlobalRequest &) { return true; }
