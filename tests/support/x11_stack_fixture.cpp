#include "support/x11_stack_fixture.h"

#include <X11/extensions/XTest.h>

void KyX11StackTest::moveto(int p_x, int p_y) {
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), p_x, p_y, 0);
  XFlush(m_display);
  pump(0.05);
}

void KyX11StackTest::press(bool p_down) {
  XTestFakeButtonEvent(m_display, 1, p_down ? True : False, 0);
  XFlush(m_display);
  pump(0.05);
}
