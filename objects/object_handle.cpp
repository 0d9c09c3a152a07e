// The object's part of the message path: parsing its script on first use,
// the behaviors' before handlers, its own handler, the behavior chain, the
// after handlers, then the parent; and running one handler of the object or
// of one of its behaviors.
//
// Rules kept here:
// - a failed parse is remembered in script bit 0x8, so the script is
//   skipped (and not reported again) until it is set anew;
// - handler depth guards the handler list against being freed while a
//   handler of it runs; reaching 255 stops handler lists being freed on
//   close for good;
// - before and after handlers run only for messages, and only an error or
//   an exit to top from them replaces the status.

#include <cstdio>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/names.h"
#include "core/pending.h"
#include "core/screen.h"
#include "core/variable.h"
#include "objects/error_report.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/parent_script.h"
#include "objects/stack.h"
#include "core/memory.h"
#include "core/string_slice.h"
#include "script/debugger.h"
#include "script/handler_list.h"

namespace {

bool GoesOn(KyExecStatus p_status) {
  return p_status == kKyExecStatusPass || p_status == kKyExecStatusNotHandled;
}

// A behavior chain that loops back is cut at a depth no real chain has.
enum : uint32_t { kMaxBehaviorDepth = 1024 };

// Answers whether the depth went up. It saturates at 255: from there on
// lists are kept for good anyway, so deeper runs are not counted.
bool EnterHandler(KyObject *p_object) {
  uint8_t t_depth = p_object->gethandlerdepth();
  if (t_depth == UINT8_MAX) return false;
  p_object->sethandlerdepth(++t_depth);
  if (t_depth == UINT8_MAX) Kyfreescripts = false;
  return true;
}

void LeaveHandler(KyObject *p_object, bool p_counted) {
  if (p_counted) p_object->sethandlerdepth(p_object->gethandlerdepth() - 1);
}

// Adds an error carrying the object's long id as its token.
void AddErrorWithLongId(KyErrorList *p_list, uint16_t p_code, KyObject *p_object) {
  if (p_list == nullptr) return;
  KyEvalContext t_id;
  if (p_object != nullptr && KyObjectGetNameProp(p_object, kKyPropertyLongId, t_id))
    p_list->add(p_code, 0, 0, t_id.getstring());
  else
    p_list->addsimple(p_code, 0, 0);
}

// The behavior object a use is bound to, or null.
KyObject *BehaviorObject(KyParentScriptUse *p_use) { return KyParentScriptUseObject(p_use); }

// The next level of the referring object's chain: its own use there, with
// its own copies of that level's script locals.
KyParentScriptUse *NextBehaviorUse(KyParentScriptUse *p_use) { return p_use->getchild(); }

// The handler of that kind and name that the path may run, or null.
KyHandler *PathHandler(KyHandlerList *p_list, KyHandlerKind p_kind, KyName *p_name) {
  KyHandler *t_handler = nullptr;
  if (p_list == nullptr || p_list->findhandler(p_kind, p_name, t_handler) != kKyExecStatusNormal) return nullptr;
  return t_handler->isprivate() ? nullptr : t_handler;
}

struct ScriptBitName {
  KyName *const *name;
  uint8_t bit;
};

const ScriptBitName kScriptBitNames[] = {
    {&Kyname_idle, kKyScriptBitIdle},
    {&Kyname_mouseWithin, kKyScriptBitMouseWithin},
    {&Kyname_mouseStillDown, kKyScriptBitMouseStillDown},
    {&Kyname_preOpenControl, kKyScriptBitPreOpenControl},
    {&Kyname_openControl, kKyScriptBitOpenControl},
    {&Kyname_closeControl, kKyScriptBitCloseControl},
    {&Kyname_resizeControl, kKyScriptBitResizeControl},
};

// Parses the object's script now (it has one and a parent). Failure keeps
// bit 0x8 and, with p_report, sends "scriptParsingError".
bool ParseObjectScript(KyObject *p_object, bool p_report) {
  if (Kyscreen != nullptr && Kyname_idle != nullptr) Kyscreen->cancelmessages(p_object, Kyname_idle);
  p_object->setscriptbits(0);
  KyHandlerList *t_list = p_object->gethandlers();
  if (t_list == nullptr) {
    std::unique_ptr<KyHandlerList> t_new = KyMakeOwned<KyHandlerList>();
    if (t_new == nullptr) {
      // As any other failed parse: out of memory deeper in is one too.
      p_object->setscriptbits(kKyScriptBitParseFailed);
      return false;
    }
    t_list = t_new.get();
    p_object->sethandlers(std::move(t_new));
  }
  KyStack *t_stack = p_object->getstack();
  if (t_stack != nullptr) t_stack->beginscriptaccess();
  bool t_ok = t_list->parse(p_object, p_object->getscripttext());
  if (t_stack != nullptr) t_stack->endscriptaccess();

  if (t_ok) {
    uint8_t t_bits = 0;
    for (const ScriptBitName &t_entry : kScriptBitNames)
      if (*t_entry.name != nullptr && KyScriptHandlesMessage(t_list, *t_entry.name)) t_bits |= t_entry.bit;
    p_object->setscriptbits(t_bits);
    if ((t_bits & kKyScriptBitIdle) != 0 && p_object->isopen() && Kyscreen != nullptr)
      Kyscreen->addtimer(p_object, Kyname_idle, Kyidlerate);
    return true;
  }

  p_object->setscriptbits(kKyScriptBitParseFailed);
  // A running handler of the old list still holds it; it is dropped when
  // the script changes or the object goes.
  if (p_object->gethandlerdepth() == 0) p_object->sethandlers(nullptr);
  if (p_report && p_object->getparent() != nullptr && Kyparseerrors != nullptr) {
    AddErrorWithLongId(Kyparseerrors, 1, p_object);
    // The list is cleared before the message runs, so the handler may parse
    // scripts of its own; the text goes in a copy.
    KyStringSlice t_text = Kyparseerrors->gettext();
    char *t_copy = KyCStringDuplicateChars(t_text.chars, t_text.length);
    uint32_t t_length = t_text.length;
    Kyparseerrors->clear();
    if (t_copy != nullptr && Kyname_scriptParsingError != nullptr) {
      KyStringSlice t_errors = KyStringSliceMake(t_copy, t_length);
      KyExecStatus t_status = p_object->messagewithstring(Kyname_scriptParsingError, t_errors);
      // Without a user interface a failure no script took must not pass in
      // silence.
      if (Kynoui && !Kyerrorsignored && (t_status == kKyExecStatusNotHandled || t_status == kKyExecStatusPass))
        KyErrorReportParse(p_object, t_errors);
    }
    KyMemoryFree(t_copy);
  }
  return false;
}

// The first-use steps shared by every entry: answers whether the object's
// handler list can be consulted now.
bool EnsureParsed(KyObject *p_object, bool p_report) {
  if ((p_object->getscriptbits() & kKyScriptBitParseFailed) != 0) return false;
  if (p_object->getscript() == nullptr || p_object->getparent() == nullptr) {
    p_object->setscriptbits(0);
    return false;
  }
  if (p_object->gethandlers() != nullptr) return true;
  return ParseObjectScript(p_object, p_report);
}

}  // namespace

