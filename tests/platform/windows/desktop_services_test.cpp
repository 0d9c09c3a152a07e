// The screen's desktop windows under an Xvfb server of the test's own:
// snapshots of a window, of a rectangle and of a rubber band the pointer
// draws; the backdrop window (its type, colour and clicks reaching a card
// script); the status icon without a tray and docked in a small tray the
// test runs itself, with clicks and a menu pick reaching the script.
// gtest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_start.h"
#include "core/screen.h"
#include "core/variable.h"
#include "graphics/bitmap.h"
#include "graphics/gfx_image.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/desktop_services.h"
#include "platform/windows/snapshot.h"
#include "platform/windows/status_icon.h"
#include "platform/windows/windows_screen.h"
#include "script/global_properties.h"
#include "support/script_harness.h"
#include "support/x11_screenshot.h"
#include "support/xvfb_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

KyXvfbDisplay s_server;

// The known picture: each pixel's colour from its place.
uint32_t Known(int p_x, int p_y) {
  return static_cast<uint32_t>((p_x * 6) & 0xFF) << 16 | static_cast<uint32_t>((p_y * 8) & 0xFF) << 8 | 0x5A;
}

bool WaitUntil(const std::function<bool()> &p_done, double p_seconds = 5.0) {
  auto t_end = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_seconds);
  while (!p_done()) {
    if (std::chrono::steady_clock::now() > t_end) return false;
    usleep(10000);
  }
  return true;
}

class DesktopServicesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    XInitThreads();
    ASSERT_TRUE(s_server.start()) << s_server.error();
  }
  static void TearDownTestSuite() { s_server.stop(); }

  void SetUp() override {
    m_saved_screen = Kyscreen;
    m_saved_display_name = Kydisplayname;
    Kydisplayname = nullptr;
    m_screen = new KyWindowsScreen();
    ASSERT_TRUE(m_screen->open());
    Kyscreen = m_screen;
    m_display = m_screen->getxdisplay();
    Kydispatcher = new KyDispatcher();
    m_stack = new KyStack();
    m_stack->setname("Desk");
    m_stack->setparent(Kydispatcher);
    Kydispatcher->appendstack(m_stack);
    m_card = new KyCard();
    m_stack->appendcard(m_card);
    m_card->setscript(
        "on mouseDownInBackdrop b\n  global gLog\n  put \"down \" & b & cr after gLog\nend mouseDownInBackdrop\n"
        "on mouseUpInBackdrop b\n  global gLog\n  put \"up \" & b & cr after gLog\nend mouseUpInBackdrop\n"
        "on statusIconClick b\n  global gLog\n  put \"click \" & b & cr after gLog\nend statusIconClick\n"
        "on statusIconDoubleClick b\n  global gLog\n  put \"double \" & b & cr after gLog\nend statusIconDoubleClick\n"
        "on statusIconMenuOpening\n  global gLog\n  put \"opening\" & cr after gLog\nend statusIconMenuOpening\n"
        "on statusIconMenuPick p\n  global gLog\n  put \"pick \" & p & cr after gLog\nend statusIconMenuPick\n"
        "on desktopChanged\n  global gLog\n  put \"changed\" & cr after gLog\nend desktopChanged\n");
    Kydefaultstack = m_stack;
    m_harness.setglobal("gLog", "");
  }

  void TearDown() override {
    for (Window t_window : m_windows) XDestroyWindow(m_display, t_window);
    delete m_screen;
    Kyscreen = m_saved_screen;
    Kydisplayname = m_saved_display_name;
    delete Kydispatcher;
    Kydispatcher = nullptr;
    Kydefaultstack = nullptr;
  }

  // A plain mapped window showing the known picture.
  Window KnownWindow(int p_x, int p_y, unsigned int p_width, unsigned int p_height) {
    Window t_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), p_x, p_y, p_width, p_height, 0, 0,
                                          0);
    XSetWindowAttributes t_attributes;
    t_attributes.override_redirect = True;
    XChangeWindowAttributes(m_display, t_window, CWOverrideRedirect, &t_attributes);
    m_windows.push_back(t_window);
    XMapRaised(m_display, t_window);
    XSync(m_display, False);
    PaintKnown(t_window, p_width, p_height);
    return t_window;
  }

  // Puts the picture on the window again (it has no backing store).
  void PaintKnown(Window t_window, unsigned int p_width, unsigned int p_height) {
    XImage *t_image = XCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)), 24, ZPixmap, 0,
                                   nullptr, p_width, p_height, 32, 0);
    std::vector<char> t_data(static_cast<size_t>(t_image->bytes_per_line) * p_height);
    t_image->data = t_data.data();
    for (unsigned int y = 0; y < p_height; y++)
      for (unsigned int x = 0; x < p_width; x++) XPutPixel(t_image, static_cast<int>(x), static_cast<int>(y), Known(x, y));
    GC t_gc = XCreateGC(m_display, t_window, 0, nullptr);
    XPutImage(m_display, t_window, t_gc, t_image, 0, 0, 0, 0, p_width, p_height);
    XFreeGC(m_display, t_gc);
    t_image->data = nullptr;
    XDestroyImage(t_image);
    XSync(m_display, False);
  }

  // Whether the bitmap shows the known picture from the offset.
  static ::testing::AssertionResult ShowsKnown(const KyBitmap *p_bitmap, int p_from_x, int p_from_y) {
    for (uint32_t y = 0; y < p_bitmap->height; y++)
      for (uint32_t x = 0; x < p_bitmap->width; x++) {
        uint32_t t_want = 0xFF000000u | Known(p_from_x + static_cast<int>(x), p_from_y + static_cast<int>(y));
        if (KyBitmapRow(p_bitmap, y)[x] != t_want)
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                               << KyBitmapRow(p_bitmap, y)[x] << " not " << t_want;
      }
    return ::testing::AssertionSuccess();
  }

  void Pump(double p_seconds) { m_screen->wait(p_seconds, true, false); }
  // Pumps until the log holds the text.
  bool PumpUntilLogged(const std::string &p_text) {
    for (int i = 0; i < 100; i++) {
      if (m_harness.global("gLog").find(p_text) != std::string::npos) return true;
      Pump(0.05);
    }
    return false;
  }

  KyScriptHarness m_harness;
  KyScreen *m_saved_screen = nullptr;
  const char *m_saved_display_name = nullptr;
  KyWindowsScreen *m_screen = nullptr;
  Display *m_display = nullptr;
  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  std::vector<Window> m_windows;
};

