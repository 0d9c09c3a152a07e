// The scripted input and motion commands, and the card flips of show, on a
// stack opened as a real X11 window under Xvfb: what a script's click,
// drag and type deliver is what the handlers of the objects under the
// point and with the focus receive, in order; a move travels its path
// while the screen waits.
#include "builtins/input_simulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "builtins/builtins.h"
#include "core/error_list.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/interface_state.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/windows_screen.h"
#include "support/offscreen_surface.h"
#include "support/script_harness.h"
#include "support/x11_screenshot.h"
#include "support/x11_engine_fixture.h"

namespace {

// A button-sized box in its back colour that, like a button, says
// "mouseDown" and "mouseUp" itself; its messages travel up through its
// group.
class Pad : public KyFilledBox {
 public:
  bool mousedown(uint16_t p_button) override {
    messagewithnumber(Kyname_mouseDown, p_button);
    return true;
  }
  bool mouseup(uint16_t p_button, bool) override {
    messagewithnumber(Kyname_mouseUp, p_button);
    return true;
  }
};

// A handler that appends "who:message(parameters) " to gLog.
std::string Logger(const std::string &p_who, const std::string &p_message) {
  return "on " + p_message + " a, b\nglobal gLog\nput \"" + p_who + ":" + p_message + "\" into t\n" +
         "if a is not empty then put \"(\" & a & \")\" after t\nif b is not empty then put \"/\" & b after t\n" +
         "put t & \" \" after gLog\nend " + p_message + "\n";
}

class InputSimulationTest : public KyX11EngineTest {
 protected:
  void SetUp() override {
    KyX11EngineTest::SetUp();
    if (HasFatalFailure()) return;
    m_stack = newstack("Input", KyRectangle{100, 100, 300, 200}, {"c1", "c2", "c3", "c4", "c5"});
    Kydefaultstack = m_stack;
    m_card = static_cast<KyCard *>(m_stack->getcards());

    // A button-sized group holding one control that takes clicks.
    m_group = new KyGroup();
    m_group->setname("pad");
    m_group->setidfield(m_stack->newid());
    m_pad = new Pad();
    m_pad->setname("p1");
    m_pad->setidfield(m_stack->newid());
    m_pad->setrect(KyRectangle{20, 20, 80, 24});
    m_group->appendcontrol(m_pad);
    m_group->setrect(KyRectangle{20, 20, 80, 24});
    m_stack->appendcontrol(m_group);
    m_card->newcontrol(m_group);
  }

  void TearDown() override {
    if (m_stack != nullptr && m_stack->isopen()) m_stack->close();
    KyX11EngineTest::TearDown();
    KyResetLocks(true);
  }

  void open() {
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_NE(m_stack->getwindow(), nullptr);
    m_screen->wait(0.2, true, false);
    KyRedrawUpdateScreen();
    m_harness.setglobal("gLog", "");
  }

