/*
 * Keeps a control's id, finds the control through the card's stack when it is first needed, and
 * remembers the answer until the id or control is set again or clearref is called.
 */
#include "objects/object_pointer.h"

#include "core/typed_io.h"
#include "objects/object.h"
#include "objects/stack.h"

KyObjectPointer::KyObjectPointer() : m_id(0), m_control(nullptr), m_card(nullptr), m_resolved(false) {}

void KyObjectPointer::setid(uint32_t p_id) {
  m_id = p_id;
  m_control = nullptr;
  m_resolved = false;
}

void KyObjectPointer::setref(KyObject *p_control) {
  m_control = p_control;
  // Null leaves id 0 and nothing resolved, so the next getobjectref looks again.
  m_id = p_control != nullptr ? p_control->getid() : 0;
  m_resolved = p_control != nullptr;
}

KyObject *KyObjectPointer::getobjectref() {
  if (m_resolved) return m_control;
  // Set before the lookup, so that a miss is remembered too, even one caused by a card without a
  // stack.
  m_resolved = true;
  m_control = nullptr;
  KyStack *t_stack = m_card != nullptr ? m_card->getstack() : nullptr;
  if (t_stack != nullptr) m_control = t_stack->findcontrolbyid(kKyObjectTypeControl, m_id, false);
  return m_control;
}

bool KyObjectPointer::visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) {
  KyObject *t_control = getobjectref();
  return t_control == nullptr || t_control->visit(p_style, p_part, p_visitor);
}

int KyObjectPointer::save(KyStream *p_stream) {
  int t_status = KyStreamWriteUInt8(kKyObjectPointerTag, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  return KyStreamWriteUInt32(m_id, p_stream);
}

int KyObjectPointer::load(KyStream *p_stream) {
  uint32_t t_id;
  int t_status = KyStreamReadUInt32(t_id, p_stream);
  if (t_status == kKyStreamDone) setid(t_id);
  return t_status;
}
