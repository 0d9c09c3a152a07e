// A stack opened on the X11 screen under Xvfb, clicked and typed at with
// XTest: the events travel the screen's pump, the event sink, the
// dispatcher, the stack and its card to the control under the mouse, and
// arrive as the script messages in their order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/engine_start.h"
#include "core/error_list.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/scoped_restore.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/window_events.h"
#include "platform/windows/windows_screen.h"
#include "script/global_settings.h"
#include "support/script_harness.h"
#include "support/x11_properties.h"
#include "support/x11_screenshot.h"
#include "support/x11_engine_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The least window platform a stack needs on X11: one plain window per
// stack, served by the screen's pump, filled with the stack's colour.
class PlainWindows : public KyStackWindowPlatform {
 public:
  // The records and windows are the screen's to destroy, with the stacks.
  explicit PlainWindows(KyWindowsScreen *p_screen) : m_screen(p_screen) {}
  // Both words come back zero, so a window made here carries no style or decoration request.
  void getwindowstyle(KyStack &, uint32_t &r_style, uint32_t &r_extended) override { r_style = r_extended = 0; }
  // Creates the window unmapped at the stack's own rectangle; showwindow maps it later. The record
  // is attached to the stack last, so when adopting the window or making its record fails, the
  // stack is left without a window from here.
  bool createwindow(KyStack &p_stack) override {
    Display *t_display = m_screen->getxdisplay();
    KyRectangle t_rect = p_stack.getrect();
    // The border width is 0, so the content starts exactly at the window's position: with the
    // stack at 100,100, its local point 50,40 is root point 150,140. The server paints the
    // background pixel itself, which matters because the update methods below draw nothing.
    Window t_window = XCreateSimpleWindow(t_display, DefaultRootWindow(t_display), t_rect.x, t_rect.y, t_rect.width,
                                          t_rect.height, 0, 0, 0xE8E4D8);
    if (!m_screen->adoptwindow(t_window)) return false;
    XStoreName(t_display, t_window, KyNameGetCString(p_stack.getname()));
    KyWindow t_record = nullptr;
    if (!m_screen->createwindowrecord(static_cast<KyNativeWindow>(t_window), t_record)) return false;
    p_stack.setwindow(t_record);
    return true;
  }
  // Mapping is asynchronous, and XSetInputFocus, which the fixture calls after opening, is an
  // error on a window that is not yet viewable. The loop therefore polls the map state, up to 100
  // times with 10 ms between, about one second at most.
  bool showwindow(KyStack &p_stack, bool) override {
    Display *t_display = m_screen->getxdisplay();
    Window t_window = static_cast<Window>(p_stack.getwindow()->handle);
    XMapRaised(t_display, t_window);
    XSync(t_display, False);
    for (int i = 0; i < 100; i++) {
      XWindowAttributes t_attributes;
      XGetWindowAttributes(t_display, t_window, &t_attributes);
      if (t_attributes.map_state == IsViewable) break;
      usleep(10000);
    }
    return true;
  }
  KyRectangle getwindowrect(KyStack &p_stack) override { return p_stack.getrect(); }
  // Before createwindow has run there is no X window, and the call only reports the stack's
  // rectangle. The result is the stack's own rectangle, not the one read back from the server.
  KyRectangle setwindowrect(KyStack &p_stack, const KyRectangle &p_rect) override {
    KyWindow t_window = p_stack.getwindow();
    if (t_window != nullptr)
      XMoveResizeWindow(m_screen->getxdisplay(), static_cast<Window>(t_window->handle), p_rect.x, p_rect.y,
                        p_rect.width, p_rect.height);
    return p_stack.getrect();
  }
  void setwindowexstyle(KyStack &) override {}
  void enablewindow(KyStack &, bool) override {}
  void setwindowowner(KyStack &) override {}
  void setwindowopacity(KyStack &, uint8_t) override {}
  void registerdroptarget(KyStack &) override {}
  void destroywindowparts(KyStack &) override {}
  void freewindowshape(KyStack &) override {}
  void updatewindowregion(KyStack &, const KyGfxRegion *) override {}
  // The callback is not run, so nothing a stack or control would render reaches the window.
  void updatewindowwith(KyStack &, const KyGfxRegion *, KyStackRenderCallback, void *) override {}