// Input from another connection, as a person's would come while the
// engine's thread runs a selection or a menu.
class FakeInput {
 public:
  FakeInput() : m_display(XOpenDisplay(nullptr)) {}
  ~FakeInput() {
    if (m_display != nullptr) XCloseDisplay(m_display);
  }
  void move(int p_x, int p_y) {
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), p_x, p_y, 0);
    XSync(m_display, False);
    usleep(20000);
  }
  void button(unsigned int p_button, bool p_down) {
    XTestFakeButtonEvent(m_display, p_button, p_down ? True : False, 0);
    XSync(m_display, False);
    usleep(20000);
  }
  void key(KeySym p_key) {
    KeyCode t_code = XKeysymToKeycode(m_display, p_key);
    XTestFakeKeyEvent(m_display, t_code, True, 0);
    XTestFakeKeyEvent(m_display, t_code, False, 0);
    XSync(m_display, False);
    usleep(20000);
  }
  // Waits for a mapped window of the class.
  bool waitforclass(const char *p_class) {
    return WaitUntil([&] {
      Window t_root, t_parent, *t_children = nullptr;
      unsigned int t_count = 0;
      bool t_found = false;
      if (XQueryTree(m_display, DefaultRootWindow(m_display), &t_root, &t_parent, &t_children, &t_count)) {
        for (unsigned int i = 0; i < t_count && !t_found; i++) {
          XClassHint t_hint;
          XWindowAttributes t_attributes;
          if (!XGetWindowAttributes(m_display, t_children[i], &t_attributes) || t_attributes.map_state != IsViewable)
            continue;
          if (XGetClassHint(m_display, t_children[i], &t_hint)) {
            t_found = strcmp(t_hint.res_class, p_class) == 0;
            XFree(t_hint.res_name);
            XFree(t_hint.res_class);
          }
        }
        if (t_children != nullptr) XFree(t_children);
      }
      return t_found;
    });
  }
  // The places of the mapped windows of the class, in stacking order.
  std::vector<XRectangle> windowsofclass(const char *p_class) {
    std::vector<XRectangle> t_places;
    Window t_root, t_parent, *t_children = nullptr;
    unsigned int t_count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &t_root, &t_parent, &t_children, &t_count))
      return t_places;
    for (unsigned int i = 0; i < t_count; i++) {
      XClassHint t_hint;
      XWindowAttributes t_attributes;
      if (!XGetWindowAttributes(m_display, t_children[i], &t_attributes) || t_attributes.map_state != IsViewable ||
          !XGetClassHint(m_display, t_children[i], &t_hint))
        continue;
      if (strcmp(t_hint.res_class, p_class) == 0)
        t_places.push_back(XRectangle{static_cast<short>(t_attributes.x), static_cast<short>(t_attributes.y),
                                      static_cast<unsigned short>(t_attributes.width),
                                      static_cast<unsigned short>(t_attributes.height)});
      XFree(t_hint.res_name);
      XFree(t_hint.res_class);
    }
    if (t_children != nullptr) XFree(t_children);
    return t_places;
  }
  Display *display() const { return m_display; }

 private:
  Display *m_display;
};

