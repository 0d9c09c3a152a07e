// KyX11StackTest: a fixture for tests of stacks in real windows under an
// Xvfb of the suite's own: the X11 screen and stack windows, a dispatcher
// with one stack of one card (not yet open), the card template, and pumps
// and XTest pointer moves that run the events through the screen.
#ifndef KY_TESTS_SUPPORT_X11_STACK_FIXTURE_H
#define KY_TESTS_SUPPORT_X11_STACK_FIXTURE_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>

#include "builtins/builtins.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "objects/stack_window_platform.h"
#include "objects/templates.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/windows_screen.h"
#include "support/hook_override.h"
#include "support/script_harness.h"
#include "support/xvfb_display.h"

class KyX11StackTest : public testing::Test {
 protected:
  static KyXvfbDisplay &server() {
    static KyXvfbDisplay s_server;
    return s_server;
  }
  static void SetUpTestSuite() { ASSERT_TRUE(server().start()) << server().error(); }
  static void TearDownTestSuite() { server().stop(); }

  void SetUp() override {
    KyBuiltinsRegister();
    m_saved_screen = Kyscreen;
    m_screen = new KyWindowsScreen();
    ASSERT_TRUE(m_screen->open());
    Kyscreen = m_screen;
    m_display = m_screen->getxdisplay();
    m_overrides.set(Kystackwindowplatform, static_cast<KyStackWindowPlatform *>(KyX11StackWindowsGet()));
    Kydispatcher = new KyDispatcher();
    KyStackListsInitialize();
    Kyrecentcards = new KyCardList();
    Kytemplatecard = new KyCard();
    m_stack = newstack("Main", KyRectangle{100, 100, 300, 200});
    m_card = static_cast<KyCard *>(m_stack->getcurrentcard());
    Kydefaultstack = m_stack;
  }

  void TearDown() override {
    delete Kydispatcher;
    Kydispatcher = nullptr;
    delete Kytemplatecard;
    Kytemplatecard = nullptr;
    KyStackListsFinalize();
    delete Kyrecentcards;
    Kyrecentcards = nullptr;
    Kydefaultstack = Kyhomestack = nullptr;
    Kymousestack = nullptr;
    Kyscreen = m_saved_screen;
    delete m_screen;
    KyRedrawForceUnlockScreen();
  }

  // A main stack of one card at the rectangle, not yet open.
  KyStack *newstack(const char *p_name, const KyRectangle &p_rect) {
    KyStack *t_stack = new KyStack();
    t_stack->setname(p_name);
    t_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(t_stack);
    KyCard *t_card = new KyCard();
    t_card->setidfield(t_stack->newid());
    t_stack->appendcard(t_card);
    t_stack->setrect(p_rect);
    t_stack->setstate(true, kKyStackStatePositioned);
    return t_stack;
  }
  // Puts the control on the stack's current card.
  template <typename T>
  T *place(KyStack *p_stack, T *p_control, const char *p_name, const KyRectangle &p_rect) {
    p_control->setname(p_name);
    p_control->setidfield(p_stack->newid());
    p_control->setrect(p_rect);
    p_stack->appendcontrol(p_control);
    static_cast<KyCard *>(p_stack->getcurrentcard())->newcontrol(p_control);
    return p_control;
  }

  // Waits, then goes on until every event the server sent so far was
  // handled (a wait may handle one event a pass and end early on a loaded
  // machine).
  void pump(double p_seconds) {
    XSync(m_display, False);
    auto t_start = std::chrono::steady_clock::now();
    do
      m_screen->wait(p_seconds, true, false);
    while (XPending(m_display) != 0 && std::chrono::steady_clock::now() - t_start < std::chrono::seconds(10));
    KyRedrawUpdateScreen();
  }
  // The pointer to a point of the screen, and its events handled.
  void moveto(int p_x, int p_y);
  void press(bool p_down);
  Window windowof(KyStack *p_stack) {
    KyWindow t_window = p_stack->getwindowrecord();
    return t_window != nullptr ? static_cast<Window>(t_window->handle) : 0;
  }
  bool mapped(Window p_window) {
    XWindowAttributes t_attributes;
    return p_window != 0 && XGetWindowAttributes(m_display, p_window, &t_attributes) &&
           t_attributes.map_state == IsViewable;
  }
  // Pumps up to two seconds until the stack's window shows (or goes).
  bool waitformapped(KyStack *p_stack, bool p_mapped) {
    for (int i = 0; i < 40 && mapped(windowof(p_stack)) != p_mapped; i++) pump(0.05);
    return mapped(windowof(p_stack)) == p_mapped;
  }

  KyScriptHarness m_harness;
  KyHookOverrides m_overrides;
  KyScreen *m_saved_screen = nullptr;
  KyWindowsScreen *m_screen = nullptr;
  Display *m_display = nullptr;
  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
};

#endif
