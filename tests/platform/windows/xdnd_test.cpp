// Drag and drop as XDND under an Xvfb of the test's own: another client
// drops text and a file list on a stack window, which hears the drag
// messages and reads them from the dragData; a drop nobody takes is
// answered as refused; a drag started here ends on the other client's
// window with the action it performed.
// gtest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "builtins/builtins.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/windows_screen.h"
#include "script/global_settings.h"
#include "script/transfer.h"
#include "support/script_harness.h"
#include "support/x11_peer.h"
#include "support/x11_engine_fixture.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

namespace {

// A control hit over its rectangle that draws nothing.
class Target : public KyControl {
 public:
  // Hit testing needs no drawing, so a bare graphic type is enough for the pointer to find this
  // control.
  uint32_t gettype() override { return kKyObjectTypeGraphic; }
  void draw(KyDrawContext *, const KyRectangle &, bool, bool) override {}
};

// Setting the dragAction in dragEnter is what takes the drop, and that action comes back to the
// peer in its replies. The handlers append to gLog, so the log shows which of them ran and in what
// order; a stray dragLeave would show as "leave ".
const char *const kDropScript =
    "on dragEnter\n  global gLog\n  set the dragAction to \"copy\"\n  put \"enter \" after gLog\nend dragEnter\n"
    "on dragDrop\n  global gLog\n"
    "  put \"drop:\" & the dragData[\"files\"] & \"|\" & the dragData[\"text\"] & \" \" after gLog\n"
    "end dragDrop\n"
    "on dragLeave\n  global gLog\n  put \"leave \" after gLog\nend dragLeave\n";

class XdndTest : public KyX11EngineTest {
 protected:
  void SetUp() override {
    KyX11EngineTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the code below would go on without a working engine.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(KyTransferBoardsCreate());
    m_stack = newstack("Drops", KyRectangle{100, 100, 240, 160});
    Kydefaultstack = m_stack;
    m_card = static_cast<KyCard *>(m_stack->getcards());
    m_target = new Target();
    m_target->setname("Target");
    m_target->setidfield(m_stack->newid());
    // The rectangle is x, y, width, height, so the control covers 20 to 140 across and 20 to 120
    // down. The tests rely on this: (60, 50) hits it, (200, 140) hits bare card.
    m_target->setrect(KyRectangle{20, 20, 120, 100});
    m_target->setscript(kDropScript);
    m_stack->appendcontrol(m_target);
    m_card->newcontrol(m_target);
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_NE(m_stack->getwindow(), nullptr);
    // XSync makes the server process the open requests, and the pump then lets the engine handle
    // the resulting events before a peer sends anything to the window.
    XSync(m_screen->getxdisplay(), False);
    pump(0.2);
  }

  void TearDown() override {
    KyTransferBoardsDestroy();
    KyX11EngineTest::TearDown();
  }


  // Runs the peer's work on a thread while the engine dispatches.
  void withpeer(const std::function<void()> &p_work) {
    // The engine must keep dispatching on the test thread, because the peer waits for its replies.
    // An ASSERT inside the work leaves just the work, so t_done is still set. After 30 seconds the
    // pumping stops, but join still waits, so the work must have time limits of its own.
    std::atomic<bool> t_done{false};
    std::thread t_thread([&]() {
      p_work();
      t_done = true;
    });
    auto t_start = std::chrono::steady_clock::now();
    while (!t_done && std::chrono::steady_clock::now() - t_start < std::chrono::seconds(30)) pump(0.02);
    t_thread.join();
  }

  Window window() { return windowof(m_stack); }

  void dragout(const char *p_more);

  // The root position of a point of the stack window.
  void rootpoint(Display *p_display, int p_x, int p_y, int &r_x, int &r_y) {
    Window t_child;
    XTranslateCoordinates(p_display, window(), DefaultRootWindow(p_display), p_x, p_y, &r_x, &r_y, &t_child);
  }