TEST_F(DesktopServicesTest, SnapshotOfAWindowIsItsPixels) {
  Window t_window = KnownWindow(100, 120, 40, 30);
  KyWindowRecord t_record = {kKyWindowKindWindow, static_cast<KyNativeWindow>(t_window)};
  KyBitmap *t_whole = m_screen->snapshot(KyRectangle{kKySnapshotNoRect, 0, 0, 0}, &t_record, nullptr, nullptr);
  ASSERT_NE(t_whole, nullptr);
  EXPECT_EQ(t_whole->width, 40u);
  EXPECT_EQ(t_whole->height, 30u);
  EXPECT_TRUE(ShowsKnown(t_whole, 0, 0));
  KyBitmapDestroy(t_whole);

  // A rectangle of the window is relative to it, and comes back on the
  // screen.
  KyRectangle t_rect = {5, 6, 10, 8};
  KyBitmap *t_part = KyWindowsSnapshot(m_screen, t_rect, &t_record, nullptr);
  ASSERT_NE(t_part, nullptr);
  EXPECT_EQ(t_part->width, 10u);
  EXPECT_EQ(t_part->height, 8u);
  EXPECT_TRUE(ShowsKnown(t_part, 5, 6));
  EXPECT_EQ(t_rect.x, 105);
  EXPECT_EQ(t_rect.y, 126);
  KyBitmapDestroy(t_part);

  // A window that is gone gives nothing, and the process lives on.
  XDestroyWindow(m_display, t_window);
  m_windows.clear();
  XSync(m_display, False);
  EXPECT_EQ(m_screen->snapshot(KyRectangle{kKySnapshotNoRect, 0, 0, 0}, &t_record, nullptr, nullptr), nullptr);
}

