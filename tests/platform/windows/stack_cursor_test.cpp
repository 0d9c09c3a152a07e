// A stack's window under Xvfb shows the engine cursor of the kind the stack
// asks for: the cursor the server shows over the window (read back with
// XFixes) is the one the screen makes for that engine cursor.
#include <gtest/gtest.h>

#include <vector>

#include "core/cursors.h"
#include "core/event_loop.h"
#include "core/scoped_restore.h"
#include "core/seam.h"
#include "objects/stack_cursor.h"
#include "objects/tools.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "objects/dispatcher.h"
#include "platform/windows/windows_screen.h"
#include "support/x11_stack_fixture.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

namespace {

class StackCursorTest : public KyX11StackTest {
 protected:
  void SetUp() override {
    KyX11StackTest::SetUp();
    m_screen->resetcursors();
    m_other = XOpenDisplay(nullptr);
    ASSERT_NE(m_other, nullptr);
    Kytool = kKyToolBrowse;
  }
  void TearDown() override {
    Kybusycursor = false;
    Kyscriptcursor = 0;
    if (m_reference != 0) XDestroyWindow(m_display, m_reference);
    if (m_other != nullptr) XCloseDisplay(m_other);
    KyX11StackTest::TearDown();
  }

  // The pixels of the cursor the server shows with the pointer at (x, y).
  std::vector<unsigned long> shownat(int p_x, int p_y) {
    XTestFakeMotionEvent(m_other, DefaultScreen(m_other), p_x, p_y, 0);
    XSync(m_other, False);
    XSync(m_display, False);
    XFixesCursorImage *t_image = XFixesGetCursorImage(m_other);
    if (t_image == nullptr) return {};
    std::vector<unsigned long> t_pixels(t_image->pixels, t_image->pixels + t_image->width * t_image->height);
    XFree(t_image);
    return t_pixels;
  }
  std::vector<unsigned long> shownoverstack() {
    KyRectangle t_rect = m_stack->viewgetwindowrect();
    return shownat(t_rect.x + 30, t_rect.y + 30);
  }
  // What the engine cursor looks like: a window of our own shows it.
  std::vector<unsigned long> engine(uint32_t p_index) {
    if (m_reference == 0) {
      m_reference = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 600, 600, 60, 60, 0, 0, 0);
      XMapRaised(m_display, m_reference);
      XSync(m_display, False);
    }
    XDefineCursor(m_display, m_reference, m_screen->getxcursor(Kycursors[p_index]));
    XSync(m_display, False);
    return shownat(630, 630);
  }

  Display *m_other = nullptr;
  Window m_reference = 0;
};

TEST_F(StackCursorTest, TheWindowShowsTheEngineCursorOfTheKindTheStackAsksFor) {
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_NE(m_stack->getwindow(), nullptr);
  m_screen->wait(0.1, true, false);

  const std::vector<unsigned long> t_arrow = engine(kKyEngineCursorArrow);
  const std::vector<unsigned long> t_ibeam = engine(kKyEngineCursorIBeam);
  const std::vector<unsigned long> t_busy = engine(kKyEngineCursorBusy);
  const std::vector<unsigned long> t_cross = engine(7);
  ASSERT_FALSE(t_arrow.empty());
  ASSERT_NE(t_arrow, t_ibeam);
  ASSERT_NE(t_busy, t_cross);

  // The browse tool's hand is the arrow here.
  m_stack->resetcursor(true);
  EXPECT_EQ(shownoverstack(), t_arrow);
  // A field asking for the text cursor.
  m_stack->beginfieldcursor();
  EXPECT_EQ(m_stack->getcursorkind(), static_cast<uint32_t>(kKyStackCursorText));
  EXPECT_EQ(shownoverstack(), t_ibeam);
  m_stack->updatecursor();
  EXPECT_EQ(shownoverstack(), t_arrow);
  // A tool of the cross kind.
  Kytool = 9;
  m_stack->setmode(kKyStackModeToplevel);
  m_stack->resetcursor(true);
  EXPECT_EQ(shownoverstack(), t_cross);
  Kytool = kKyToolBrowse;
  // The busy cursor wins over the kind; the script's cursor over the kind
  // too, through the event loop's reset.
  Kybusycursor = true;
  m_stack->resetcursor(true);
  EXPECT_EQ(shownoverstack(), t_busy);
  Kybusycursor = false;
  Kyscriptcursor = kKyEngineCursorIBeam;
  KySeam<KyEventLoopServices>().resetcursor();
  EXPECT_EQ(shownoverstack(), t_ibeam);
}

// The busy cursor shows on the stack given, else the default stack (no
// stack is under the pointer here); with lockCursor set nothing changes.
TEST_F(StackCursorTest, TheBusyCursorShowsOnTheStackItIsFor) {
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  m_screen->wait(0.1, true, false);
  const std::vector<unsigned long> t_arrow = engine(kKyEngineCursorArrow);
  const std::vector<unsigned long> t_busy = engine(kKyEngineCursorBusy);
  ASSERT_NE(t_arrow, t_busy);
  m_stack->resetcursor(true);
  KyScopedRestore<KyStack *> t_default(Kydefaultstack, m_stack);
  KyScopedRestore<KyStack *> t_mouse(Kymousestack, nullptr);
  KyCursorBeginBusy(nullptr);
  EXPECT_EQ(shownoverstack(), t_busy);
  {
    KyScopedRestore<bool> t_locked(Kylockcursor, true);
    KyCursorEndBusy(m_stack);
    EXPECT_EQ(shownoverstack(), t_busy);
  }
  KyCursorEndBusy(m_stack);
  EXPECT_EQ(shownoverstack(), t_arrow);
}

}  // namespace
