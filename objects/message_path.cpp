// Sending messages: the checks that refuse a send at once, the settings a
// send saves and restores, the front scripts, the error report at its end,
// the senders with ready-made parameters, the external send, timed
// messages and message watching. The object's own part and its parents'
// are KyObject::handle (objects/object_handle.cpp).
//
// Everything a send changes (default stack, target, the dynamic-path flag)
// is put back on every way out; the one exception is a default stack that a
// handler chose during a send whose caller asked for it (send flag with
// change-default).

#include "objects/message_path.h"

#include <cstdio>

#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/variable.h"
#include "objects/error_report.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/debug_state.h"
#include "script/expression.h"
#include "script/handler_list.h"
#include "script/statement.h"
#include "services/system.h"

// Removal from these rings happens in two steps: KyScriptListRemove only sets an entry's disabled
// flag, so a send that is walking the ring still finds valid next links. Code that walks a ring
// has to skip entries whose flag is set.
KyRing<KyScriptListEntry> Kyfrontscripts;
KyRing<KyScriptListEntry> Kybackscripts;
// Null until a send sets it. Both message and sendexternal hold the old value in a scope guard, so
// a nested send gives the outer target back when it returns.
KyObject *Kytarget = nullptr;

namespace {

// Any other status, an error included, ends the walk and becomes the answer of the whole send.
bool GoesOn(KyExecStatus p_status) {
  return p_status == kKyExecStatusPass || p_status == kKyExecStatusNotHandled;
}

// A pass is not undone by a later "not handled".
KyExecStatus Combine(KyExecStatus p_before, KyExecStatus p_after) {
  // Pass then not handled gives pass; pass then normal gives normal; not handled twice stays not
  // handled. The callers test p_before with GoesOn first, so a status that stops the path never
  // arrives here as the earlier one.
  return p_before == kKyExecStatusPass && p_after == kKyExecStatusNotHandled ? kKyExecStatusPass : p_after;
}

// The text of a parameter, kept in x_value; empty when there is none.
KyStringSlice ParameterText(KyParameter *p_parameter, KyEvalContext &x_value) {
  // A missing parameter, a failed evaluation and a value that will not turn into text all end in
  // the same empty text. The slice may point into x_value, so the context has to live as long as
  // the slice is used.
  if (p_parameter == nullptr || !p_parameter->getvalue(x_value) || !x_value.ensurestring())
    return KyStringSliceMake("", 0);
  return x_value.getstring();
}

// An "errorDialog" no handler took: the error it carries goes to standard
// error, as it would without a user interface.
void ReportUnhandledErrorDialog(KyObject *p_object, KyParameter *p_parameters) {
  // Two contexts are needed because both texts are in use at once in the report. The first
  // parameter is the execution error and the second the parse error; a missing one is reported as
  // empty.
  KyEvalContext t_execution, t_parse;
  const KyStringSlice t_execution_text = ParameterText(p_parameters, t_execution);
  const KyStringSlice t_parse_text = ParameterText(p_parameters != nullptr ? p_parameters->getnext() : nullptr, t_parse);
  KyErrorReportUnhandledDialog(p_object, t_execution_text, t_parse_text);
}

// With no stack there is no tool to ask, and the object counts as being under the browse tool. A
// disabled object without a stack is therefore refused its message too.
bool IsBrowseTool(KyStack *p_stack, KyObject *p_object) {
  return p_stack == nullptr || p_stack->gettool(p_object) == 1;
}

// The two overloads let MakeParameters build chains of texts and of numbers with one body; the
// element type picks the setter.
void SetParameterValue(KyEvalContext &x_value, const KyStringSlice &p_text) { x_value.setstaticslice(p_text); }
void SetParameterValue(KyEvalContext &x_value, int32_t p_number) { x_value.setnumber(p_number); }

// A chain of parameters whose cached values are the given texts (borrowed)
// or numbers; r_ok false when memory ran out (the chain is then partial).
template <typename T>
std::unique_ptr<KyParameter> MakeParameters(const T *p_values, uint32_t p_count, bool &r_ok) {
  std::unique_ptr<KyParameter> t_first;
  // Points at the tail of the chain that t_first owns through the next links, so values are
  // appended in order without walking the chain again.
  KyParameter *t_last = nullptr;
  r_ok = true;
  for (uint32_t i = 0; i < p_count; i++) {
    std::unique_ptr<KyParameter> t_parameter = KyMakeOwned<KyParameter>();
    if (t_parameter == nullptr) {
      r_ok = false;
      break;
    }
    KyEvalContext t_value;
    SetParameterValue(t_value, p_values[i]);
    // A value that could not be stored still leaves its parameter in the chain. The callers look
    // at r_ok and drop the chain unsent, so a handler never sees the gap.
    if (!t_parameter->setvalue(t_value)) r_ok = false;
    // Taken before the move below, which leaves t_parameter null.
    KyParameter *t_added = t_parameter.get();
    if (t_last == nullptr)
      t_first = std::move(t_parameter);
    else
      t_last->setnext(std::move(t_parameter));
    t_last = t_added;
  }
  return t_first;
}

// Common end of the senders below. The chain belongs to this call and is freed when the message
// has returned. The flags are change-default on, send off and even-if-disabled off, so a disabled
// target under the browse tool is skipped and message itself reports an error. When memory runs
// out the error status comes back with nothing sent and nothing reported.
template <typename T>
KyExecStatus SendValues(KyObject *p_target, KyName *p_message, const T *p_values, uint32_t p_count) {
  bool t_ok;
  std::unique_ptr<KyParameter> t_parameters = MakeParameters(p_values, p_count, t_ok);
  if (!t_ok) return kKyExecStatusError;
  return p_target->message(p_message, t_parameters.get(), true, false, false);
}

// Indexed directly by handler kind in notifymessagewatch, so the order has to follow the
// KyHandlerKind values, with private as the last.
const char *const kHandlerKindNames[] = {"undefined", "message", "function", "getprop",
                                         "setprop",   "before",  "after",    "private"};

}  // namespace

