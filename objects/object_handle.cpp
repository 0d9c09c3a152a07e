// The object's part of the message path, in its first form: a message goes
// to the object's own handler (its script parsed on first use) and passes to
// the parent. Front scripts, behaviors, default-stack switching, idle timers
// and error reports come with the full message path, which replaces this
// file.

#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "objects/object.h"
#include "script/expression.h"
#include "script/handler_list.h"

KyExecStatus KyObject::handle(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters,
                              KyObject *p_pass_from) {
  KyExecStatus t_status = handleself(p_kind, p_message, p_parameters);
  if (p_pass_from != nullptr && m_parent != nullptr &&
      (t_status == kKyExecStatusPass || t_status == kKyExecStatusNotHandled)) {
    KyExecStatus t_parent = m_parent->handle(p_kind, p_message, p_parameters, this);
    t_status = t_status == kKyExecStatusPass && t_parent == kKyExecStatusNotHandled ? kKyExecStatusPass : t_parent;
  }
  if (t_status == kKyExecStatusError && Kyerrorobject == nullptr) Kyerrorobject = this;
  return t_status;
}

KyExecStatus KyObject::handleself(KyHandlerKind p_kind, KyName *p_message, KyParameter *p_parameters) {
  KyHandler *t_handler = findhandler(p_kind, p_message);
  if (t_handler == nullptr || t_handler->isprivate()) return kKyExecStatusNotHandled;
  return runhandler(t_handler, p_parameters);
}

KyExecStatus KyObject::runhandler(KyHandler *p_handler, KyParameter *p_parameters) {
  // The depth saturates: past 255 handler lists stay for good anyway.
  bool t_counted = m_handler_depth != UINT8_MAX;
  if (t_counted) m_handler_depth++;
  if (m_handler_depth == UINT8_MAX) Kyfreescripts = false;
  KyExecStatus t_status = KyHandlerRun(*p_handler, p_parameters);
  if (t_counted) m_handler_depth--;
  return t_status;
}

KyHandler *KyObject::findhandler(KyHandlerKind p_kind, KyName *p_name) {
  if (m_handlers == nullptr) {
    if ((m_script_bits & kKyScriptBitParseFailed) != 0) return nullptr;
    if (m_script == nullptr || m_parent == nullptr) {
      m_script_bits = 0;
      return nullptr;
    }
    m_script_bits = 0;
    m_handlers = new KyHandlerList();
    if (!m_handlers->parse(this, m_script)) {
      delete m_handlers;
      m_handlers = nullptr;
      m_script_bits = kKyScriptBitParseFailed;
      return nullptr;
    }
  }
  KyHandler *t_handler = nullptr;
  if (m_handlers->findhandler(p_kind, p_name, t_handler) != kKyExecStatusNormal) return nullptr;
  return t_handler;
}

KyExecStatus KyObject::message(KyName *p_message, KyParameter *p_parameters, bool, bool p_send,
                               bool p_even_if_disabled) {
  if (Kylockmessages || Kyexittop || (m_state & kKyObjectStateInternal) != 0 || m_parent == nullptr)
    return kKyExecStatusNotHandled;
  if (!p_send && !p_even_if_disabled && (m_flags & kKyObjectFlagDisabled) != 0) return kKyExecStatusNotHandled;
  return handle(kKyHandlerKindMessage, p_message, p_parameters, this);
}

KyExecStatus KyObject::messagewithtwonumbers(KyName *p_message, int32_t p_first, int32_t p_second) {
  KyParameter *t_first = new KyParameter();
  KyParameter *t_second = new KyParameter();
  t_first->setnext(t_second);
  KyEvalContext t_value;
  t_value.setnumber(p_first);
  bool t_ok = t_first->setvalue(t_value);
  t_value.setnumber(p_second);
  t_ok = t_ok && t_second->setvalue(t_value);
  KyExecStatus t_status = t_ok ? message(p_message, t_first, true, false, false) : kKyExecStatusError;
  KyParameterFreeList(t_first);
  return t_status;
}

// Timed messages reach the object's handlers; one that nothing handled is
// dropped, since running it as a command needs the full message path.
void KyObject::timer(KyName *p_message, KyParameter *p_parameters) {
  message(p_message, p_parameters, true, true, false);
}
