// The stack's window operations: the platform side does the work
// (stack_window_platform.h); without a user interface there is none and the
// stack stays windowless.
#include "objects/stack.h"

KyStackWindowPlatform *Kystackwindowplatform = nullptr;

KyStackWindowPlatform::~KyStackWindowPlatform() = default;

bool KyStack::createwindow() { return Kystackwindowplatform != nullptr && Kystackwindowplatform->createwindow(*this); }

bool KyStack::showwindow(bool p_activate) {
  return Kystackwindowplatform != nullptr && Kystackwindowplatform->showwindow(*this, p_activate);
}

KyRectangle KyStack::getwindowrect() {
  if (Kystackwindowplatform == nullptr) return getrect();
  return Kystackwindowplatform->getwindowrect(*this);
}

KyRectangle KyStack::setwindowrect(const KyRectangle &p_content) {
  if (Kystackwindowplatform == nullptr) return getrect();
  return Kystackwindowplatform->setwindowrect(*this, p_content);
}

void KyStack::setwindowexstyle() {
  if (Kystackwindowplatform != nullptr) Kystackwindowplatform->setwindowexstyle(*this);
}

void KyStack::enablewindow(bool p_enable) {
  if (Kystackwindowplatform != nullptr) Kystackwindowplatform->enablewindow(*this, p_enable);
}

void KyStack::setwindowowner() {
  if (Kystackwindowplatform != nullptr) Kystackwindowplatform->setwindowowner(*this);
}

void KyStack::setwindowopacity(uint8_t p_alpha) {
  if (Kystackwindowplatform != nullptr) Kystackwindowplatform->setwindowopacity(*this, p_alpha);
}

void KyStack::registerdroptarget() {
  if (Kystackwindowplatform != nullptr) Kystackwindowplatform->registerdroptarget(*this);
}

void KyStack::destroywindowparts() {
  if (Kystackwindowplatform != nullptr) Kystackwindowplatform->destroywindowparts(*this);
}

void KyStack::freewindowshape() {
  if (Kystackwindowplatform != nullptr) Kystackwindowplatform->freewindowshape(*this);
}

void KyStack::updatewindowregion(const KyGfxRegion *p_region) {
  if (Kystackwindowplatform != nullptr) Kystackwindowplatform->updatewindowregion(*this, p_region);
}

void KyStack::updatewindowwith(const KyGfxRegion *p_region, KyStackRenderCallback p_callback, void *p_data) {
  if (Kystackwindowplatform != nullptr) Kystackwindowplatform->updatewindowwith(*this, p_region, p_callback, p_data);
}