  KyScriptOutcome run(const std::string &p_body) {
    if (!m_harness.load("global gLog, g\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << m_harness.parseerrors();
      return KyScriptOutcome{};
    }
    return m_harness.call("t");
  }

  std::string log() const { return m_harness.global("gLog"); }

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyGroup *m_group = nullptr;
  Pad *m_pad = nullptr;
};

TEST_F(InputSimulationTest, ClickAtAGroupDeliversItsMouseDownAndUp) {
  m_group->setscript((Logger("group", "mouseDown") + Logger("group", "mouseUp")).c_str());
  m_card->setscript((Logger("card", "mouseDown") + Logger("card", "mouseUp")).c_str());
  open();
  EXPECT_TRUE(KyX11Screenshot(m_screen->getxdisplay(), DefaultRootWindow(m_screen->getxdisplay()),
                              (testing::TempDir() + "input_simulation.png").c_str()));
  KyScriptOutcome t_out = run("click at 60,30\nclick button 3 at 200,150 with shiftKey\n"
                              "put the clickLoc into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(log(), "group:mouseDown(1) group:mouseUp(1) card:mouseDown(3) card:mouseUp(3) ");
  EXPECT_EQ(m_harness.global("g"), "200,150");
  // The command's button and modifiers are gone afterwards.
  EXPECT_EQ(Kybuttonstate, 0u);
  EXPECT_EQ(Kymodifierstate, 0u);
}

TEST_F(InputSimulationTest, ClickWithoutAnOpenDefaultStackSendsNothing) {
  m_card->setscript(Logger("card", "mouseDown").c_str());
  KyScriptOutcome t_out = run("click at 60,30");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "102,") << t_out.execerrors;
  EXPECT_EQ(log(), "");
  t_out = run("click at \"here\"");
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "101,") << t_out.execerrors;
}

TEST_F(InputSimulationTest, TypeDeliversOneKeyDownAKey) {
  m_card->setscript((Logger("card", "keyDown") + Logger("card", "returnKey") + Logger("card", "tabKey")).c_str());
  open();
  KyScriptOutcome t_out = run("set the typingRate to 10\ntype \"abc\"\ntype return & tab");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  // A line feed is the Return key; a tab goes as a key without text.
  EXPECT_EQ(log(), "card:keyDown(a) card:keyDown(b) card:keyDown(c) card:returnKey card:tabKey ");
}

// Control-period pressed while the command waits stops it with its abort
// error, the engine's button state let go (a handler of the late mouseUp
// stops at once, as every script does after the abort key). The key comes
// from a connection of its own once the command has begun, and waits in
// the X queue until the command's wait reads it.
TEST_F(InputSimulationTest, TheAbortKeyStopsScriptedInput) {
  m_card->setscript((Logger("card", "keyDown") + Logger("card", "mouseDown") + Logger("card", "mouseUp")).c_str());
  open();
  ASSERT_EQ(run("set the typingRate to 200").status, kKyExecStatusNormal);
  struct Case {
    const char *command;
    const char *error;
    const char *log;
  };
  const Case t_cases[] = {
      {"type \"abcdefghij\"", "604,", "card:keyDown(a) "},
      {"click at 200,150", "98,", "card:mouseDown(1) "},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.command);
    m_harness.setglobal("gLog", "");
    XSetInputFocus(m_screen->getxdisplay(), static_cast<Window>(m_stack->getwindow()->handle), RevertToParent,
                   CurrentTime);
    XSync(m_screen->getxdisplay(), False);
    std::thread t_presser([] {
      Display *t_display = XOpenDisplay(servername().c_str());
      if (t_display == nullptr) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      KeyCode t_control = XKeysymToKeycode(t_display, XK_Control_L);
      KeyCode t_period = XKeysymToKeycode(t_display, XK_period);
      XTestFakeKeyEvent(t_display, t_control, True, 0);
      XTestFakeKeyEvent(t_display, t_period, True, 0);
      XTestFakeKeyEvent(t_display, t_period, False, 0);
      XTestFakeKeyEvent(t_display, t_control, False, 0);
      XSync(t_display, False);
      XCloseDisplay(t_display);
    });
    KyScriptOutcome t_out = run(t_case.command);
    t_presser.join();
    EXPECT_EQ(t_out.status, kKyExecStatusError);
    EXPECT_EQ(t_out.execerrors.substr(0, strlen(t_case.error)), t_case.error) << t_out.execerrors;
    EXPECT_EQ(log(), t_case.log);
    EXPECT_EQ(Kybuttonstate, 0u);
    m_screen->wait(0.1, true, false);
  }
}

TEST_F(InputSimulationTest, DragMovesTheMouseFromStartToEnd) {
  m_card->setscript(
      (Logger("card", "mouseDown") + Logger("card", "mouseUp") + Logger("card", "mouseMove")).c_str());
  open();
  // At dragSpeed 0: one move to the start, down, one move to the end, up.
  KyScriptOutcome t_out = run("drag from 150,100 to 200,120");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(log(), "card:mouseMove(150)/100 card:mouseDown(1) card:mouseMove(200)/120 card:mouseUp(1) ");

  // Paced: steps in between, ending exactly on the end point.
  m_harness.setglobal("gLog", "");
  t_out = run("set the dragSpeed to 300\ndrag from 130,50 to 160,90");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  std::string t_log = log();
  const std::string t_head = "card:mouseMove(130)/50 card:mouseDown(1) card:mouseMove(";
  EXPECT_EQ(t_log.substr(0, t_head.size()), t_head) << t_log;
  const std::string t_tail = "card:mouseMove(160)/90 card:mouseUp(1) ";
  ASSERT_GE(t_log.size(), t_tail.size());
  EXPECT_EQ(t_log.substr(t_log.size() - t_tail.size()), t_tail) << t_log;
}

