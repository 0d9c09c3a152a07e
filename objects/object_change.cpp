// Change notification: an object someone observes records each change and
// raises one global flag, so the observer looks only when something moved.
#include "objects/object.h"

bool Kynotifypending = false;

void KyObject::setobserved(bool p_observed) {
  if (p_observed)
    m_change_bits |= kKyObjectChangeObserved;
  else
    m_change_bits = 0;
}

void KyObject::signalchanged() {
  if (!isobserved()) return;
  m_change_bits |= kKyObjectChangeChanged;
  Kynotifypending = true;
}
