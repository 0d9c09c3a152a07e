// Field text dragged with the real pointer under Xvfb: selected text of one
// field dragged (XDND between our own windows) into another field moves
// there, and one undo takes the move back from both; dropped back onto its
// own selection it stays; the middle button
// pastes another client's PRIMARY selection. A screenshot is kept for a
// person to look at.
// gtest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "core/eval_context.h"
#include "graphics/gfx.h"
#include "objects/card.h"
#include "objects/interface_state.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "script/transfer.h"
#include "support/x11_peer.h"
#include "support/x11_screenshot.h"
#include "text/field_pointer_fixture.h"
#include "text/field.h"
#include "text/fonts.h"

namespace {

class FieldDragWindowTest : public KyX11FieldPointerTest {
 protected:
  void SetUp() override {
    KyX11FieldPointerTest::SetUp();
    if (HasFatalFailure()) return;
    KyGfxInitialize();
    ASSERT_TRUE(KyTransferBoardsCreate());
    m_from = addfield("From", KyRectangle{20, 20, 260, 60}, "alpha beta gamma");
    m_to = addfield("To", KyRectangle{20, 110, 260, 60}, "one two");
    ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
    ASSERT_TRUE(waitformapped(m_stack, true));
    pump(0.2);
  }
  void TearDown() override {
    KyX11FieldPointerTest::TearDown();
    KyTransferBoardsDestroy();
  }

  KyField *addfield(const char *p_name, const KyRectangle &p_rect, const char *p_text) {
    KyField *t_field = place(m_stack, new KyField(), p_name, p_rect);
    t_field->setparent(m_stack->getcurrentcard());
    EXPECT_TRUE(t_field->setfontattrs("DejaVu Sans", 14, kKyTextStylePlain));
    EXPECT_TRUE(t_field->settext(0, KyStringSliceFromCString(p_text), false));
    t_field->setflag(true, kKyObjectFlagTraversalOn);
    return t_field;
  }
  std::string text(KyField *p_field) {
    KyEvalContext t_text;
    EXPECT_TRUE(p_field->exporttext(0, false, t_text));
    return std::string(t_text.gettextorempty().chars, t_text.gettextorempty().length);
  }
  // Selects [from, to) of the field with a drag of the pointer.
  void dragselect(KyField *p_field, uint32_t p_from, uint32_t p_to) {
    const KyPoint a = onscreen(p_field, p_from), b = onscreen(p_field, p_to);
    moveto(a.x, a.y);
    press(true);
    moveto((a.x + b.x) / 2, a.y);
    moveto(b.x, b.y);
    press(false);
    pump(0.1);
  }
  // The work runs on a thread of its own (a drag loop runs on this one)
  // while this thread pumps the engine.
  void whilepumping(const std::function<void()> &p_work) {
    std::atomic<bool> t_done{false};
    std::thread t_thread([&]() {
      p_work();
      t_done = true;
    });
    auto t_start = std::chrono::steady_clock::now();
    while (!t_done && std::chrono::steady_clock::now() - t_start < std::chrono::seconds(30)) pump(0.02);
    t_thread.join();
    pump(0.2);
  }
  // The pointer pressed at the first point and moved through the others,
  // from another connection.
  static void pressandmove(Display *p_display, const std::vector<KyPoint> &p_points) {
    const int t_screen = DefaultScreen(p_display);
    XTestFakeMotionEvent(p_display, t_screen, p_points[0].x, p_points[0].y, 0);
    XTestFakeButtonEvent(p_display, 1, True, 0);
    XFlush(p_display);
    usleep(100000);
    for (size_t k = 1; k < p_points.size(); k++) {
      const KyPoint a = p_points[k - 1], b = p_points[k];
      for (int i = 1; i <= 8; i++) {
        XTestFakeMotionEvent(p_display, t_screen, a.x + (b.x - a.x) * i / 8, a.y + (b.y - a.y) * i / 8, 0);
        XFlush(p_display);
        usleep(40000);
      }
    }
  }
  // A drag through the points released at the last.
  void dragthrough(const std::vector<KyPoint> &p_points) {
    const std::string t_name = DisplayString(m_display);
    whilepumping([&]() {
      Display *t_display = XOpenDisplay(t_name.c_str());
      if (t_display == nullptr) return;
      pressandmove(t_display, p_points);
      usleep(200000);
      XTestFakeButtonEvent(t_display, 1, False, 0);
      XFlush(t_display);
      usleep(500000);
      XCloseDisplay(t_display);
    });
  }
  std::string log() const { return m_harness.global("gLog"); }