// ---------------------------------------------------------------------------
// Front scripts

KyExecStatus KySendToFrontScripts(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters) {
  if (Kyfrontscripts.empty()) return kKyExecStatusNotHandled;
  KyExecStatus t_status = kKyExecStatusNotHandled;
  KyScriptListEntry *t_head = Kyfrontscripts.head();
  KyScriptListEntry *t_entry = t_head;
  // The next link is read after the entry's handler has run. That works even when the handler
  // removes a script, its own among them, because removal leaves the entry in the ring.
  do {
    if (t_entry->disabled == 0 && t_entry->object != nullptr) {
      // The guard ends with the loop body, so the flag is set afresh for the next script and is
      // back at the caller's value when the walk ends.
      KyScopedRestore<bool> t_pending(Kydynamicpathpending, Kydynamicpathcard != nullptr);
      KyExecStatus t_result = t_entry->object->handle(p_kind, p_message, p_parameters, nullptr);
      // With three scripts, a pass from the first and not handled from the second and third answer
      // pass; a normal from the second answers normal and the third is not asked.
      if (!GoesOn(t_result)) return t_result;
      t_status = Combine(t_status, t_result);
    }
    t_entry = static_cast<KyScriptListEntry *>(t_entry->next());
  } while (t_entry != t_head);
  return t_status;
}

// Called when an object is destroyed. An object that is in neither ring is simply not found.
void KyScriptListsRemoveObject(KyObject *p_object) {
  KyScriptListRemove(Kyfrontscripts, p_object);
  KyScriptListRemove(Kybackscripts, p_object);
}