TEST_F(DesktopServicesTest, SnapshotOfARectangleOfTheScreen) {
  KnownWindow(200, 220, 50, 40);
  KyBitmap *t_bitmap = m_screen->snapshot(KyRectangle{203, 224, 8, 6}, nullptr, nullptr, nullptr);
  ASSERT_NE(t_bitmap, nullptr);
  EXPECT_EQ(t_bitmap->width, 8u);
  EXPECT_TRUE(ShowsKnown(t_bitmap, 3, 4));
  KyBitmapDestroy(t_bitmap);

  // At another size the area is stretched to it.
  KyPoint t_size = {16, 12};
  t_bitmap = m_screen->snapshot(KyRectangle{203, 224, 8, 6}, nullptr, nullptr, &t_size);
  ASSERT_NE(t_bitmap, nullptr);
  EXPECT_EQ(t_bitmap->width, 16u);
  EXPECT_EQ(t_bitmap->height, 12u);
  EXPECT_EQ(KyBitmapRow(t_bitmap, 0)[0] >> 24, 255u);
  KyBitmapDestroy(t_bitmap);

  // An empty rectangle takes the window at its origin.
  t_bitmap = m_screen->snapshot(KyRectangle{210, 230, 0, 0}, nullptr, nullptr, nullptr);
  ASSERT_NE(t_bitmap, nullptr);
  EXPECT_EQ(t_bitmap->width, 50u);
  EXPECT_EQ(t_bitmap->height, 40u);
  EXPECT_TRUE(ShowsKnown(t_bitmap, 0, 0));
  KyBitmapDestroy(t_bitmap);

  // One pixel of the screen, as the mouseColor reads it.
  KyColor t_colour = {};
  ASSERT_TRUE(m_screen->getpixelcolor(205, 227, t_colour));
  EXPECT_EQ(t_colour.pixel, Known(5, 7));
  EXPECT_EQ(t_colour.red, ((Known(5, 7) >> 16) & 0xFF) * 257);

  // A rectangle reaching off the screen is clipped to it.
  KyRectangle t_rect = {1270, 1000, 40, 40};
  t_bitmap = KyWindowsSnapshot(m_screen, t_rect, nullptr, nullptr);
  ASSERT_NE(t_bitmap, nullptr);
  EXPECT_EQ(t_bitmap->width, 10u);
  EXPECT_EQ(t_bitmap->height, 24u);
  KyBitmapDestroy(t_bitmap);
}

TEST_F(DesktopServicesTest, RubberBandSelectsTheArea) {
  Window t_window = KnownWindow(300, 300, 60, 50);
  struct Case {
    int from_x, from_y, to_x, to_y;
    bool escape;
    uint32_t width, height;
  } const t_cases[] = {
      {310, 305, 330, 325, false, 20, 20},
      // Drawn up and to the left, the band is the same area.
      {340, 335, 320, 320, false, 20, 15},
      // Smaller than 4 by 4: nothing.
      {310, 310, 312, 313, false, 0, 0},
      {310, 310, 330, 330, true, 0, 0},
  };
  for (const Case &t_case : t_cases) {
    // The selection before went away and the window below was cleared.
    PaintKnown(t_window, 60, 50);
    std::thread t_person([&] {
      FakeInput t_input;
      ASSERT_TRUE(t_input.waitforclass("KySnapshotWinClass"));
      usleep(100000);
      t_input.move(t_case.from_x, t_case.from_y);
      t_input.button(1, true);
      t_input.move((t_case.from_x + t_case.to_x) / 2, (t_case.from_y + t_case.to_y) / 2);
      t_input.move(t_case.to_x, t_case.to_y);
      if (t_case.escape) t_input.key(XK_Escape);
      t_input.button(1, false);
    });
    KyBitmap *t_bitmap = m_screen->snapshot(KyRectangle{kKySnapshotNoRect, 0, 0, 0}, nullptr, nullptr, nullptr);
    t_person.join();
    if (t_case.width == 0) {
      EXPECT_EQ(t_bitmap, nullptr) << t_case.from_x;
      KyBitmapDestroy(t_bitmap);
      continue;
    }
    ASSERT_NE(t_bitmap, nullptr) << t_case.from_x;
    EXPECT_EQ(t_bitmap->width, t_case.width);
    EXPECT_EQ(t_bitmap->height, t_case.height);
    // The band is erased before the capture: the pixels are the window's.
    int t_left = std::min(t_case.from_x, t_case.to_x) - 300, t_top = std::min(t_case.from_y, t_case.to_y) - 300;
    EXPECT_TRUE(ShowsKnown(t_bitmap, t_left, t_top)) << t_case.from_x;
    KyBitmapDestroy(t_bitmap);
  }
}

std::string AtomName(Display *p_display, Window p_window, const char *p_property) {
  Atom t_type;
  int t_format;
  unsigned long t_count, t_after;
  unsigned char *t_data = nullptr;
  std::string t_name;
  if (XGetWindowProperty(p_display, p_window, XInternAtom(p_display, p_property, False), 0, 1, False, XA_ATOM,
                         &t_type, &t_format, &t_count, &t_after, &t_data) == Success &&
      t_data != nullptr) {
    if (t_count == 1) {
      char *t_text = XGetAtomName(p_display, *reinterpret_cast<Atom *>(t_data));
      t_name = t_text;
      XFree(t_text);
    }
    XFree(t_data);
  }
  return t_name;
}