KyExecStatus KyObject::handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                              KyObject *p_pass_from) {
  KyExecStatus t_status = handleself(p_kind, p_message, p_parameters);
  if (p_pass_from != nullptr && m_parent != nullptr && GoesOn(t_status)) {
    KyExecStatus t_parent = m_parent->handle(p_kind, p_message, p_parameters, this);
    t_status = t_status == kKyExecStatusPass && t_parent == kKyExecStatusNotHandled ? kKyExecStatusPass : t_parent;
  }
  if (t_status == kKyExecStatusError && Kyerrorobject == nullptr) Kyerrorobject = this;
  return t_status;
}

KyExecStatus KyObject::handleself(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters) {
  KyHandlerList *t_list = EnsureParsed(this, true) ? m_handlers.get() : nullptr;
  bool t_behaviors = m_parent_script_use != nullptr;
  if (p_kind == kKyHandlerKindMessage && t_behaviors) {
    KyExecStatus t_before = handlebehaviors(kKyHandlerKindBefore, p_message, p_parameters);
    if (t_before == kKyExecStatusError || t_before == kKyExecStatusExitToTop) return t_before;
  }
  KyExecStatus t_status = kKyExecStatusNotHandled;
  KyHandler *t_handler = PathHandler(t_list, p_kind, p_message);
  if (t_handler != nullptr) t_status = runhandler(t_handler, p_parameters);
  if (t_behaviors && GoesOn(t_status)) {
    t_status = handlebehaviors(p_kind, p_message, p_parameters);
    if (t_status == kKyExecStatusError) return t_status;
  }
  if (p_kind == kKyHandlerKindMessage && t_behaviors) {
    KyExecStatus t_after = handlebehaviors(kKyHandlerKindAfter, p_message, p_parameters);
    if (t_after == kKyExecStatusError || t_after == kKyExecStatusExitToTop) return t_after;
  }
  return t_status;
}

KyExecStatus KyObject::handlebehaviors(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters) {
  KyExecStatus t_status = kKyExecStatusNotHandled;
  KyParentScriptUse *t_use = m_parent_script_use;
  for (uint32_t t_depth = 0; t_use != nullptr && t_depth < kMaxBehaviorDepth; t_depth++) {
    KyObject *t_behavior = BehaviorObject(t_use);
    if (t_behavior == nullptr) break;
    if (EnsureParsed(t_behavior, true)) {
      KyHandler *t_handler = PathHandler(t_behavior->gethandlers(), p_kind, p_message);
      if (t_handler != nullptr) {
        t_status = runbehaviorhandler(t_handler, p_parameters, t_use);
        if (!GoesOn(t_status)) break;
      }
    }
    t_use = NextBehaviorUse(t_use);
  }
  return t_status;
}