  KyField *m_from = nullptr;
  KyField *m_to = nullptr;
};

TEST_F(FieldDragWindowTest, SelectedTextDraggedIntoAnotherFieldMovesThere) {
  dragselect(m_from, 6, 10);
  uint32_t s = 0, e = 0;
  ASSERT_TRUE(m_from->selectedrange(false, s, e, false));
  ASSERT_EQ(std::to_string(s) + "-" + std::to_string(e), "6-10");
  m_to->setscript("on dragDrop\nglobal gLog\nput \"drop:\" & the dropChunk & \" \" after gLog\npass dragDrop\nend dragDrop\n");
  m_from->setscript("on dragEnd\nglobal gLog\nput \"end:\" & the dragAction after gLog\npass dragEnd\nend dragEnd\n");
  const KyPoint t_end = onscreen(m_to, 6);
  dragthrough({onscreen(m_from, 7), KyPoint{static_cast<int16_t>(t_end.x + 8), t_end.y}});
  EXPECT_EQ(text(m_to), "one twobeta");
  EXPECT_EQ(text(m_from), "alpha  gamma");
  EXPECT_EQ(log(), "drop:char 8 to 7 of field 2 end:move");
  EXPECT_EQ(Kydragdata->getlocalpasteboard(), nullptr);

  const std::string t_path = testing::TempDir() + "field_drag_drop.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, windowof(m_stack), t_path.c_str()));
  printf("field drop drawn to %s\n", t_path.c_str());

  // One undo takes the move back from both fields; the next one moves the
  // text again.
  ASSERT_TRUE(m_harness.load("on u\n  undo\nend u\n"));
  EXPECT_EQ(m_harness.call("u").status, kKyExecStatusNormal);
  pump(0.2);
  EXPECT_EQ(text(m_to), "one two");
  EXPECT_EQ(text(m_from), "alpha beta gamma");
  const std::string t_undone = testing::TempDir() + "field_drag_undone.png";
  EXPECT_TRUE(KyX11Screenshot(m_display, windowof(m_stack), t_undone.c_str()));
  printf("field drop undone drawn to %s\n", t_undone.c_str());
  EXPECT_EQ(m_harness.call("u").status, kKyExecStatusNormal);
  EXPECT_EQ(text(m_to), "one twobeta");
  EXPECT_EQ(text(m_from), "alpha  gamma");
}

TEST_F(FieldDragWindowTest, ADropBackOntoTheDraggedSelectionChangesNothing) {
  dragselect(m_from, 6, 16);
  m_from->setscript(
      "on dragDrop\nglobal gLog\nput \"drop \" after gLog\npass dragDrop\nend dragDrop\n"
      "on dragEnd\nglobal gLog\nput \"end\" after gLog\npass dragEnd\nend dragEnd\n");
  // Out to the other field and back into the selection.
  dragthrough({onscreen(m_from, 7), onscreen(m_to, 3), onscreen(m_from, 12)});
  EXPECT_EQ(text(m_from), "alpha beta gamma");
  EXPECT_EQ(text(m_to), "one two");
  EXPECT_EQ(log(), "drop end");
}

TEST_F(FieldDragWindowTest, TheMiddleButtonPastesAnotherClientsPrimarySelection) {
  KyX11Peer t_peer;
  ASSERT_TRUE(t_peer.isopen());
  ASSERT_TRUE(t_peer.own("PRIMARY", {{"UTF8_STRING", "from peer "}, {"STRING", "from peer "}}));
  std::atomic<bool> t_stop{false};
  std::thread t_server([&]() { t_peer.serve(t_stop); });
  const KyPoint t_at = onscreen(m_to, 0);
  moveto(t_at.x - 1, t_at.y);
  XTestFakeButtonEvent(m_display, 2, True, 0);
  XTestFakeButtonEvent(m_display, 2, False, 0);
  XFlush(m_display);
  // The paste waits on the other client, which a loaded machine may keep.
  for (int i = 0; i < 50 && text(m_to) == "one two"; i++) pump(0.1);
  t_stop = true;
  t_server.join();
  EXPECT_EQ(text(m_to), "from peer one two");
}

TEST_F(FieldDragWindowTest, TheCursorIsAnArrowOverTheSelectionAndAnIBeamBesideIt) {
  dragselect(m_from, 6, 10);
  const KyPoint t_over = onscreen(m_from, 7), t_beside = onscreen(m_from, 13);
  moveto(t_over.x, t_over.y);
  EXPECT_EQ(m_stack->getcursorkind(), kKyStackCursorArrow);
  moveto(t_beside.x, t_beside.y);
  EXPECT_EQ(m_stack->getcursorkind(), kKyStackCursorText);
  moveto(t_over.x + 1, t_over.y);
  EXPECT_EQ(m_stack->getcursorkind(), kKyStackCursorArrow);
}

TEST_F(FieldDragWindowTest, SelectedTextDraggedToAnotherProgramArrivesAsItsText) {
  dragselect(m_from, 6, 10);
  m_from->setscript("on dragEnd\nglobal gLog\nput \"end:\" & the dragAction after gLog\npass dragEnd\nend dragEnd\n");
  std::string t_dropped, t_seen;
  whilepumping([&]() {
    KyX11Peer t_peer;
    if (!t_peer.isopen()) return;
    Window t_window = t_peer.droptarget(500, 400, 200, 200);
    pressandmove(t_peer.display(), {onscreen(m_from, 7), KyPoint{590, 490}, KyPoint{600, 500}});
    t_peer.acceptdrop(t_window, "XdndActionCopy", "UTF8_STRING", t_dropped, t_seen);
    XDestroyWindow(t_peer.display(), t_window);
    XFlush(t_peer.display());
  });
  EXPECT_EQ(t_dropped, "beta") << t_seen;
  EXPECT_EQ(log(), "end:copy");
  // A copy to another program leaves the text where it was.
  EXPECT_EQ(text(m_from), "alpha beta gamma");
}

}  // namespace