TEST_F(DesktopServicesTest, BackdropCoversTheDesktopAndSendsItsClicks) {
  Window t_stack_window = KnownWindow(400, 400, 80, 60);
  m_screen->configurebackdrop(KyColor{0, 0x2020, 0x8080, 0x4040, 0}, nullptr, nullptr);
  m_screen->enablebackdrop(false);
  Window t_backdrop = KyWindowsBackdropWindow();
  ASSERT_NE(t_backdrop, 0u);
  EXPECT_EQ(AtomName(m_display, t_backdrop, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DESKTOP");
  EXPECT_EQ(AtomName(m_display, t_backdrop, "_NET_WM_STATE"), "_NET_WM_STATE_BELOW");
  XWindowAttributes t_attributes;
  ASSERT_TRUE(XGetWindowAttributes(m_display, t_backdrop, &t_attributes));
  // The work area is the whole display here: 2 pixels are left at the foot.
  EXPECT_EQ(t_attributes.width, 1280);
  EXPECT_EQ(t_attributes.height, 1022);
  Pump(0.1);
  uint32_t t_pixel = 0;
  ASSERT_TRUE(KyX11PixelAt(m_display, DefaultRootWindow(m_display), 10, 10, t_pixel));
  EXPECT_EQ(t_pixel, 0x208040u);
  // Below the other windows.
  ASSERT_TRUE(KyX11PixelAt(m_display, DefaultRootWindow(m_display), 401, 401, t_pixel));
  EXPECT_EQ(t_pixel, Known(1, 1));
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, DefaultRootWindow(m_display), "desktop_backdrop.png"));

  // A colour change repaints it.
  m_screen->configurebackdrop(KyColor{0, 0xFFFF, 0xCCCC, 0, 0}, nullptr, nullptr);
  ASSERT_TRUE(KyX11PixelAt(m_display, DefaultRootWindow(m_display), 10, 10, t_pixel));
  EXPECT_EQ(t_pixel, 0xFFCC00u);

  // A pattern tiles it: a 2 by 2 checkerboard of red and blue.
  uint32_t t_tile[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u};
  KyGfxImage *t_image = nullptr;
  ASSERT_TRUE(KyGfxImageCreateWithRasterCopy(KyGfxRaster{kKyGfxRasterFormatOpaque, 2, 2, 8, t_tile}, t_image));
  KyGfxPattern *t_pattern = nullptr;
  ASSERT_TRUE(KyGfxPatternCreate(t_image, KyGfxAffineTransform{1, 0, 0, 1, 0, 0}, 0, t_pattern));
  KyGfxImageRelease(t_image);
  m_screen->configurebackdrop(KyColor{0, 0xFFFF, 0xCCCC, 0, 0}, t_pattern, nullptr);
  KyGfxPatternRelease(t_pattern);
  uint32_t t_even = 0, t_odd = 0;
  ASSERT_TRUE(KyX11PixelAt(m_display, DefaultRootWindow(m_display), 10, 10, t_even));
  ASSERT_TRUE(KyX11PixelAt(m_display, DefaultRootWindow(m_display), 11, 10, t_odd));
  EXPECT_EQ(t_even, 0xFF0000u);
  EXPECT_EQ(t_odd, 0x0000FFu);
  m_screen->configurebackdrop(KyColor{0, 0xFFFF, 0xCCCC, 0, 0}, nullptr, nullptr);

  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 20, 20, 0);
  XTestFakeButtonEvent(m_display, 1, True, 0);
  XTestFakeButtonEvent(m_display, 1, False, 0);
  XTestFakeButtonEvent(m_display, 3, True, 0);
  XTestFakeButtonEvent(m_display, 3, False, 0);
  XFlush(m_display);
  ASSERT_TRUE(PumpUntilLogged("up 2"));
  EXPECT_EQ(m_harness.global("gLog"), "down 1\nup 1\ndown 2\nup 2\n");
  (void)t_stack_window;

  // A change of the work area moves the backdrop and tells the card.
  long t_area[4] = {0, 30, 1280, 900};
  XChangeProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "_NET_WORKAREA", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(t_area), 4);
  XFlush(m_display);
  ASSERT_TRUE(PumpUntilLogged("changed"));
  ASSERT_TRUE(XGetWindowAttributes(m_display, t_backdrop, &t_attributes));
  EXPECT_EQ(t_attributes.y, 30);
  EXPECT_EQ(t_attributes.height, 900);
  XDeleteProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "_NET_WORKAREA", False));

  Pump(0.1);

  // The work area is the whole display again; hiding the taskbar leaves
  // other programs and the backdrop alone.
  m_screen->hidetaskbar();
  m_screen->hidetaskbar();
  ASSERT_TRUE(XGetWindowAttributes(m_display, t_backdrop, &t_attributes));
  EXPECT_EQ(t_attributes.y, 0);
  EXPECT_EQ(t_attributes.height, 1024);
  m_screen->disablebackdrop(false);
  EXPECT_EQ(KyWindowsBackdropWindow(), 0u);
  XSync(m_display, False);
  ASSERT_TRUE(XGetWindowAttributes(m_display, t_backdrop, &t_attributes));
  EXPECT_EQ(t_attributes.map_state, IsUnmapped);
  // ...but a backdrop made while it is hidden covers the whole display.
  m_screen->enablebackdrop(true);
  t_backdrop = KyWindowsBackdropWindow();
  ASSERT_NE(t_backdrop, 0u);
  ASSERT_TRUE(XGetWindowAttributes(m_display, t_backdrop, &t_attributes));
  EXPECT_EQ(t_attributes.height, 1024);
  m_screen->disablebackdrop(true);
}

