/*
 * Adds a ready stack with one card, simulated pointer input and window checks to the engine
 * fixture. Input goes out through XTest and comes back through the server, so each helper pumps
 * before it returns and a test sees the engine's reaction at once.
 */
#include "support/x11_stack_fixture.h"

#include <X11/extensions/XTest.h>

#include <chrono>

#include "core/redraw.h"
#include "objects/dispatcher.h"
#include "objects/templates.h"
#include "platform/windows/windows_screen.h"

void KyX11StackTest::SetUp() {
  KyX11EngineTest::SetUp();
  if (HasFatalFailure()) return;
  // Made before the stack, and deleted only after the base TearDown has freed the stacks.
  Kytemplatecard = new KyCard();
  m_stack = newstack("Main", KyRectangle{100, 100, 300, 200});
  m_card = static_cast<KyCard *>(m_stack->getcurrentcard());
  Kydefaultstack = m_stack;
}

void KyX11StackTest::TearDown() {
  // The stacks go with the dispatcher, before the template their cards
  // were made like.
  KyX11EngineTest::TearDown();
  delete Kytemplatecard;
  Kytemplatecard = nullptr;
}

void KyX11StackTest::pump(double p_seconds) {
  XSync(m_display, False);
  auto t_start = std::chrono::steady_clock::now();
  // Pumps at least once, then goes on while input is pending, but starts no new round after ten
  // seconds. The redraw follows once, after the input.
  do
    KyX11EngineTest::pump(p_seconds);
  while ((XPending(m_display) != 0 || m_screen->getpendinginput() != nullptr) &&
         std::chrono::steady_clock::now() - t_start < std::chrono::seconds(10));
  KyRedrawUpdateScreen();
}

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

void KyX11StackTest::movetocard(int p_x, int p_y) {
  // Card coordinates become root coordinates: with the window at 100,100, card point 20,30 is
  // 120,130.
  const KyRectangle t_window = m_stack->viewgetwindowrect();
  moveto(t_window.x + p_x, t_window.y + p_y);
}

Window KyX11StackTest::windowof(KyStack *p_stack) {
  // A stack without a window record gives 0, which mapped takes as not visible.
  KyWindow t_window = p_stack->getwindowrecord();
  return t_window != nullptr ? static_cast<Window>(t_window->handle) : 0;
}

bool KyX11StackTest::mapped(Window p_window) {
  XWindowAttributes t_attributes;
  return p_window != 0 && XGetWindowAttributes(m_display, p_window, &t_attributes) &&
         t_attributes.map_state == IsViewable;
}

bool KyX11StackTest::waitformapped(KyStack *p_stack, bool p_mapped) {
  // Tries up to 40 pumps of 0.05 seconds, then checks once more for the result.
  for (int i = 0; i < 40 && mapped(windowof(p_stack)) != p_mapped; i++) pump(0.05);
  return mapped(windowof(p_stack)) == p_mapped;
}