TEST_F(InputSimulationTest, MoveEndsOnTheLastPointOfItsPath) {
  open();
  ASSERT_EQ(run("set the backColor of button \"p1\" to \"200,30,30\"").status, kKyExecStatusNormal);
  KyScriptOutcome t_out = run("move group \"pad\" to \"100,60\" & return & \"150,80\" & return & \"200,120\" "
                              "in 150 milliseconds\nput the loc of group \"pad\" into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "200,120");

  // One point: the centre goes there, or by that much.
  t_out = run("move group \"pad\" to 60,40 in 1 tick\nmove group \"pad\" rel 10,0 in 1 tick\n"
              "put the loc of group \"pad\" into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "70,40");

  // Without waiting the command returns at once; a second move of the same
  // object replaces the first, and the waits of the screen carry it on.
  t_out = run("move group \"pad\" to 250,150 in 100 milliseconds without waiting\n"
              "move group \"pad\" to 40,150 in 100 milliseconds without waiting\n"
              "put the loc of group \"pad\" into g");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "70,40");
  for (int i = 0; i < 50 && m_screen->hasmoves(); i++) m_screen->wait(0.05, true, false);
  EXPECT_FALSE(m_screen->hasmoves());
  KyRectangle t_rect = m_group->getrect();
  EXPECT_EQ(t_rect.x + t_rect.width / 2, 40);
  EXPECT_EQ(t_rect.y + t_rect.height / 2, 150);
  // The window shows the box where the move left it, and not where it was.
  KyRedrawUpdateScreen();
  Display *t_display = m_screen->getxdisplay();
  XSync(t_display, False);
  Window t_window = static_cast<Window>(m_stack->getwindow()->handle);
  EXPECT_TRUE(KyX11Screenshot(t_display, t_window, (testing::TempDir() + "input_simulation_move.png").c_str()));
  uint32_t t_pixel = 0;
  ASSERT_TRUE(KyX11PixelAt(t_display, t_window, 40, 150, t_pixel));
  EXPECT_EQ(t_pixel & 0xFFFFFF, 0xC81E1Eu);
  ASSERT_TRUE(KyX11PixelAt(t_display, t_window, 70, 40, t_pixel));
  EXPECT_NE(t_pixel & 0xFFFFFF, 0xC81E1Eu);

  // Locked moves wait where they start until the lock is lifted.
  t_out = run("lock moves\nmove group \"pad\" from 100,100 to 200,100 in 100 milliseconds without waiting");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  m_screen->wait(0.2, true, false);
  EXPECT_EQ(m_group->getrect().x + m_group->getrect().width / 2, 100);
  ASSERT_EQ(run("unlock moves").status, kKyExecStatusNormal);
  for (int i = 0; i < 50 && m_screen->hasmoves(); i++) m_screen->wait(0.05, true, false);
  EXPECT_EQ(m_group->getrect().x + m_group->getrect().width / 2, 200);

  // Nothing to move along, and no path at all.
  t_out = run("move group \"pad\" to empty");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  t_out = run("move group \"pad\" to \"up\"");
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "329,") << t_out.execerrors;
}