bool IsMapped(Display *p_display, Window p_window) {
  XWindowAttributes t_attributes;
  XSync(p_display, False);
  return XGetWindowAttributes(p_display, p_window, &t_attributes) && t_attributes.map_state == IsViewable;
}

TEST_F(DesktopServicesTest, HiddenPalettesFollowTheApplication) {
  Window t_main = KnownWindow(10, 10, 30, 30), t_palette = KnownWindow(50, 10, 30, 30);
  KyWindowRecord t_main_record = {kKyWindowKindWindow, static_cast<KyNativeWindow>(t_main)};
  KyWindowRecord t_palette_record = {kKyWindowKindWindow, static_cast<KyNativeWindow>(t_palette)};
  KyStack *t_tools = new KyStack();
  t_tools->setparent(Kydispatcher);
  Kydispatcher->appendstack(t_tools);
  m_stack->setwindow(&t_main_record);
  m_stack->setmode(1);
  t_tools->setwindow(&t_palette_record);
  t_tools->setmode(4);
  t_tools->setflag(true, kKyObjectFlagVisible);
  m_stack->setflag(true, kKyObjectFlagVisible);
  // Open, so their modes count: the object base's open, on the windows the
  // test made.
  t_tools->KyObject::open();
  m_stack->KyObject::open();
  KyStackList t_list;
  KyStackList *t_saved = Kystacks;
  Kystacks = &t_list;
  ASSERT_TRUE(t_list.add(m_stack));
  ASSERT_TRUE(t_list.add(t_tools));

  Kyhidepalettes = true;
  KyWindowsActivatePalettes(m_screen, true);
  EXPECT_FALSE(IsMapped(m_display, t_palette));
  EXPECT_TRUE(IsMapped(m_display, t_main));
  KyWindowsActivatePalettes(m_screen, false);
  EXPECT_TRUE(IsMapped(m_display, t_palette));
  // Without hidePalettes they stay.
  Kyhidepalettes = false;
  KyWindowsActivatePalettes(m_screen, true);
  EXPECT_TRUE(IsMapped(m_display, t_palette));
  // Nor with palettes alone on the screen.
  Kyhidepalettes = true;
  t_list.remove(m_stack);
  KyWindowsActivatePalettes(m_screen, true);
  EXPECT_TRUE(IsMapped(m_display, t_palette));

  Kyhidepalettes = false;
  t_list.remove(t_tools);
  Kystacks = t_saved;
  m_stack->setwindow(nullptr);
  t_tools->setwindow(nullptr);
  t_tools->close();
  m_stack->close();
}

