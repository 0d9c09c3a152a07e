// The stack's window operations: the platform side does the work
// (stack_window_platform.h); without a user interface there is none and the
// stack stays windowless.
#include "graphics/gfx_context.h"
#include "graphics/gfx_region.h"
#include "graphics/stack_surface.h"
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

void KyStack::renderview(KyStackSurface &p_surface, const KyGfxRegion *p_region) {
  KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(p_region);
  if (t_bounds.width <= 0 || t_bounds.height <= 0) return;
  KyGfxContext *t_context = nullptr;
  KyGfxIntegerRectangle t_part;
  if (!p_surface.lockgraphics(t_bounds.x, t_bounds.y, t_bounds.width, t_bounds.height, t_context, t_part)) return;
  uint32_t t_pixel = getcolorpixel(kKyColorSlotBack);
  KyGfxContextSetFillRGBAColor(t_context, ((t_pixel >> 16) & 0xFF) / 255.0f, ((t_pixel >> 8) & 0xFF) / 255.0f,
                               (t_pixel & 0xFF) / 255.0f, 1.0f);
  KyGfxContextBeginPath(t_context);
  KyGfxContextAddRectangle(t_context, KyGfxRectangleFromIntegerRectangle(t_part));
  KyGfxContextFill(t_context);
  p_surface.unlockgraphics(t_part, t_context);
}