TEST_F(InputSimulationTest, ShowFlipsThroughTheCards) {
  for (KyObject *t_card = m_stack->getcards();;) {
    std::string t_name = KyNameGetCString(t_card->getname());
    t_card->setscript(Logger(t_name, "openCard").c_str());
    t_card = static_cast<KyObject *>(t_card->next());
    if (t_card == m_stack->getcards()) break;
  }
  open();
  KyScriptOutcome t_out = run("show all cards");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(log(), "c2:openCard c3:openCard c4:openCard c5:openCard c1:openCard ");
  EXPECT_EQ(m_stack->getcurrentcard(), m_card);

  m_harness.setglobal("gLog", "");
  t_out = run("show 2 cards");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(log(), "c2:openCard c3:openCard ");

  m_harness.setglobal("gLog", "");
  static_cast<KyCard *>(m_card->next())->setmark(true);
  static_cast<KyCard *>(m_card->previous())->setmark(true);
  t_out = run("show marked cards");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(log(), "c5:openCard c2:openCard ");
  EXPECT_FALSE(m_stack->getmarkedonly());
}

TEST_F(InputSimulationTest, TheMessageBoxOpensAsAPaletteAndCloses) {
  KyStack *t_box = new KyStack();
  t_box->setname("Message Box");
  t_box->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_box);
  KyCard *t_card = new KyCard();
  t_card->setidfield(t_box->newid());
  t_box->appendcard(t_card);
  open();
  ASSERT_EQ(run("show message box").status, kKyExecStatusNormal);
  EXPECT_TRUE(t_box->isopen());
  EXPECT_EQ(t_box->getmode(), kKyStackModePalette);
  ASSERT_EQ(run("hide msg").status, kKyExecStatusNormal);
  EXPECT_FALSE(t_box->isopen());
  // A stack hides and shows its window like any object.
  ASSERT_EQ(run("hide window \"Input\"\nput the visible of stack \"Input\" into g\nshow this stack\n"
                "put \"/\" & the visible of stack \"Input\" after g").status,
            kKyExecStatusNormal);
  EXPECT_EQ(m_harness.global("g"), "false/true");
}

TEST_F(InputSimulationTest, FocusGoesToControlsThatTakeIt) {
  m_pad->setscript(Logger("p1", "focusIn").c_str());
  open();
  KyScriptOutcome t_out = run("focus on button \"p1\"");
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "213,") << t_out.execerrors;
  t_out = run("focus on group \"pad\"");
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "213,") << t_out.execerrors;
  m_pad->setflag(true, kKyObjectFlagTraversalOn);
  t_out = run("focus on button \"p1\"\nfocus on nothing");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(log(), "p1:focusIn ");
}

TEST_F(InputSimulationTest, ParseAndRunErrors) {
  struct Case {
    const char *line;
    const char *errors;
  };
  const Case t_cases[] = {
      {"beep \"loud\"", "44,"},
      {"drag from 1,1 to \"x\"", "174,"},
      {"drag button \"b\" from 1,1 to 2,2", "172,"},
      {"move group \"pad\" from 1,1 to \"1,2\" & return & \"3,4\"", "329,"},
      {"move group \"pad\" to 1,1 in \"soon\"", "328,"},
      {"grab group \"none\"", "232,"},
  };
  for (const Case &t_case : t_cases) {
    KyScriptOutcome t_out = run(t_case.line);
    EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.line;
    EXPECT_NE(t_out.execerrors.find(t_case.errors), std::string::npos) << t_case.line << "\n" << t_out.execerrors;
  }
  const Case t_parse[] = {
      {"click 10,10", "47,"},         {"click button at 1,1", "45,"},
      {"drag from 1,1", "90,"},       {"drag to 1,1", "89,"},
      {"type", "429,"},               {"move group \"pad\" 1,1", "251,"},
      {"move group \"pad\" to 1,1 without care", "250,"},
      {"grab", "162,"},
  };
  for (const Case &t_case : t_parse) {
    EXPECT_FALSE(m_harness.load(std::string("on t\n") + t_case.line + "\nend t\n")) << t_case.line;
    EXPECT_NE(m_harness.parseerrors().find(t_case.errors), std::string::npos)
        << t_case.line << "\n" << m_harness.parseerrors();
  }
  // beep 0 sounds nothing and ends at once.
  EXPECT_EQ(run("beep 0").status, kKyExecStatusNormal);
}

}  // namespace