// A tray of the test's own: owns the selection, takes the dock request
// and embeds the icon window in a window of its own.
class Tray {
 public:
  Tray() : m_display(XOpenDisplay(nullptr)) {
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 600, 10, 100, 30, 0, 0, 0x404040);
    XSetWindowAttributes t_attributes;
    t_attributes.override_redirect = True;
    XChangeWindowAttributes(m_display, m_window, CWOverrideRedirect, &t_attributes);
    XMapRaised(m_display, m_window);
    Atom t_selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(m_display, t_selection, m_window, CurrentTime);
    XEvent t_event;
    memset(&t_event, 0, sizeof(t_event));
    t_event.xclient.type = ClientMessage;
    t_event.xclient.window = DefaultRootWindow(m_display);
    t_event.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
    t_event.xclient.format = 32;
    t_event.xclient.data.l[0] = CurrentTime;
    t_event.xclient.data.l[1] = static_cast<long>(t_selection);
    t_event.xclient.data.l[2] = static_cast<long>(m_window);
    XSendEvent(m_display, DefaultRootWindow(m_display), False, StructureNotifyMask, &t_event);
    XSync(m_display, False);
  }
  ~Tray() {
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
  }
  // Takes one dock request, embeds the window at (10, 4); answers it.
  Window dock() {
    Atom t_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
    Window t_icon = 0;
    WaitUntil([&] {
      while (XPending(m_display) != 0) {
        XEvent t_event;
        XNextEvent(m_display, &t_event);
        if (t_event.type == ClientMessage && t_event.xclient.message_type == t_opcode &&
            t_event.xclient.data.l[1] == 0)
          t_icon = static_cast<Window>(t_event.xclient.data.l[2]);
      }
      return t_icon != 0;
    });
    if (t_icon == 0) return 0;
    XReparentWindow(m_display, t_icon, m_window, 10, 4);
    XMapWindow(m_display, t_icon);
    XSync(m_display, False);
    return t_icon;
  }
  Display *display() const { return m_display; }

 private:
  Display *m_display;
  Window m_window;
};

TEST_F(DesktopServicesTest, StatusIconWithoutATrayIsNotAvailable) {
  KyBitmap *t_icon = nullptr;
  ASSERT_TRUE(KyBitmapCreate(4, 4, t_icon));
  KyBitmapSetAllAlpha(t_icon, 255);
  EXPECT_EQ(KyWindowsStatusIconShow(m_screen, t_icon, nullptr, "Tip"), kKyWindowsStatusIconWaiting);
  KyBitmapDestroy(t_icon);
  // From a script the answer is in the result.
  ASSERT_TRUE(m_harness.load("on probe\n  set the statusIcon to 1003\n  return the result\nend probe\n"))
      << m_harness.parseerrors();
  EXPECT_EQ(m_harness.call("probe").result, "status icon not available");
  Kystatusicon = 0;
}