  std::string log() const { return m_harness.global("gLog"); }

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  Target *m_target = nullptr;
};

// l[0] carries the sender's window, where the receiver sends its replies; the other four values
// depend on the message type. With an empty event mask the server delivers the event to the client
// that created the window.
void SendXdnd(KyX11Peer &p_peer, Window p_to, const char *p_type, long p_1, long p_2, long p_3, long p_4) {
  XEvent t_event = {};
  t_event.xclient.type = ClientMessage;
  t_event.xclient.window = p_to;
  t_event.xclient.message_type = p_peer.atom(p_type);
  t_event.xclient.format = 32;
  t_event.xclient.data.l[0] = static_cast<long>(p_peer.window());
  t_event.xclient.data.l[1] = p_1;
  t_event.xclient.data.l[2] = p_2;
  t_event.xclient.data.l[3] = p_3;
  t_event.xclient.data.l[4] = p_4;
  XSendEvent(p_peer.display(), p_to, False, NoEventMask, &t_event);
  XFlush(p_peer.display());
}

// The next XDND message for the peer, serving its selection meanwhile.
bool NextReply(KyX11Peer &p_peer, XClientMessageEvent &r_reply) {
  XEvent t_event;
  // Serving the selection matters after a drop: the engine may ask for the data before it answers
  // with XdndFinished, and a peer that merely waited would leave both sides stuck. False means
  // that serveuntil gave up without a message.
  while (p_peer.serveuntil(ClientMessage, t_event)) {
    r_reply = t_event.xclient;
    return true;
  }
  return false;
}

std::string AtomName(KyX11Peer &p_peer, long p_atom) {
  // Zero is no atom, and asking the server for its name would raise an X error.
  if (p_atom == 0) return "None";
  char *t_name = XGetAtomName(p_peer.display(), static_cast<Atom>(p_atom));
  std::string t_text = t_name != nullptr ? t_name : "";
  if (t_name != nullptr) XFree(t_name);
  return t_text;
}

TEST_F(XdndTest, ADropOfTextAndFilesArrivesAsTheDragMessagesWithTheDragData) {
  // The stack window says it takes drops.
  Atom t_type;
  int t_format;
  unsigned long t_items, t_after;
  unsigned char *t_aware = nullptr;
  XGetWindowProperty(m_screen->getxdisplay(), window(), XInternAtom(m_screen->getxdisplay(), "XdndAware", False), 0,
                     1, False, XA_ATOM, &t_type, &t_format, &t_items, &t_after, &t_aware);
  ASSERT_NE(t_aware, nullptr);
  // Xlib returns format 32 items as longs, even where a long has 64 bits, hence the cast. The
  // value 5 is the XDND version the window supports.
  EXPECT_EQ(*reinterpret_cast<unsigned long *>(t_aware), 5u);
  XFree(t_aware);

  std::string t_status, t_finished;
  withpeer([&]() {
    KyX11Peer t_peer;
    ASSERT_TRUE(t_peer.own("XdndSelection",
                           {{"text/uri-list", "file:///tmp/one.txt\r\nfile:///tmp/two%20words.txt\r\n"},
                            {"UTF8_STRING", "dropped \xE2\x82\xAC text"}}));
    int t_x, t_y;
    rootpoint(t_peer.display(), 60, 50, t_x, t_y);
    // The top byte of l[1] holds the protocol version, 5. Its lowest bit is clear, which says that
    // the offered types fit in the three slots that follow.
    SendXdnd(t_peer, window(), "XdndEnter", 5L << 24, static_cast<long>(t_peer.atom("text/uri-list")),
             static_cast<long>(t_peer.atom("UTF8_STRING")), 0);
    // The root position is packed into one value, x above the low 16 bits and y in them: (160,
    // 150) gives 10485910.
    SendXdnd(t_peer, window(), "XdndPosition", 0, (static_cast<long>(t_x) << 16) | t_y, 0,
             static_cast<long>(t_peer.atom("XdndActionCopy")));
    XClientMessageEvent t_reply;
    ASSERT_TRUE(NextReply(t_peer, t_reply));
    // Bit 0 of l[1] says whether the drop would be accepted, and l[4] holds the action.
    // XdndFinished below has the same bit but carries its action in l[2].
    t_status = AtomName(t_peer, static_cast<long>(t_reply.message_type)) + " " + std::to_string(t_reply.data.l[1] & 1) +
               " " + AtomName(t_peer, t_reply.data.l[4]);
    SendXdnd(t_peer, window(), "XdndDrop", 0, 0, 0, 0);
    ASSERT_TRUE(NextReply(t_peer, t_reply));
    t_finished = AtomName(t_peer, static_cast<long>(t_reply.message_type)) + " " +
                 std::to_string(t_reply.data.l[1] & 1) + " " + AtomName(t_peer, t_reply.data.l[2]);
  });
  EXPECT_EQ(t_status, "XdndStatus 1 XdndActionCopy");
  EXPECT_EQ(t_finished, "XdndFinished 1 XdndActionCopy");
  // Files and text are two entries: each key reads its own.
  EXPECT_EQ(log(), "enter drop:/tmp/one.txt\n/tmp/two words.txt|dropped \x80 text ");
  EXPECT_FALSE(Kydispatcher->isdragging());
}

TEST_F(XdndTest, ADropNobodyTakesIsRefusedAndLeavesNothingBehind) {
  std::string t_finished;
  withpeer([&]() {
    KyX11Peer t_peer;
    ASSERT_TRUE(t_peer.own("XdndSelection", {{"UTF8_STRING", "unwanted"}}));
    int t_x, t_y;
    // Over the card, away from the control: no handler takes it.
    rootpoint(t_peer.display(), 200, 140, t_x, t_y);
    SendXdnd(t_peer, window(), "XdndEnter", 5L << 24, static_cast<long>(t_peer.atom("UTF8_STRING")), 0, 0);
    SendXdnd(t_peer, window(), "XdndPosition", 0, (static_cast<long>(t_x) << 16) | t_y, 0,
             static_cast<long>(t_peer.atom("XdndActionCopy")));
    XClientMessageEvent t_reply;
    ASSERT_TRUE(NextReply(t_peer, t_reply));
    EXPECT_EQ(t_reply.data.l[1] & 1, 0);
    // The drop is sent in spite of the refusal, so the engine must still answer it, with the
    // accept bit clear and no action.
    SendXdnd(t_peer, window(), "XdndDrop", 0, 0, 0, 0);
    ASSERT_TRUE(NextReply(t_peer, t_reply));
    t_finished = AtomName(t_peer, static_cast<long>(t_reply.message_type)) + " " +
                 std::to_string(t_reply.data.l[1] & 1) + " " + AtomName(t_peer, t_reply.data.l[2]);
  });
  EXPECT_EQ(t_finished, "XdndFinished 0 None");
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(Kydispatcher->isdragging());
  EXPECT_FALSE(Kydragdata->lock());
}

// Drags from the control out to a window of another client; p_more is added
// to the control's script.
void XdndTest::dragout(const char *p_more) {
  const std::string t_script =
      std::string("on dragStart\n  set the dragData[\"text\"] to \"dragged out\"\nend dragStart\n"
                  "on dragEnd\n  global gLog\n  put \"end:\" & the dragAction after gLog\nend dragEnd\n") +
      p_more;
  // This replaces the drop script from SetUp, so p_more must bring whole handlers of its own.
  m_target->setscript(t_script.c_str());
  std::string t_dropped, t_seen;
  bool t_entered = false;
  withpeer([&]() {
    KyX11Peer t_peer;
    Display *t_display = t_peer.display();
    // A window of the other client that takes drops.
    Window t_window = t_peer.droptarget(500, 400, 200, 200);
    int t_x, t_y;
    rootpoint(t_display, 60, 50, t_x, t_y);
    XTestFakeMotionEvent(t_display, DefaultScreen(t_display), t_x, t_y, 0);
    XTestFakeButtonEvent(t_display, 1, True, 0);
    XFlush(t_display);
    usleep(100000);
    for (int i = 1; i <= 5; i++) {
      // Small moves with the button down start the drag while still over the control: the fifth
      // ends at (60 + 50, 50 + 25) = (110, 75), inside the edges at 140 and 120.
      XTestFakeMotionEvent(t_display, DefaultScreen(t_display), t_x + 10 * i, t_y + 5 * i, 0);
      XFlush(t_display);
      usleep(50000);
    }
    XTestFakeMotionEvent(t_display, DefaultScreen(t_display), 590, 490, 0);
    XTestFakeMotionEvent(t_display, DefaultScreen(t_display), 600, 500, 0);
    XFlush(t_display);
    // The button is still down when acceptdrop begins. The messages gathered in t_seen are printed
    // when a check fails.
    t_peer.acceptdrop(t_window, "XdndActionCopy", "UTF8_STRING", t_dropped, t_seen);
    t_entered = t_seen.find("XdndEnter") != std::string::npos;
    XDestroyWindow(t_display, t_window);
    XFlush(t_display);
  });
  EXPECT_TRUE(t_entered) << t_seen;
  EXPECT_EQ(t_dropped, "dragged out") << t_seen;
  EXPECT_EQ(log(), "end:copy");
  EXPECT_EQ(Kydragdata->getlocalpasteboard(), nullptr);
}

TEST_F(XdndTest, ADragStartedHereEndsOnAnotherClientWithItsAction) { dragout(""); }

// The other client's answer and the release can come while a handler of
// the drag leaving our window waits: the drag still ends in the drop.
TEST_F(XdndTest, ADragOutEndsInTheDropWhileALeaveHandlerWaits) {
  // Waiting with messages lets the engine dispatch while the handler is suspended, so later drag
  // events can arrive in the middle of it. The mouse handlers are there to catch a mistake: a
  // release that also reached the script as an ordinary mouse message would add to the log, which
  // must be just "end:copy".
  dragout(
      "on dragLeave\n  wait 300 milliseconds with messages\nend dragLeave\n"
      "on mouseUp\n  global gLog\n  put \"up \" after gLog\nend mouseUp\n"
      "on mouseRelease\n  global gLog\n  put \"release \" after gLog\nend mouseRelease\n");
}

TEST_F(XdndTest, ADragBetweenTwoOfOurWindowsKeepsWhatTheSourcePut) {
  // The source offers two actions and the catcher's dragEnter picks move, so dragEnd must report
  // the target's choice.
  m_target->setscript(
      "on dragStart\n  set the dragData[\"text\"] to \"between stacks\"\n"
      "  set the allowableDragActions to \"copy,move\"\nend dragStart\n"
      "on dragEnd\n  global gLog\n  put \"end:\" & the dragAction after gLog\nend dragEnd\n");
  KyStack *t_other = newstack("Other", KyRectangle{500, 100, 240, 160});
  KyCard *t_card = static_cast<KyCard *>(t_other->getcards());
  Target *t_catcher = new Target();
  t_catcher->setname("Catcher");
  t_catcher->setidfield(t_other->newid());
  t_catcher->setrect(KyRectangle{0, 0, 240, 160});
  t_catcher->setscript(
      "on dragEnter\n  set the dragAction to \"move\"\nend dragEnter\n"
      "on dragDrop\n  global gLog\n  put \"drop:\" & the dragData[\"text\"] & \" \" after gLog\nend dragDrop\n");
  t_other->appendcontrol(t_catcher);
  t_card->newcontrol(t_catcher);
  ASSERT_TRUE(t_other->openrect(t_other->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  XSync(m_screen->getxdisplay(), False);
  pump(0.2);
  // Read before the thread starts, so that the peer's work needs just the window's number.
  Window t_other_window = static_cast<Window>(t_other->getwindow()->handle);

  withpeer([&]() {
    KyX11Peer t_peer;
    Display *t_display = t_peer.display();
    int t_x, t_y, t_to_x, t_to_y;
    rootpoint(t_display, 60, 50, t_x, t_y);
    Window t_child;
    XTranslateCoordinates(t_display, t_other_window, DefaultRootWindow(t_display), 120, 80, &t_to_x, &t_to_y,
                          &t_child);
    XTestFakeMotionEvent(t_display, DefaultScreen(t_display), t_x, t_y, 0);
    XTestFakeButtonEvent(t_display, 1, True, 0);
    XFlush(t_display);
    usleep(100000);
    for (int i = 1; i <= 10; i++) {
      // Multiplying before dividing makes step 10 land exactly on the target. From (160, 150) to
      // (620, 180), step 5 gives (390, 165).
      XTestFakeMotionEvent(t_display, DefaultScreen(t_display), t_x + (t_to_x - t_x) * i / 10,
                           t_y + (t_to_y - t_y) * i / 10, 0);
      XFlush(t_display);
      usleep(50000);
    }
    usleep(200000);
    XTestFakeButtonEvent(t_display, 1, False, 0);
    XFlush(t_display);
    // withpeer pumps while this work runs, so the sleep gives the engine time to finish the drop
    // and run dragEnd.
    usleep(500000);
  });
  pump(0.2);
  EXPECT_EQ(log(), "drop:between stacks end:move");
  EXPECT_EQ(Kydragdata->getlocalpasteboard(), nullptr);
  EXPECT_FALSE(Kydispatcher->isdragging());
}

}  // namespace