 private:
  // Borrowed: the platform does not delete it, so the screen has to outlive the platform's calls.
  KyWindowsScreen *m_screen;
};

// A control that counts as hit over its rectangle and, like a button,
// says "mouseDown" and "mouseUp" itself.
class Target : public KyControl {
 public:
  uint32_t gettype() override { return kKyObjectTypeGraphic; }
  // Draws nothing, so a target cannot be seen in the screenshot; it only takes part in hit testing
  // and focus.
  void draw(KyDrawContext *, const KyRectangle &, bool, bool) override {}
  // The button number travels as the message's parameter, which is why a left click is logged as
  // "mouseDown(1)". Returning true reports the press as handled.
  bool mousedown(uint16_t p_button) override {
    messagewithnumber(Kyname_mouseDown, p_button);
    return true;
  }
  bool mouseup(uint16_t p_button, bool) override {
    messagewithnumber(Kyname_mouseUp, p_button);
    return true;
  }
};

// Builds a handler that appends one entry to gLog. With "button" and "mouseDown" and a parameter
// of 1 the entry is "button:mouseDown(1) "; a message without a parameter gives just
// "first:returnKey ". The trailing space belongs to the entry, so expected logs end in a space
// too.
std::string Logger(const std::string &p_who, const std::string &p_message) {
  return "on " + p_message + " p\nglobal gLog\nput \"" + p_who + ":" + p_message + "\" into t\n" +
         "if p is not empty then put \"(\" & p & \")\" after t\nput t & \" \" after gLog\nend " + p_message + "\n";
}

// A test places its controls and sets their scripts first, then calls open, because opening
// already sends messages such as focusIn. After that moveto, click and tap feed the X server, each
// pumping the screen so that the scripts have run before log is read.
class StackWindowInputTest : public KyX11EngineTest {
 protected:
  // The platform keeps m_screen, so the screen must already exist when the base fixture calls this
  // hook.
  KyStackWindowPlatform *makeplatform() override { return new PlainWindows(m_screen); }

  void SetUp() override {
    KyX11EngineTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check the lines
    // below would go on with an engine that is half set up.
    if (HasFatalFailure()) return;
    m_stack = newstack("Input", KyRectangle{100, 100, 240, 160});
    Kydefaultstack = m_stack;
    m_card = static_cast<KyCard *>(m_stack->getcards());
  }


  // The rectangle is in the stack's coordinates. The order of calls gives the layer order: the key
  // test expects the control placed first to get the focus on opening and the next one to get it
  // on Tab.
  Target *place(const char *p_name, KyRectangle p_rect) {
    Target *t_control = new Target();
    t_control->setname(p_name);
    t_control->setidfield(m_stack->newid());
    t_control->setrect(p_rect);
    // Lets the control take the keyboard focus; the key test depends on it.
    t_control->setflag(true, kKyObjectFlagTraversalOn);
    m_stack->appendcontrol(t_control);
    m_card->newcontrol(t_control);
    return t_control;
  }

  Window window() { return windowof(m_stack); }

  void open() {
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_NE(m_stack->getwindow(), nullptr);
    // The test gives the window the focus itself instead of waiting for a window manager to do it.
    // XSync makes the server act on the request before the pump starts, so the focus event is
    // there to be delivered.
    XSetInputFocus(m_display, window(), RevertToParent, CurrentTime);
    XSync(m_display, False);
    pump(0.1);
  }


  // Takes root coordinates, so callers add the stack's origin of 100,100 to the local point they
  // mean.
  void moveto(int p_x, int p_y) {
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), p_x, p_y, 0);
    XFlush(m_display);
    pump(0.05);
  }

  // Presses and releases button 1 wherever the pointer is now, so moveto comes first.
  void click() {
    XTestFakeButtonEvent(m_display, 1, True, 0);
    XTestFakeButtonEvent(m_display, 1, False, 0);
    XFlush(m_display);
    pump(0.1);
  }

  // XTest fakes keys by keycode, so the keysym is first looked up in the server's keyboard map. No
  // modifier is held: XK_a types a plain "a".
  void tap(KeySym p_keysym) {
    KeyCode t_code = XKeysymToKeycode(m_display, p_keysym);
    XTestFakeKeyEvent(m_display, t_code, True, 0);
    XTestFakeKeyEvent(m_display, t_code, False, 0);
    XFlush(m_display);
    pump(0.1);
  }

  // The log grows over the whole test; a test that wants only what follows sets gLog to empty
  // first.
  std::string log() const { return m_harness.global("gLog"); }

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
};