TEST_F(DesktopServicesTest, StatusIconDocksInATrayAndSendsClicksAndPicks) {
  // A red icon, half of it transparent.
  KyBitmap *t_icon = nullptr;
  ASSERT_TRUE(KyBitmapCreate(22, 22, t_icon));
  for (uint32_t y = 0; y < 22; y++)
    for (uint32_t x = 0; x < 22; x++) KyBitmapRow(t_icon, y)[x] = x < 11 ? 0xFFFF0000u : 0;
  EXPECT_EQ(KyWindowsStatusIconShow(m_screen, t_icon, "File\n\tOpen|open\n\t-\n(Quit|quit", "Tip"),
            kKyWindowsStatusIconWaiting);
  KyBitmapDestroy(t_icon);

  // The tray starts later and announces itself; the icon docks.
  Tray t_tray;
  Pump(0.2);
  EXPECT_EQ(KyWindowsStatusIconGetState(), kKyWindowsStatusIconDocked);
  Window t_docked = t_tray.dock();
  ASSERT_EQ(t_docked, KyWindowsStatusIconWindow());
  Pump(0.2);
  uint32_t t_pixel = 0;
  ASSERT_TRUE(KyX11PixelAt(m_display, DefaultRootWindow(m_display), 600 + 10 + 3, 4 + 10, t_pixel));
  EXPECT_EQ(t_pixel, 0xFF0000u);
  // The tray's own grey shows through the clear half.
  ASSERT_TRUE(KyX11PixelAt(m_display, DefaultRootWindow(m_display), 600 + 10 + 18, 4 + 10, t_pixel));
  EXPECT_EQ(t_pixel, 0x404040u);
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, DefaultRootWindow(m_display), "desktop_status_icon.png"));

  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 615, 14, 0);
  XTestFakeButtonEvent(m_display, 1, True, 0);
  XTestFakeButtonEvent(m_display, 1, False, 0);
  XFlush(m_display);
  ASSERT_TRUE(PumpUntilLogged("click 1"));
  // Two quick clicks: a click, then a double click without a second click.
  XTestFakeButtonEvent(m_display, 2, True, 0);
  XTestFakeButtonEvent(m_display, 2, False, 0);
  XTestFakeButtonEvent(m_display, 2, True, 0);
  XTestFakeButtonEvent(m_display, 2, False, 0);
  XFlush(m_display);
  ASSERT_TRUE(PumpUntilLogged("double 3"));
  Pump(0.1);
  EXPECT_EQ(m_harness.global("gLog"), "click 1\nclick 3\ndouble 3\n");
  m_harness.setglobal("gLog", "");

  // Right-clicks the icon after the double-click time, lets the person act
  // on the menu once it shows, and answers what the script logged.
  auto MenuSession = [&](const std::function<void(FakeInput &)> &p_person) {
    usleep(Kydoubleclickinterval * 1000 + 50000);
    m_harness.setglobal("gLog", "");
    std::thread t_person([&] {
      FakeInput t_input;
      if (t_input.waitforclass("KyMenuWinClass")) p_person(t_input);
    });
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), 615, 14, 0);
    XTestFakeButtonEvent(m_display, 3, True, 0);
    XTestFakeButtonEvent(m_display, 3, False, 0);
    XFlush(m_display);
    PumpUntilLogged("opening");
    t_person.join();
    WaitUntil([&] { return KyWindowsStatusIconMenuWindow() == 0; });
    Pump(0.2);
    return m_harness.global("gLog");
  };

  // The right button opens the menu; the keyboard picks Open in File.
  EXPECT_EQ(MenuSession([](FakeInput &p_input) {
              usleep(100000);
              p_input.key(XK_Down);
              p_input.key(XK_Right);
              usleep(100000);
              KyX11Screenshot(p_input.display(), DefaultRootWindow(p_input.display()), "desktop_status_menu.png");
              p_input.key(XK_Return);
            }),
            "opening\npick File|open\n");

  // With the pointer: over File its submenu opens, a click on Open picks.
  EXPECT_EQ(MenuSession([](FakeInput &p_input) {
              std::vector<XRectangle> t_menus = p_input.windowsofclass("KyMenuWinClass");
              ASSERT_EQ(t_menus.size(), 1u);
              p_input.move(t_menus[0].x + 20, t_menus[0].y + 9);
              ASSERT_TRUE(WaitUntil([&] { return p_input.windowsofclass("KyMenuWinClass").size() == 2; }));
              t_menus = p_input.windowsofclass("KyMenuWinClass");
              p_input.move(t_menus[1].x + 20, t_menus[1].y + 9);
              p_input.button(1, true);
              p_input.button(1, false);
            }),
            "opening\npick File|open\n");

  // A click outside the menu closes it with nothing picked.
  EXPECT_EQ(MenuSession([](FakeInput &p_input) {
              p_input.move(900, 700);
              p_input.button(1, true);
              p_input.button(1, false);
            }),
            "opening\n");

  // Removing the icon takes its window away.
  EXPECT_EQ(KyWindowsStatusIconShow(m_screen, nullptr, nullptr, nullptr), kKyWindowsStatusIconNone);
  EXPECT_EQ(KyWindowsStatusIconWindow(), 0u);
}

}  // namespace
