// The stack's window operations: the platform side does the work
// (stack_window_platform.h); without a user interface there is none and the
// stack stays windowless.
#include "objects/stack.h"
#include "core/seam.h"


// Defaulted outside the class, so this source file holds the one definition the program may have;
// a second body elsewhere would break the build.
KyStackWindowPlatform::~KyStackWindowPlatform() = default;

// The window brings the stack's plug-ins.
bool KyStack::createwindow() {
  // A refused window ends the call before any plug-in is loaded. The result of loadexternals() is
  // not part of the answer, so true only says that the window was made.
  if (!KySeam<KyStackWindowPlatform>().createwindow(*this)) return false;
  loadexternals();
  return true;
}

bool KyStack::showwindow(bool p_activate) {
  return KySeam<KyStackWindowPlatform>().showwindow(*this, p_activate);
}

KyRectangle KyStack::getwindowrect() {
  return KySeam<KyStackWindowPlatform>().getwindowrect(*this);
}

// The result is the platform's own answer, not p_content handed back from here.
KyRectangle KyStack::setwindowrect(const KyRectangle &p_content) {
  return KySeam<KyStackWindowPlatform>().setwindowrect(*this, p_content);
}

void KyStack::setwindowexstyle() {
  KySeam<KyStackWindowPlatform>().setwindowexstyle(*this);
}

void KyStack::enablewindow(bool p_enable) {
  KySeam<KyStackWindowPlatform>().enablewindow(*this, p_enable);
}

void KyStack::setwindowowner() {
  KySeam<KyStackWindowPlatform>().setwindowowner(*this);
}

// The alpha spans 0 to 255. A wider integer wraps on conversion before the call, so 256 arrives as
// 0.
void KyStack::setwindowopacity(uint8_t p_alpha) {
  KySeam<KyStackWindowPlatform>().setwindowopacity(*this, p_alpha);
}

void KyStack::registerdroptarget() {
  KySeam<KyStackWindowPlatform>().registerdroptarget(*this);
}

void KyStack::destroywindowparts() {
  KySeam<KyStackWindowPlatform>().destroywindowparts(*this);
}

void KyStack::freewindowshape() {
  KySeam<KyStackWindowPlatform>().freewindowshape(*this);
}

// The pointer is forwarded unchecked, so a null region reaches the platform as null.
void KyStack::updatewindowregion(const KyGfxRegion *p_region) {
  KySeam<KyStackWindowPlatform>().updatewindowregion(*this, p_region);
}

// p_data is passed on beside p_callback without being read or copied here.
void KyStack::updatewindowwith(const KyGfxRegion *p_region, KyStackRenderCallback p_callback, void *p_data) {
  KySeam<KyStackWindowPlatform>().updatewindowwith(*this, p_region, p_callback, p_data);
}