TEST_F(StackWindowInputTest, ClicksReachTheControlUnderThePointerAndTheCardElsewhere) {
  Target *t_button = place("button", KyRectangle{20, 20, 80, 40});
  t_button->setscript((Logger("button", "mouseDown") + Logger("button", "mouseUp")).c_str());
  // The card handles the same messages as the button, so a click that reached both would leave
  // extra card entries in the log.
  m_card->setscript((Logger("card", "mouseDown") + Logger("card", "mouseUp")).c_str());
  open();
  EXPECT_TRUE(KyX11Screenshot(m_display, DefaultRootWindow(m_display),
                              (testing::TempDir() + "stack_window_input.png").c_str()));

  // Local point 50,40, inside the button, which covers 20 to 99 across and 20 to 59 down.
  moveto(100 + 50, 100 + 40);
  click();
  // Local point 200,130, outside the button but still within the 240 by 160 stack, so the card
  // takes the click.
  moveto(100 + 200, 100 + 130);
  click();
  EXPECT_EQ(log(), "button:mouseDown(1) button:mouseUp(1) card:mouseDown(1) card:mouseUp(1) ");
}

TEST_F(StackWindowInputTest, KeysArriveAsTheirMessagesInOrderAtTheFocusedControl) {
  // The raw message carries the keysym in decimal: 97 is XK_a, 65361 is XK_Left (0xFF51), 65293 is
  // XK_Return (0xFF0D) and 65289 is XK_Tab (0xFF09). The handler passes the message on after
  // logging it, and the cooked message is expected right behind.
  const std::string t_raw =
      "on rawKeyDown k\nglobal gLog\nput the short name of me & \":rawKeyDown(\" & k & \") \" after gLog\n"
      "pass rawKeyDown\nend rawKeyDown\n";
  Target *t_first = place("first", KyRectangle{20, 20, 80, 40});
  t_first->setscript((t_raw + Logger("first", "keyDown") + Logger("first", "arrowKey") +
                      Logger("first", "returnKey") + Logger("first", "focusIn"))
                         .c_str());
  Target *t_second = place("second", KyRectangle{120, 20, 80, 40});
  // Only the second control has a tabKey handler, and it does not pass the message. The first Tab
  // is therefore free to move the focus, while the second is taken and causes no further focusIn.
  t_second->setscript((t_raw + Logger("second", "focusIn") + Logger("second", "tabKey")).c_str());
  open();
  // Local point 200,130 lies below both controls, so the keys that follow must find their target
  // by the focus and not by the pointer.
  moveto(100 + 200, 100 + 130);
  // The window took the focus: the card gave it to its first control.
  EXPECT_EQ(log(), "first:focusIn ");

  m_harness.setglobal("gLog", "");
  tap(XK_a);
  tap(XK_Left);
  tap(XK_Return);
  EXPECT_EQ(log(),
            "first:rawKeyDown(97) first:keyDown(a) first:rawKeyDown(65361) first:arrowKey(left) "
            "first:rawKeyDown(65293) first:returnKey ");

  // Tab that nobody takes moves the focus in layer order; taken, it stays.
  m_harness.setglobal("gLog", "");
  tap(XK_Tab);
  tap(XK_Tab);
  EXPECT_EQ(log(), "first:rawKeyDown(65289) second:focusIn second:rawKeyDown(65289) second:tabKey ");
}

