// A stand-in for an operation of the stack window whose own file comes
// later (see the marked block of stack.h): a window, when there is one, is
// made again through the platform's window operations.
//
// Main thread, script fiber only.
#include "core/redraw.h"
#include "core/screen.h"
#include "objects/stack.h"

void KyStack::reopenwindow() {
  if (m_window == nullptr) return;
  destroywindowparts();
  if (Kyscreen != nullptr) Kyscreen->destroywindow(m_window);
  m_window = nullptr;
  KyRedrawLockScreen();
  createwindow();
  KyRedrawUnlockScreen();
  setstate(true, kKyStackStateTitleStale);
  KyRedrawScheduleUpdate();
  if (isopen() && getflag(kKyObjectFlagVisible)) showwindow(false);
}