KyExecStatus KyObject::runhandler(KyHandler *p_handler, KyParameter *p_parameters) {
  if (Kyrecursioncheck && KyStackDepthExceeded()) {
    KyExecErrorAdd(kKyErrorRecursion, 0, 0);
    Kyerrorobject = this;
    return kKyExecStatusError;
  }
  if (Kymessagemessages) notifymessagewatch(p_handler->getkind(), p_handler->getname(), true);
  bool t_counted = EnterHandler(this);
  KyEvalContext t_context(this, p_handler->gethandlerlist() != nullptr ? p_handler->gethandlerlist() : m_handlers.get(),
                          p_handler);
  bool t_was_tracing;
  KyDebugHandlerBegin(this, t_was_tracing);
  KyExecStatus t_status = p_handler->exec(t_context, p_parameters);
  KyDebugHandlerEnd(t_context, t_was_tracing);
  if (t_status == kKyExecStatusError) {
    KyErrorReportNoteScript(this);
    AddErrorWithLongId(Kyexecerrors, kKyErrorHandlerFailed, this);
  }
  LeaveHandler(this, t_counted);
  return t_status;
}

KyExecStatus KyObject::runbehaviorhandler(KyHandler *p_handler, KyParameter *p_parameters, KyParentScriptUse *p_use) {
  KyObject *t_behavior = BehaviorObject(p_use);
  if (Kyrecursioncheck && KyStackDepthExceeded()) {
    KyExecErrorAdd(kKyErrorRecursion, 0, 0);
    Kyerrorobject = this;
    return kKyExecStatusError;
  }
  if (Kymessagemessages) notifymessagewatch(p_handler->getkind(), p_handler->getname(), true);
  bool t_counted = EnterHandler(this);
  bool t_behavior_counted = t_behavior != nullptr && EnterHandler(t_behavior);
  KyEvalContext t_context(this, p_handler->gethandlerlist(), p_handler);
  t_context.setparentscriptuse(p_use);
  bool t_was_tracing;
  KyDebugHandlerBegin(this, t_was_tracing);
  KyExecStatus t_status = p_handler->exec(t_context, p_parameters);
  KyDebugHandlerEnd(t_context, t_was_tracing);
  if (t_status == kKyExecStatusError) {
    KyErrorReportNoteScript(t_behavior != nullptr ? t_behavior : this);
    AddErrorWithLongId(Kyexecerrors, kKyErrorHandlerFailed, t_behavior != nullptr ? t_behavior : this);
  }
  if (t_behavior != nullptr) LeaveHandler(t_behavior, t_behavior_counted);
  LeaveHandler(this, t_counted);
  return t_status;
}

KyHandler *KyObject::findhandler(KyHandlerKind p_kind, KyName *p_name) {
  if (!EnsureParsed(this, false)) return nullptr;
  KyHandler *t_handler = nullptr;
  if (m_handlers->findhandler(p_kind, p_name, t_handler) != kKyExecStatusNormal) return nullptr;
  return t_handler;
}

bool KyObject::parsescript(bool p_report, bool p_force) {
  if (!p_force && (m_script_bits & kKyScriptBitParseFailed) != 0) return false;
  if (m_script == nullptr || m_parent == nullptr) {
    m_script_bits = 0;
    return true;
  }
  if (!p_force && m_handlers != nullptr) return true;
  return ParseObjectScript(this, p_report);
}

bool KyObject::handlesmessage(KyName *p_message) {
  KyObject *t_object = this;
  for (uint32_t t_depth = 0; t_object != nullptr && t_depth < kMaxBehaviorDepth; t_depth++) {
    if (KyScriptHandlesMessage(t_object->gethandlers(), p_message)) return true;
    t_object = BehaviorObject(t_object->getparentscriptuse());
  }
  return false;
}

KyExecStatus KyObject::conditionalmessage(uint8_t p_mask, KyName *p_message) {
  KyObject *t_object = this;
  for (uint32_t t_depth = 0; t_object != nullptr && t_depth < kMaxBehaviorDepth; t_depth++) {
    EnsureParsed(t_object, true);
    if ((t_object->getscriptbits() & p_mask) != 0) return message(p_message, nullptr, true, false, false);
    t_object = BehaviorObject(t_object->getparentscriptuse());
  }
  return kKyExecStatusNormal;
}

bool KyScriptHandlesMessage(KyHandlerList *p_list, KyName *p_message) {
  if (p_list == nullptr || p_message == nullptr) return false;
  return PathHandler(p_list, kKyHandlerKindMessage, p_message) != nullptr ||
         PathHandler(p_list, kKyHandlerKindBefore, p_message) != nullptr ||
         PathHandler(p_list, kKyHandlerKindAfter, p_message) != nullptr;
}