TEST_F(StackWindowInputTest, AModalStackReturnsWhenItsScriptClosesIt) {
  // Opening a modal stack does not return until the stack is closed, so the close has to be
  // scheduled from inside: openCard sends "finish" with a delay, and the modal loop delivers it.
  m_card->setscript("on openCard\n  send \"finish\" to me in 50 milliseconds\nend openCard\n"
                    "on finish\n  global gLog\n  put \"closed\" into gLog\n  close this stack\nend finish\n");
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeModal, nullptr, 0, 0));
  // No pump is needed before reading the log, since the handler ran while openrect was still
  // waiting.
  EXPECT_EQ(log(), "closed");
  EXPECT_EQ(m_stack->getmode(), kKyStackModeClosed);
  EXPECT_FALSE(m_stack->isopen());
}

}  // namespace

namespace {

// The program's own window platform: each mode opens a window of its kind.
class StackWindowModesTest : public StackWindowInputTest {
 protected:
  // The inherited SetUp does not open the stack, so the platform is exchanged before this stack's
  // window is made.
  void SetUp() override {
    StackWindowInputTest::SetUp();
    // Back to the wiring's platform.
    m_use_platform.reset();
  }

  std::vector<unsigned long> Longs(Window p_window, const char *p_property, Atom p_type) {
    return KyX11PropertyLongs(m_display, p_window, p_property, p_type);
  }

  std::string AtomName(unsigned long p_atom) { return KyX11AtomName(m_display, p_atom); }
};

TEST_F(StackWindowModesTest, EachModeOpensAWindowOfItsKind) {
  m_stack->setrect(KyRectangle{50, 50, 300, 200});
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  // The window that the transient modes below must name as their owner.
  Window t_owner = static_cast<Window>(m_stack->getwindow()->handle);
  // Mapped, then drawn by the update pass.
  pump(0.2);
  KyRedrawUpdateScreen();
  XSync(m_display, False);
  EXPECT_TRUE(KyX11Screenshot(m_display, DefaultRootWindow(m_display),
                              (testing::TempDir() + "stack_window_modes.png").c_str()));
  struct Case {
    uint32_t mode;
    const char *type;
    bool transient;
  };
  const Case t_cases[] = {
      {kKyStackModeModeless, "_NET_WM_WINDOW_TYPE_NORMAL", false},
      {kKyStackModePalette, "_NET_WM_WINDOW_TYPE_UTILITY", true},
      {kKyStackModeModal, "_NET_WM_WINDOW_TYPE_DIALOG", true},
      {kKyStackModePopup, "_NET_WM_WINDOW_TYPE_POPUP_MENU", false},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.type);
    KyStack *t_stack = newstack("Opened", KyRectangle{80, 80, 160, 120});
    KyCard *t_card = static_cast<KyCard *>(t_stack->getcards());
    // A modal stack's loop delivers the message that closes it; the others
    // are looked at while open.
    t_card->setscript("on openStack\n  send \"look\" to me in 0 seconds\nend openStack\n"
                      "on look\n  global gLog\n  put \"looked\" into gLog\n  close this stack\nend look\n");
    ASSERT_TRUE(t_stack->openrect(m_stack->getrect(), t_case.mode, nullptr, 0, 0));
    // The window outlives the close (it is only hidden).
    ASSERT_NE(t_stack->getwindowrecord(), nullptr);
    Window t_window = static_cast<Window>(t_stack->getwindowrecord()->handle);
    std::vector<unsigned long> t_types = Longs(t_window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    ASSERT_EQ(t_types.size(), 1u);
    EXPECT_EQ(AtomName(t_types[0]), t_case.type);
    Window t_transient = 0;
    // XGetTransientForHint returns zero when the property is missing, so the status alone tells
    // whether the window is transient.
    EXPECT_EQ(XGetTransientForHint(m_display, t_window, &t_transient) != 0, t_case.transient);
    if (t_case.transient) {
      EXPECT_EQ(t_transient, t_owner);
    }
    // Compares two truths. The modal stack has run its loop, so "look" was delivered; for the
    // others nothing was pumped since opening, so the message is still pending and the log must be
    // empty.
    EXPECT_EQ(log() == "looked", t_case.mode == kKyStackModeModal);
    t_stack->close();
    m_harness.setglobal("gLog", "");
    // Taken off the dispatcher's list before the delete, so that the list does not keep a pointer
    // to a dead stack.
    Kydispatcher->removestack(t_stack);
    delete t_stack;
  }
}

}  // namespace