// One call disables one entry. Entries already disabled are stepped over, so for an object that is
// in the ring twice a second call reaches the second entry.
void KyScriptListRemove(const KyRing<KyScriptListEntry> &p_list, KyObject *p_object) {
  for (KyScriptListEntry *t_entry : p_list) {
    if (t_entry->object == p_object && t_entry->disabled == 0) {
      t_entry->disabled = 1;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Sending

KyExecStatus KyObject::message(KyName *p_message, KyParameter *p_parameters, bool p_change_default, bool p_send,
                               bool p_even_if_disabled) {
  KyStack *t_stack = getstack();
  if (Kylockmessages || Kyexittop || (m_state & kKyObjectStateInternal) != 0 || m_parent == nullptr)
    return kKyExecStatusNotHandled;
  // A send made with p_send on skips this test as well, which is how timed messages reach disabled
  // objects.
  if (!p_send && !p_even_if_disabled && (m_flags & kKyObjectFlagDisabled) != 0 && IsBrowseTool(t_stack, this))
    return kKyExecStatusNotHandled;

  KyWindow t_window = getwindow();
  if (Kyscreen != nullptr) Kyscreen->preparemessagewindow(t_window);

  // Kept by hand and not in a scope guard like the target, because whether it is put back depends
  // on what the handlers did with the default stack.
  KyStack *t_saved_default = Kydefaultstack;
  KyExecStatus t_status;
  {
    // The guard only saves here. Without p_change_default the message runs under the target and
    // default stack of the send around it.
    KyScopedRestore<KyObject *> t_target(Kytarget);
    if (p_change_default) {
      Kydefaultstack = t_stack;
      Kytarget = this;
    }
    // A dynamic path pending in an outer send must not leak into this one. KySendToFrontScripts
    // sets the flag for its own scripts, so the object's own handle call below runs with it off.
    KyScopedRestore<bool> t_pending(Kydynamicpathpending, false);
    // The abort key turns the send into an error charged to this object, before any handler runs.
    if (Kyscreen != nullptr && Kyscreen->checkabortkey()) {
      Kyerrorobject = this;
      t_status = kKyExecStatusError;
    } else {
      KySystemSetPollTimer(0.5);
      Kydebugcontext = kKyDebugContextNone;
      t_status = KySendToFrontScripts(kKyHandlerKindMessage, p_message, p_parameters);
      // For an object in the debugger's window the send ends with the front scripts; its own path
      // is not walked, so debugging does not run through the debugger's own handlers.
      if (GoesOn(t_status) && (Kydebugwindow == nullptr || Kydebugwindow != t_window))
        t_status = Combine(t_status, handle(kKyHandlerKindMessage, p_message, p_parameters, this));
    }
  }
  // A default stack a handler chose stays when the caller asked for that.
  if (!(p_send && p_change_default && Kydefaultstack != t_stack)) Kydefaultstack = t_saved_default;

  if (t_status == kKyExecStatusError) {
    // Inside a try, or with errors ignored, the status alone is the answer. Otherwise the line to
    // standard error is written for every caller when there is no user interface, while with one a
    // p_send caller reports for itself, as timer does.
    if (!Kyerrorsignored && Kytrydepth == 0) {
      if (Kynoui) {
        uint16_t t_line = 0;
        uint16_t t_column = 0;
        if (Kyexecerrors != nullptr) Kyexecerrors->getlocation(t_line, t_column);
        KyErrorReportExecution(Kyerrorobject != nullptr ? Kyerrorobject : this, t_line, t_column);
      } else if (!p_send) {
        reporterror();
      }
    }
    return kKyExecStatusError;
  }
  // A message the engine sent on its own must not leave a result for the next script to read. A
  // p_send caller keeps it.
  if (!p_send && Kyresult != nullptr) Kyresult->clear();
  return t_status;
}

KyExecStatus KyObject::messagewithstring(KyName *p_message, const KyStringSlice &p_text) {
  return SendValues(this, p_message, &p_text, 1);
}

KyExecStatus KyObject::messagewithtwostrings(KyName *p_message, const KyStringSlice &p_first,
                                             const KyStringSlice &p_second) {
  const KyStringSlice t_texts[] = {p_first, p_second};
  return SendValues(this, p_message, t_texts, 2);
}

KyExecStatus KyObject::messagewiththreestrings(KyName *p_message, const KyStringSlice &p_first,
                                               const KyStringSlice &p_second, const KyStringSlice &p_third) {
  const KyStringSlice t_texts[] = {p_first, p_second, p_third};
  return SendValues(this, p_message, t_texts, 3);
}

KyExecStatus KyObject::messagewithfourstrings(KyName *p_message, const KyStringSlice &p_first,
                                              const KyStringSlice &p_second, const KyStringSlice &p_third,
                                              const KyStringSlice &p_fourth) {
  const KyStringSlice t_texts[] = {p_first, p_second, p_third, p_fourth};
  return SendValues(this, p_message, t_texts, 4);
}

KyExecStatus KyObject::messagewithname(KyName *p_message, KyName *p_name) {
  KyStringSlice t_text = KyNameGetSlice(p_name);
  return SendValues(this, p_message, &t_text, 1);
}

KyExecStatus KyObject::messagewithtwonames(KyName *p_message, KyName *p_first, KyName *p_second) {
  const KyStringSlice t_texts[] = {KyNameGetSlice(p_first), KyNameGetSlice(p_second)};
  return SendValues(this, p_message, t_texts, 2);
}

KyExecStatus KyObject::messagewithnumber(KyName *p_message, int32_t p_number) {
  return SendValues(this, p_message, &p_number, 1);
}

KyExecStatus KyObject::messagewithtwonumbers(KyName *p_message, int32_t p_first, int32_t p_second) {
  const int32_t t_numbers[] = {p_first, p_second};
  return SendValues(this, p_message, t_numbers, 2);
}

KyExecStatus KyObject::messagewiththreenumbers(KyName *p_message, int32_t p_first, int32_t p_second,
                                               int32_t p_third) {
  const int32_t t_numbers[] = {p_first, p_second, p_third};
  return SendValues(this, p_message, t_numbers, 3);
}

KyExecStatus KyObject::messagewithfournumbers(KyName *p_message, int32_t p_first, int32_t p_second, int32_t p_third,
                                              int32_t p_fourth) {
  const int32_t t_numbers[] = {p_first, p_second, p_third, p_fourth};
  return SendValues(this, p_message, t_numbers, 4);
}

// Unlike message, this makes no refusal checks, does not look at the abort key, reports no error
// and leaves the result alone. The caller gets the status and deals with it.
KyExecStatus KyObject::sendexternal(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters) {
  KyStack *t_stack = getstack();
  KyStack *t_saved_default = Kydefaultstack;
  Kydefaultstack = t_stack;
  KyScopedRestore<KyObject *> t_target(Kytarget, this);
  KyExecStatus t_status = KySendToFrontScripts(p_kind, p_message, p_parameters);
  // Where message turns the flag off, an external send lets the dynamic path go on whenever a
  // dynamic-path card is set.
  KyScopedRestore<bool> t_pending(Kydynamicpathpending, Kydynamicpathcard != nullptr);
  if (GoesOn(t_status)) t_status = handle(p_kind, p_message, p_parameters, this);
  // A default stack a handler chose stays.
  if (Kydefaultstack == t_stack) Kydefaultstack = t_saved_default;
  return t_status;
}

// ---------------------------------------------------------------------------
// Timed messages and message watching

void KyObject::timer(KyName *p_message, KyParameter *p_parameters) {
  // Idle keeps itself going: each idle send that did not fail adds the next timer. Returning early
  // adds none, so the chain of timers ends when the object is closed, its script lacks the idle
  // bit, another tool is chosen or the handler fails.
  if (Kyname_idle != nullptr && KyNameIsEqualTo(p_message, Kyname_idle, true)) {
    if (!isopen() || (m_script_bits & kKyScriptBitIdle) == 0 || !IsBrowseTool(getstack(), this)) return;
    if (message(Kyname_idle, p_parameters, true, true, false) == kKyExecStatusError) {
      reporterror();
      return;
    }
    if (Kyscreen != nullptr) Kyscreen->addtimer(this, Kyname_idle, Kyidlerate);
    return;
  }

  // Read again after the send to tell a message nobody took from one a handler took and passed. A
  // value left by an earlier send would wrongly keep the fallback below from running.
  Kyhandlerpassed = false;
  KyExecStatus t_status = message(p_message, p_parameters, true, true, false);
  const bool t_error_dialog = KyNameIsEqualTo(p_message, Kyname_errorDialog, true);
  if (t_error_dialog && (t_status == kKyExecStatusNotHandled || t_status == kKyExecStatusPass)) {
    ReportUnhandledErrorDialog(this, p_parameters);
    return;
  }
  // A message that no handler took is run as script text made of its name and its first parameter.
  // The name beep with the parameter 3 becomes "beep 3"; later parameters are not added.
  if (t_status == kKyExecStatusNotHandled && !Kyhandlerpassed) {
    KyEvalContext t_text;
    bool t_ok = t_text.appendslice(KyNameGetSlice(p_message));
    if (t_ok && p_parameters != nullptr) {
      KyEvalContext t_value;
      t_ok = p_parameters->getvalue(t_value) && t_value.ensurestring() && t_text.appendcstring(" ") &&
             t_text.appendslice(t_value.getstring());
    }
    // The path does not run private handlers, so one with this name also ends as not handled. The
    // text is then not run, and the message stays without effect.
    KyHandler *t_handler = findhandler(kKyHandlerKindMessage, p_message);
    if (t_ok && (t_handler == nullptr || !t_handler->isprivate())) doscript(t_text.getstring());
  } else if (t_status == kKyExecStatusError && !t_error_dialog) {
    // An error in an errorDialog handler does not get here: reporting posts another errorDialog,
    // and a failing handler would keep feeding itself.
    reporterror();
  }
}

// The notice is itself a message, so watching is switched off while it is sent; otherwise each
// notice would cause another. The flag ends up on whatever it was before, so call this only while
// watching is on.
void KyObject::notifymessagewatch(KyHandlerKind p_kind, KyName *p_message, bool p_handled) {
  Kymessagemessages = false;
  KyVariableValue t_saved;
  // The notice goes out with p_send off, and message then clears the result. Swapping the value
  // out and back keeps what the watched handler returned.
  if (Kyresult != nullptr) t_saved.exchange(Kyresult->getvalue());
  KyStringSlice t_kind = KyStringSliceFromCString(p_kind <= kKyHandlerKindPrivate ? kHandlerKindNames[p_kind] : "");
  messagewithtwostrings(p_handled ? Kyname_messageHandled : Kyname_messageNotHandled, t_kind,
                        KyNameGetSlice(p_message));
  if (Kyresult != nullptr) {
    Kyresult->getvalue().exchange(t_saved);
    KyEvalContext t_context;
    Kyresult->synchronize(t_context, true);
  }
  Kymessagemessages = true;
}

// ---------------------------------------------------------------------------
// What the screen and the script language call

uint32_t KyMessagePathSendText(KyObject *p_target, KyName *p_name, const char *p_parameter) {
  // A null p_parameter sends no parameter, while an empty string sends one empty parameter. With a
  // user interface an error comes back only as the status, since p_send is on.
  std::unique_ptr<KyParameter> t_parameters;
  if (p_parameter != nullptr) {
    KyStringSlice t_text = KyStringSliceFromCString(p_parameter);
    bool t_ok;
    t_parameters = MakeParameters(&t_text, 1, t_ok);
    if (!t_ok) return kKyExecStatusError;
  }
  return p_target->message(p_name, t_parameters.get(), true, true, false);
}

bool KyMessagePathNewTextParameters(const char *p_first, const char *p_second, KyParameter *&r_parameters) {
  // Cleared first, so r_parameters is null on every failure and the owning pointers free what was
  // built. A null p_first gives an empty list and true, and p_second is then not looked at.
  r_parameters = nullptr;
  if (p_first == nullptr) return true;
  // The texts are copied: the caller's strings need not outlive the list.
  std::unique_ptr<KyParameter> t_first = KyMakeOwned<KyParameter>();
  if (t_first == nullptr) return false;
  KyEvalContext t_value;
  if (!t_value.copycstring(p_first) || !t_first->setvalue(t_value)) return false;
  if (p_second != nullptr) {
    std::unique_ptr<KyParameter> t_second = KyMakeOwned<KyParameter>();
    KyEvalContext t_value2;
    if (t_second == nullptr || !t_value2.copycstring(p_second) || !t_second->setvalue(t_value2)) return false;
    t_first->setnext(std::move(t_second));
  }
  // The caller holds the list until it frees it with KyParameterFreeList.
  r_parameters = t_first.release();
  return true;
}

namespace {

// The object whose script runs: the behavior's inside a behavior.
KyObject *RunningObject(KyEvalContext &x_context) {
  // Inside a behavior the context's object is the one that uses the behavior, while the handler
  // list belongs to the behavior. Private handlers have to be looked up in the latter. The answer
  // can be null when the script has no object.
  KyHandlerList *t_list = x_context.gethandlerlist();
  if (x_context.getparentscriptuse() != nullptr && t_list != nullptr && t_list->getobject() != nullptr)
    return t_list->getobject();
  return x_context.getobject();
}

// Runs a private handler found in the running script.
KyExecStatus RunPrivate(KyHandler *p_handler, KyParameter *p_parameters, KyEvalContext &x_context) {
  // The handler runs alone when there is no object, with the behavior use in force when the call
  // came from a behavior, and otherwise as one of the object's own handlers.
  KyObject *t_object = x_context.getobject();
  if (t_object == nullptr) return KyHandlerRun(*p_handler, p_parameters);
  if (x_context.getparentscriptuse() != nullptr)
    return t_object->runbehaviorhandler(p_handler, p_parameters, x_context.getparentscriptuse());
  return t_object->runhandler(p_handler, p_parameters);
}

// A call that leaves the script: front scripts, then the running object's
// path.
KyExecStatus SendAlongPath(KyEvalContext &x_context, KyHandlerKind p_kind, KyName *p_name,
                           KyParameter *p_parameters) {
  // The context's object is used here, not RunningObject, so a call made in a behavior starts at
  // the object using it. Target and default stack are left as they are: the call is part of the
  // send already running.
  KyObject *t_object = x_context.getobject();
  if (t_object == nullptr) return KyHandlerSend(x_context, p_kind, p_name, p_parameters);
  KyExecStatus t_status = KySendToFrontScripts(p_kind, p_name, p_parameters);
  if (!GoesOn(t_status)) return t_status;
  KyScopedRestore<bool> t_pending(Kydynamicpathpending, Kydynamicpathcard != nullptr);
  return Combine(t_status, t_object->handle(p_kind, p_name, p_parameters, t_object));
}

// The search is done once per call in the script and its outcome is kept in the call. Finding none
// is remembered as well: resolved with a null handler means the call goes along the path each
// time.
template <typename Call>
KyHandler *ResolvePrivate(Call &x_call, KyEvalContext &x_context, KyHandlerKind p_kind) {
  if (!x_call.isresolved()) {
    KyObject *t_object = RunningObject(x_context);
    KyHandler *t_handler = nullptr;
    if (t_object != nullptr) {
      t_handler = t_object->findhandler(p_kind, x_call.getname());
    } else if (x_context.gethandlerlist() != nullptr) {
      x_context.gethandlerlist()->findhandler(p_kind, x_call.getname(), t_handler);
    }
    // A handler that is not private is not kept, because such a call has to go by way of the front
    // scripts, which may take it first.
    if (t_handler != nullptr && t_handler->isprivate()) x_call.setprivatehandler(t_handler);
    x_call.setresolved(true);
  }
  return x_call.getprivatehandler();
}

}  // namespace

uint32_t KyMessagePathCalls::callcommand(KyCommandCall &p_call, KyEvalContext &x_context) {
  KyHandler *t_private = ResolvePrivate(p_call, x_context, kKyHandlerKindMessage);
  if (t_private != nullptr) return RunPrivate(t_private, p_call.getparameters(), x_context);
  return SendAlongPath(x_context, kKyHandlerKindMessage, p_call.getname(), p_call.getparameters());
}

uint32_t KyMessagePathCalls::callfunction(KyFunctionCall &p_call, KyEvalContext &x_context) {
  KyHandler *t_private = ResolvePrivate(p_call, x_context, kKyHandlerKindFunction);
  if (t_private == nullptr)
    return SendAlongPath(x_context, kKyHandlerKindFunction, p_call.getname(), p_call.getparameters());
  // A private function has no path behind it to pass to, so a pass counts as an error. Leaving the
  // handler early is an ordinary end of the function and answers normal.
  KyExecStatus t_status = RunPrivate(t_private, p_call.getparameters(), x_context);
  if (t_status == kKyExecStatusError || t_status == kKyExecStatusPass) {
    // An object already recorded nearer to the failure is kept.
    if (Kyerrorobject == nullptr) Kyerrorobject = x_context.getobject();
    return kKyExecStatusError;
  }
  if (t_status == kKyExecStatusExitHandler) return kKyExecStatusNormal;
  return t_status;
}

