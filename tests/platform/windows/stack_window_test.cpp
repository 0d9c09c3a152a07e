// Stack windows on an X server of the test's own: the hints a window's mode
// and decorations give, read back with Xlib; redraws of a region reaching
// the window and nothing else; Expose repainting from the backing; window
// shapes; a change of opacity making the window again in place.
// gtest before Xlib: Xlib's macros (None, Bool) break its templates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_region.h"
#include "graphics/stack_surface.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/stack_window_style.h"
#include "platform/windows/window_shape.h"
#include "platform/windows/window_surface.h"
#include "platform/windows/windows_screen.h"
#include "support/x11_properties.h"
#include "support/x11_screenshot.h"
#include "support/xvfb_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace {

// Shared by the tests of a suite. The parameterised suite inherits the set-up and tear-down, so
// the server is started and stopped again for it.
KyXvfbDisplay s_server;

// A stack whose renderer counts its calls and fills with one colour.
class CountingStack : public KyStack {
 public:
  // The counter tells a real render from a repaint out of the backing: the latter leaves it
  // unchanged.
  void renderview(KyStackSurface &p_surface, const KyGfxRegion *p_region) override {
    renders++;
    FillRegion(p_surface, p_region, colour);
  }

  // Fills the box around the region, not its separate rectangles. When the region has gaps the
  // fill covers them as well, and it is up to the window code to keep those pixels off the screen,
  // which the region tests check.
  static void FillRegion(KyStackSurface &p_surface, const KyGfxRegion *p_region, uint32_t p_colour) {
    KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(p_region);
    KyGfxContext *t_context = nullptr;
    KyGfxIntegerRectangle t_part;
    // When the lock is refused nothing was locked, so there is nothing to release. On success
    // t_part receives the area granted, and the same rectangle must go back to unlockgraphics.
    if (!p_surface.lockgraphics(t_bounds.x, t_bounds.y, t_bounds.width, t_bounds.height, t_context, t_part)) return;
    // Splits 0xRRGGBB into fractions of one: 0x336699 becomes 0.2, 0.4, 0.6, with full alpha.
    KyGfxContextSetFillRGBAColor(t_context, ((p_colour >> 16) & 0xFF) / 255.0f, ((p_colour >> 8) & 0xFF) / 255.0f,
                                 (p_colour & 0xFF) / 255.0f, 1.0f);
    KyGfxContextBeginPath(t_context);
    KyGfxContextAddRectangle(t_context, KyGfxRectangleFromIntegerRectangle(t_bounds));
    KyGfxContextFill(t_context);
    p_surface.unlockgraphics(t_part, t_context);
  }

  int renders = 0;
  uint32_t colour = 0x336699;
};

// The bitmap is only a step between raster and shape and is destroyed here, so the shape has to
// stand on its own afterwards. A raster that cannot be converted gives null.
std::unique_ptr<KyWindowShape> ShapeOf(const KyGfxRaster &p_image) {
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapFromRaster(p_image, t_bitmap)) return nullptr;
  std::unique_ptr<KyWindowShape> t_shape = KyWindowsWindowShapeFromImage(t_bitmap);
  KyBitmapDestroy(t_bitmap);
  return t_shape;
}

// Render callback for Update: p_data points to the colour to fill with. It goes around the stack's
// renderview, so the render counter stays as it was.
bool FillWith(KyStack &, KyStackSurface &p_surface, const KyGfxRegion *p_region, void *p_data) {
  CountingStack::FillRegion(p_surface, p_region, *static_cast<uint32_t *>(p_data));
  return true;
}

// Every test gets a fresh screen and fresh name tables on the shared server. Windows have to be
// unmade before TearDown, since Unmake works through the screen and its display connection; the
// Made guards in the tests see to that.
class StackWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(s_server.start()) << s_server.error(); }
  static void TearDownTestSuite() { s_server.stop(); }

  void SetUp() override {
    ASSERT_TRUE(KyNameTableInitialize());
    ASSERT_TRUE(KyNamesInitialize());
    // The previous global screen is put aside so that TearDown can restore it.
    m_saved_screen = Kyscreen;
    m_screen = new KyWindowsScreen();
    ASSERT_TRUE(m_screen->open());
    Kyscreen = m_screen;
    m_display = m_screen->getxdisplay();
    m_windows = KyX11StackWindowsGet();
  }

  void TearDown() override {
    // Undoes SetUp backwards: the screen goes while the names still exist, and the names go before
    // the table that holds them.
    delete m_screen;
    Kyscreen = m_saved_screen;
    KyNamesFinalize();
    KyNameTableFinalize();
  }

  // The window's platform parts, then what the screen would destroy.
  void Unmake(KyStack &x_stack) {
    // Read first, so the record is still at hand after the platform has dropped its parts. It is
    // null when the window was never made, and then there is nothing more to destroy.
    KyWindow t_record = x_stack.getwindowrecord();
    m_windows->destroywindowparts(x_stack);
    if (t_record == nullptr) return;
    // The screen forgets the window while its id is still valid. The record is deleted after its
    // window, and the stack's pointer is cleared so that the stack's destructor does not meet a
    // deleted record.
    m_screen->forgetwindow(static_cast<Window>(t_record->handle));
    XDestroyWindow(m_display, static_cast<Window>(t_record->handle));
    delete t_record;
    x_stack.setwindow(nullptr);
  }

  // Unmakes the stack's window when it goes, before the stack does.
  class Made {
   public:
    // Locals are destroyed in reverse order, so a guard must be declared after its stack. It may
    // be declared before the window is made, and it then also cleans up when an ASSERT leaves the
    // test early.
    Made(StackWindowTest &p_test, KyStack &p_stack) : m_test(p_test), m_stack(p_stack) {}
    ~Made() { m_test.Unmake(m_stack); }
    // A copy would unmake the same window twice.
    Made(const Made &) = delete;
    Made &operator=(const Made &) = delete;

   private:
    StackWindowTest &m_test;
    KyStack &m_stack;
  };

  // The mode is set before the window is created because the style, hints and class are derived
  // from it. The window is left unmapped, which is enough for tests that only read properties.
  void Make(KyStack &x_stack, uint32_t p_mode, KyRectangle p_rect = {120, 80, 200, 150}) {
    x_stack.setmode(p_mode);
    // The object's own rectangle: a stack's setrect would count as placed
    // by a script.
    x_stack.KyObject::setrect(p_rect);
    EXPECT_TRUE(x_stack.createwindow());
  }

  Window XOf(const KyStack &p_stack) { return m_windows->getxwindow(p_stack); }

  // A toplevel stack's window, mapped and drawn.
  Window MakeShown(KyStack &x_stack, KyRectangle p_rect) {
    Make(x_stack, kKyStackModeToplevel, p_rect);
    Window t_window = XOf(x_stack);
    MapAndWait(t_window);
    return t_window;
  }

  // Waits for the map to take effect, up to 200 times 5 ms, about a second, then handles the
  // events it caused. The first Expose is among them, so the stack has been rendered when this
  // returns.
  void MapAndWait(Window p_window) {
    XMapWindow(m_display, p_window);
    XSync(m_display, False);
    for (int i = 0; i < 200; i++) {
      XWindowAttributes t_attributes;
      XGetWindowAttributes(m_display, p_window, &t_attributes);
      if (t_attributes.map_state == IsViewable) break;
      usleep(5000);
    }
    PumpAll();
  }

  void Pump() { m_screen->wait(0.05, true, false); }

  // Pumps until every event the server sent so far was handled: a short
  // wait handles one event a pass and may end, on a loaded machine, with
  // some still queued.
  void PumpAll() {
    XSync(m_display, False);
    auto t_start = std::chrono::steady_clock::now();
    // Pumps at least once, then for as long as events are queued. The ten-second limit keeps a
    // window that goes on producing events from hanging the test.
    do
      Pump();
    while (XPending(m_display) != 0 && std::chrono::steady_clock::now() - t_start < std::chrono::seconds(10));
  }

  std::vector<unsigned long> Longs(Window p_window, const char *p_property, Atom p_type) {
    return KyX11PropertyLongs(m_display, p_window, p_property, p_type);
  }

  std::string AtomName(unsigned long p_atom) { return KyX11AtomName(m_display, p_atom); }

  // Keeps the order in which the atoms stand in the property, so a comparison with a list checks
  // the order too.
  std::vector<std::string> States(Window p_window) {
    std::vector<std::string> t_names;
    for (unsigned long t_atom : Longs(p_window, "_NET_WM_STATE", XA_ATOM)) t_names.push_back(AtomName(t_atom));
    return t_names;
  }

  uint32_t Pixel(Window p_window, int p_x, int p_y) {
    uint32_t t_pixel = 0;
    EXPECT_TRUE(KyX11PixelAt(m_display, p_window, p_x, p_y, t_pixel));
    // The top byte is dropped because a 32-bit window has its alpha there.
    return t_pixel & 0xFFFFFF;
  }

  // The caller owns the region and must release it with KyGfxRegionDestroy.
  KyGfxRegion *Region(std::initializer_list<KyGfxIntegerRectangle> p_rects) {
    KyGfxRegion *t_region = nullptr;
    EXPECT_TRUE(KyGfxRegionCreate(t_region));
    for (const KyGfxIntegerRectangle &t_rect : p_rects) KyGfxRegionAddRect(t_region, t_rect);
    return t_region;
  }

  // Draws through the callback with the address of a local and frees the region straight
  // afterwards, so it relies on the drawing being finished when updatewindowwith returns.
  void Update(KyStack &p_stack, std::initializer_list<KyGfxIntegerRectangle> p_rects, uint32_t p_colour) {
    KyGfxRegion *t_region = Region(p_rects);
    p_stack.updatewindowwith(t_region, &FillWith, &p_colour);
    KyGfxRegionDestroy(t_region);
  }

  KyScreen *m_saved_screen = nullptr;
  KyWindowsScreen *m_screen = nullptr;
  Display *m_display = nullptr;
  KyX11StackWindows *m_windows = nullptr;
};

TEST_F(StackWindowTest, PropertiesFollowModeAndDecorations) {
  // An owner for the dialogs and palettes.
  KyStack t_owner;
  Made t_made_owner(*this, t_owner);
  Make(t_owner, kKyStackModeToplevel, {10, 10, 100, 100});
  // Declared after the owner stack, so the global is set back before that stack is destroyed.
  KyScopedRestore<KyStack *> t_default(Kydefaultstack, &t_owner);

  struct Case {
    uint32_t mode;
    bool custom;
    uint16_t decorations;
    const char *type;
    bool override_redirect;
    bool transient;
    unsigned long motif_decorations;
    std::vector<std::string> states;
    const char *wm_class;
  };
  // The stacks keep their default resizable flag. The decoration masks shrink with the mode: 0x7E
  // for a toplevel, 0x3E for a palette, 0x0E for a modal and 0 for popups. The states are listed
  // in the order the property must hold them.
  const Case t_cases[] = {
      {kKyStackModeToplevel, false, 0, "_NET_WM_WINDOW_TYPE_NORMAL", false, false, 0x7E, {}, "KyWinClassW"},
      {kKyStackModePalette, false, 0, "_NET_WM_WINDOW_TYPE_UTILITY", false, true, 0x3E,
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, "KyWinClassW"},
      {kKyStackModeModal, false, 0, "_NET_WM_WINDOW_TYPE_DIALOG", false, true, 0x0E,
       {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_MODAL"}, "KyWinClassW"},
      {kKyStackModePopup, false, 0, "_NET_WM_WINDOW_TYPE_POPUP_MENU", true, false, 0,
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, "KyPopupWinClass"},
      {kKyStackModeTooltip, false, 0, "_NET_WM_WINDOW_TYPE_TOOLTIP", true, false, 0,
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, "KyPopupWinClass"},
      {kKyStackModeToplevel, true, kKyDecorationTitle | kKyDecorationAlwaysOnTop, "_NET_WM_WINDOW_TYPE_NORMAL", false,
       false, 0x0E, {"_NET_WM_STATE_ABOVE"}, "KyWinClassW"},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.type);
    KyStack t_stack;
    // The name has one character outside ASCII, stored as the single byte E9, so that the two name
    // properties below must differ.
    ASSERT_TRUE(t_stack.setname("Caf\xE9 stack"));
    t_stack.setflag(t_case.custom, kKyStackFlagDecorations);
    t_stack.setdecorations(t_case.decorations);
    Made t_made_stack(*this, t_stack);
    Make(t_stack, t_case.mode, {150, 90, 240, 130});
    Window t_window = XOf(t_stack);
    ASSERT_NE(t_window, 0u);
    EXPECT_EQ(t_stack.getwindowrecord()->handle, t_window);

    char *t_name = nullptr;
    ASSERT_TRUE(XFetchName(m_display, t_window, &t_name));
    EXPECT_STREQ(t_name, "Caf\xE9 stack");
    XFree(t_name);
    Atom t_type;
    int t_format;
    unsigned long t_count, t_after;
    unsigned char *t_data = nullptr;
    // _NET_WM_NAME is UTF-8 by convention, so E9 must arrive as the two bytes C3 A9, while the
    // older name property above keeps the single byte. The length argument counts 32-bit units: 64
    // allow 256 bytes.
    XGetWindowProperty(m_display, t_window, XInternAtom(m_display, "_NET_WM_NAME", False), 0, 64, False,
                       AnyPropertyType, &t_type, &t_format, &t_count, &t_after, &t_data);
    ASSERT_NE(t_data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(t_data), t_count), "Caf\xC3\xA9 stack");
    XFree(t_data);

    XClassHint t_class;
    ASSERT_TRUE(XGetClassHint(m_display, t_window, &t_class));
    EXPECT_STREQ(t_class.res_name, "qor");
    EXPECT_STREQ(t_class.res_class, t_case.wm_class);
    // Xlib allocates the two strings separately, so each is freed on its own.
    XFree(t_class.res_name);
    XFree(t_class.res_class);

    std::vector<unsigned long> t_types =
        Longs(t_window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    ASSERT_EQ(t_types.size(), 1u);
    EXPECT_EQ(AtomName(t_types[0]), t_case.type);
    EXPECT_EQ(States(t_window), t_case.states);

    std::vector<unsigned long> t_motif =
        Longs(t_window, "_MOTIF_WM_HINTS", XInternAtom(m_display, "_MOTIF_WM_HINTS", False));
    // The Motif property is five longs: flags, functions, decorations, input mode and status.
    // Flags of 3 declare the functions and the decorations valid.
    ASSERT_EQ(t_motif.size(), 5u);
    EXPECT_EQ(t_motif[0], 3u);
    EXPECT_EQ(t_motif[2], t_case.motif_decorations);

    XWindowAttributes t_attributes;
    XGetWindowAttributes(m_display, t_window, &t_attributes);
    EXPECT_EQ(t_attributes.override_redirect != 0, t_case.override_redirect);
    EXPECT_EQ(t_attributes.x, 150);
    EXPECT_EQ(t_attributes.width, 240);

    Window t_transient = 0;
    bool t_has_transient = XGetTransientForHint(m_display, t_window, &t_transient) != 0;
    EXPECT_EQ(t_has_transient, t_case.transient);
    if (t_case.transient) {
      EXPECT_EQ(t_transient, XOf(t_owner));
    }

    std::vector<unsigned long> t_mode = Longs(t_window, "_QOR_WINDOW_MODE", XA_CARDINAL);
    ASSERT_EQ(t_mode.size(), 1u);
    EXPECT_EQ(t_mode[0], t_case.mode);
    // The value is the drag-and-drop protocol version that the window announces.
    EXPECT_EQ(Longs(t_window, "XdndAware", XA_ATOM), std::vector<unsigned long>{5});
  }
}

TEST_F(StackWindowTest, SizeHintsKeepLimitsAndPlace) {
  KyStack t_fixed;
  // A stack that cannot be resized gets equal smallest and largest sizes, both its present 300 by
  // 200, which is how X tells a window manager to keep the size.
  t_fixed.setflag(false, kKyStackFlagResizable);
  Made t_made_fixed(*this, t_fixed);
  Make(t_fixed, kKyStackModeToplevel, {40, 50, 300, 200});
  XSizeHints t_hints;
  long t_supplied;
  ASSERT_TRUE(XGetWMNormalHints(m_display, XOf(t_fixed), &t_hints, &t_supplied));
  EXPECT_EQ(t_hints.min_width, 300);
  EXPECT_EQ(t_hints.max_width, 300);
  EXPECT_EQ(t_hints.max_height, 200);
  EXPECT_NE(t_hints.flags & USPosition, 0);
  EXPECT_EQ(t_hints.x, 40);

  KyStack t_large;
  // The limits are smallest width and height, then largest width and height. Both maxima exceed
  // what the hints may hold and come back as 32767.
  t_large.setsizelimits(50, 60, 40000, 65535);
  t_large.setflag(true, kKyStackFlagWindowManagerPlace);
  Made t_made_large(*this, t_large);
  Make(t_large, kKyStackModeToplevel, {40, 50, 300, 200});
  ASSERT_TRUE(XGetWMNormalHints(m_display, XOf(t_large), &t_hints, &t_supplied));
  EXPECT_EQ(t_hints.min_width, 50);
  EXPECT_EQ(t_hints.min_height, 60);
  EXPECT_EQ(t_hints.max_width, 32767);
  EXPECT_EQ(t_hints.max_height, 32767);
  // The window manager places it.
  EXPECT_EQ(t_hints.flags & (USPosition | PPosition), 0);
}

TEST_F(StackWindowTest, MovesResizesAndFlagsReachTheWindow) {
  CountingStack t_stack;
  Made t_made(*this, t_stack);
  Window t_window = MakeShown(t_stack, {100, 100, 200, 150});
  // The returned rectangle is the one before the change, so the old position and width are
  // expected here and the new ones only from getwindowrect.
  KyRectangle t_before = t_stack.setwindowrect({140, 120, 260, 90});
  EXPECT_EQ(t_before.x, 100);
  EXPECT_EQ(t_before.width, 200);
  XSync(m_display, False);
  KyRectangle t_now = t_stack.getwindowrect();
  EXPECT_EQ(t_now.x, 140);
  EXPECT_EQ(t_now.y, 120);
  EXPECT_EQ(t_now.width, 260);
  EXPECT_EQ(t_now.height, 90);
  // A frame from a window manager counts in the outer rectangle; asking
  // for the same content again moves nothing.
  long t_extents[4] = {4, 6, 20, 5};
  // The extents are left 4, right 6, top 20 and bottom 5. The outer rectangle is then x 140 - 4 =
  // 136, y 120 - 20 = 100, width 260 + 4 + 6 = 270 and height 90 + 20 + 5 = 115. Xlib takes data
  // of format 32 as an array of long, whatever the size of a long.
  XChangeProperty(m_display, t_window, XInternAtom(m_display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(t_extents), 4);
  XSync(m_display, False);
  KyRectangle t_outer = t_stack.getwindowrect();
  EXPECT_EQ(t_outer.x, 136);
  EXPECT_EQ(t_outer.y, 100);
  EXPECT_EQ(t_outer.width, 270);
  EXPECT_EQ(t_outer.height, 115);
  // The argument is the content rectangle, but the result includes the frame, so the two differ
  // although nothing moves.
  KyRectangle t_again = t_stack.setwindowrect({140, 120, 260, 90});
  EXPECT_EQ(t_again.x, 136);
  EXPECT_EQ(t_again.height, 115);
  XSizeHints t_hints;
  long t_supplied;
  ASSERT_TRUE(XGetWMNormalHints(m_display, t_window, &t_hints, &t_supplied));
  // With static gravity a position refers to the content, so a frame put around the window does
  // not shift it.
  EXPECT_EQ(t_hints.win_gravity, StaticGravity);
  // The backing follows the size and is stale until rendered whole.
  const KyWindowBacking *t_backing = m_windows->getbacking(t_stack);
  EXPECT_EQ(t_backing->width(), 260u);
  EXPECT_EQ(t_backing->height(), 90u);
  Pump();
  // One update over the full 260 by 90 makes the backing valid. The pixel read below, 255,85, is
  // beyond the old width of 200, so it proves that the added part is drawn.
  Update(t_stack, {{0, 0, 260, 90}}, 0x405060);
  EXPECT_TRUE(t_backing->isvalid());
  EXPECT_EQ(Pixel(t_window, 255, 85), 0x405060u);

  // Ignoring the mouse: input passes through (an empty input shape).
  t_stack.setflag2(true, kKyStackFlag2IgnoreMouseEvents);
  // The flag alone changes only the stack; this call carries it to the window.
  t_stack.setwindowexstyle();
  // Starts at -1, so that an expected count of 0 cannot come from a query that stored nothing.
  int t_count = -1, t_ordering = 0;
  XRectangle *t_rects = XShapeGetRectangles(m_display, t_window, ShapeInput, &t_count, &t_ordering);
  EXPECT_EQ(t_count, 0);
  if (t_rects != nullptr) XFree(t_rects);
  t_stack.setflag2(false, kKyStackFlag2IgnoreMouseEvents);
  t_stack.setwindowexstyle();
  t_rects = XShapeGetRectangles(m_display, t_window, ShapeInput, &t_count, &t_ordering);
  // One rectangle again: the default input shape, the window as a whole.
  EXPECT_EQ(t_count, 1);
  if (t_rects != nullptr) XFree(t_rects);

  t_stack.enablewindow(false);
  XWMHints *t_wm_hints = XGetWMHints(m_display, t_window);
  ASSERT_NE(t_wm_hints, nullptr);
  // A disabled window tells the window manager that it does not want the keyboard focus.
  EXPECT_EQ(t_wm_hints->input, False);
  XFree(t_wm_hints);
}

// Runs each of its tests twice, with the backing in shared memory and without. The choice is a
// global setting, so it is made before the base SetUp and before any window exists.
class StackWindowUpdateTest : public StackWindowTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    m_saved_shm = KyWindowBackingGetSharedMemory();
    KyWindowBackingSetSharedMemory(GetParam());
    StackWindowTest::SetUp();
  }
  void TearDown() override {
    // The screen goes first; the saved setting is restored once nothing made under the other one
    // is left.
    StackWindowTest::TearDown();
    KyWindowBackingSetSharedMemory(m_saved_shm);
  }
  bool m_saved_shm = true;
};

TEST_P(StackWindowUpdateTest, RegionReachesTheWindowAndNothingElse) {
  CountingStack t_stack;
  Made t_made_stack(*this, t_stack);
  Make(t_stack, kKyStackModeToplevel, {100, 100, 200, 150});
  Window t_window = XOf(t_stack);
  // Makes sure the parameter took effect, since otherwise both runs could test the same path.
  EXPECT_EQ(m_windows->getbacking(t_stack)->usessharedmemory(), GetParam());
  MapAndWait(t_window);
  EXPECT_EQ(Pixel(t_window, 5, 5), 0x336699u);  // the Expose of the mapping rendered the stack

  Update(t_stack, {{0, 0, 200, 150}}, 0x102030);
  EXPECT_EQ(Pixel(t_window, 0, 0), 0x102030u);
  EXPECT_EQ(Pixel(t_window, 199, 149), 0x102030u);
  // The box around these two rectangles runs from 20,30 to 160,110, and the callback fills all of
  // it. Whatever lies in the box but outside both rectangles must stay 0x102030.
  Update(t_stack, {{20, 30, 50, 40}, {150, 100, 10, 10}}, 0xC08040);
  EXPECT_EQ(Pixel(t_window, 20, 30), 0xC08040u);
  // Last pixel of the first rectangle: 20 + 50 - 1 and 30 + 40 - 1.
  EXPECT_EQ(Pixel(t_window, 69, 69), 0xC08040u);
  EXPECT_EQ(Pixel(t_window, 155, 105), 0xC08040u);
  // The first pixels to the right, to the left and below the first rectangle, then 100,100 in the
  // gap between the two.
  EXPECT_EQ(Pixel(t_window, 70, 30), 0x102030u);
  EXPECT_EQ(Pixel(t_window, 19, 30), 0x102030u);
  EXPECT_EQ(Pixel(t_window, 20, 70), 0x102030u);
  EXPECT_EQ(Pixel(t_window, 100, 100), 0x102030u);

  // A region wholly outside the window draws nothing.
  int t_renders = t_stack.renders;
  KyGfxRegion *t_outside = Region({{300, 300, 10, 10}});
  t_stack.updatewindowregion(t_outside);
  KyGfxRegionDestroy(t_outside);
  EXPECT_EQ(t_stack.renders, t_renders);
}

TEST_P(StackWindowUpdateTest, ExposeRepaintsFromTheBacking) {
  CountingStack t_stack;
  Made t_made_stack(*this, t_stack);
  Window t_window = MakeShown(t_stack, {100, 100, 200, 150});
  Update(t_stack, {{0, 0, 200, 150}}, 0x204060);
  Update(t_stack, {{10, 10, 30, 30}}, 0xE0E020);
  // Compared at the end: the Expose must be answered without another render.
  int t_renders = t_stack.renders;
  // Only a valid backing can stand in for a render, so this has to hold before the window is
  // scribbled on.
  ASSERT_TRUE(m_windows->getbacking(t_stack)->isvalid());

  // Scribble on the window behind the engine's back, then expose it.
  GC t_gc = XCreateGC(m_display, t_window, 0, nullptr);
  XSetForeground(m_display, t_gc, 0xFF0000);
  XFillRectangle(m_display, t_window, t_gc, 0, 0, 200, 150);
  XFreeGC(m_display, t_gc);
  XSync(m_display, False);
  EXPECT_EQ(Pixel(t_window, 15, 15), 0xFF0000u);
  // The final True asks for Expose events on the cleared area. It covers only the left 120
  // columns, so the scribble at 150,100 must survive.
  XClearArea(m_display, t_window, 0, 0, 120, 150, True);
  PumpAll();
  EXPECT_EQ(Pixel(t_window, 15, 15), 0xE0E020u);
  EXPECT_EQ(Pixel(t_window, 100, 100), 0x204060u);
  EXPECT_EQ(Pixel(t_window, 150, 100), 0xFF0000u);  // not exposed
  EXPECT_EQ(t_stack.renders, t_renders);
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, StackWindowUpdateTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &p_info) { return p_info.param ? "Shm" : "Plain"; });

TEST_F(StackWindowTest, RegionShapeCutsTheWindow) {
  // Opaque and clear columns: 2001 runs a row over four rows, past one batch.
  std::vector<uint32_t> t_pixels(4001 * 4, 0);
  // Every even column is opaque: of the 4001 columns that makes (4001 + 1) / 2 = 2001 runs.
  for (uint32_t y = 0; y < 4; y++)
    for (uint32_t x = 0; x < 4001; x += 2) t_pixels[y * 4001 + x] = 0xFF000000;
  std::unique_ptr<KyWindowShape> t_shape =
      ShapeOf(KyGfxRaster{kKyGfxRasterFormatPremultiplied, 4001, 4, 4001 * 4, t_pixels.data()});
  ASSERT_NE(t_shape, nullptr);
  // With pixels either fully opaque or fully clear, the image can be expressed as a region and
  // needs no alpha mask.
  ASSERT_TRUE(t_shape->isregion());
  CountingStack t_stack;
  // The shape is handed over before the window exists, so the window must take it on when it is
  // created.
  ASSERT_TRUE(m_windows->setwindowshape(t_stack, std::move(t_shape)));
  Made t_made_stack(*this, t_stack);
  Make(t_stack, kKyStackModeToplevel, {0, 0, 4001, 4});
  int t_count = 0, t_ordering = 0;
  XRectangle *t_rects = XShapeGetRectangles(m_display, XOf(t_stack), ShapeBounding, &t_count, &t_ordering);
  ASSERT_NE(t_rects, nullptr);
  // The four equal rows are one band of the region.
  EXPECT_EQ(t_count, 2001);
  EXPECT_EQ(t_rects[0].x, 0);
  EXPECT_EQ(t_rects[0].height, 4);
  // The last of the 2001 runs, index 2000, starts at column 2000 * 2 = 4000.
  EXPECT_EQ(t_rects[2000].x, 4000);
  XFree(t_rects);
  uint32_t t_style, t_extended;
  m_windows->getwindowstyle(t_stack, t_style, t_extended);
  EXPECT_EQ(t_extended & 0x80000u, 0u);  // a region shape is not layered
}

TEST_F(StackWindowTest, MaskShapeGetsAlphaAndMaskedPixels) {
  XVisualInfo t_info;
  if (!XMatchVisualInfo(m_display, DefaultScreen(m_display), 32, TrueColor, &t_info))
    GTEST_SKIP() << "the server has no 32-bit visual";
  // Left half opaque, right half at 50 %.
  std::vector<uint32_t> t_pixels(40 * 20, 0xFF000000);
  // Partial alpha cannot be expressed as a region, so this shape has to work as a mask.
  for (uint32_t y = 0; y < 20; y++)
    for (uint32_t x = 20; x < 40; x++) t_pixels[y * 40 + x] = 0x80000000;
  CountingStack t_stack;
  t_stack.colour = 0xFFFFFF;
  ASSERT_TRUE(m_windows->setwindowshape(
      t_stack, ShapeOf(KyGfxRaster{kKyGfxRasterFormatPremultiplied, 40, 20, 160, t_pixels.data()})));
  Made t_made_stack(*this, t_stack);
  Make(t_stack, kKyStackModeToplevel, {50, 50, 40, 20});
  XWindowAttributes t_attributes;
  XGetWindowAttributes(m_display, XOf(t_stack), &t_attributes);
  EXPECT_EQ(t_attributes.depth, 32);
  KyGfxRegion *t_all = Region({{0, 0, 40, 20}});
  // Rendered twice on purpose. White under alpha 0x80 gives 0x80808080 once; a mask applied again
  // to its own result would give about half of that.
  t_stack.updatewindowregion(t_all);
  t_stack.updatewindowregion(t_all);
  KyGfxRegionDestroy(t_all);
  const KyWindowBacking *t_backing = m_windows->getbacking(t_stack);
  const uint32_t *t_row = reinterpret_cast<const uint32_t *>(t_backing->pixels());
  // The pointer is at the first row, so index 5 is in the opaque left half and index 30 in the
  // half-clear right one.
  EXPECT_EQ(t_row[5], 0xFFFFFFFFu);
  // Masked once per render, however often it renders.
  EXPECT_EQ(t_row[30], 0x80808080u);
}

TEST_F(StackWindowTest, OpacityRemakesTheWindowInPlace) {
  XVisualInfo t_info;
  if (!XMatchVisualInfo(m_display, DefaultScreen(m_display), 32, TrueColor, &t_info))
    GTEST_SKIP() << "the server has no 32-bit visual";
  CountingStack t_stack;
  ASSERT_TRUE(t_stack.settitle("Half there"));
  Made t_made_stack(*this, t_stack);
  Window t_old = MakeShown(t_stack, {300, 200, 160, 120});
  KyWindow t_record = t_stack.getwindowrecord();

  // The stack keeps the opacity in percent and the window call takes 0 to 255: 50 % of 255 is
  // 127.5, passed as 127.
  t_stack.setopacity(50);
  t_stack.setwindowopacity(127);
  Window t_new = XOf(t_stack);
  // X fixes a window's depth at creation, so going to a 32-bit visual needs another window. The
  // record stays the same object with a new handle, so pointers to it remain good.
  ASSERT_NE(t_new, t_old);
  EXPECT_EQ(t_stack.getwindowrecord(), t_record);
  EXPECT_EQ(t_record->handle, t_new);
  XWindowAttributes t_attributes;
  XGetWindowAttributes(m_display, t_new, &t_attributes);
  EXPECT_EQ(t_attributes.depth, 32);
  EXPECT_EQ(t_attributes.x, 300);
  EXPECT_EQ(t_attributes.y, 200);
  EXPECT_EQ(t_attributes.width, 160);
  char *t_name = nullptr;
  ASSERT_TRUE(XFetchName(m_display, t_new, &t_name));
  EXPECT_STREQ(t_name, "Half there");
  XFree(t_name);
  // Repeats the byte four times to widen it to 32 bits: 127, or 0x7F, becomes 0x7F7F7F7F.
  EXPECT_EQ(Longs(t_new, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL), std::vector<unsigned long>{127ul * 0x01010101ul});
  EXPECT_EQ(Longs(t_new, "XdndAware", XA_ATOM), std::vector<unsigned long>{5});
  uint32_t t_style, t_extended;
  m_windows->getwindowstyle(t_stack, t_style, t_extended);
  EXPECT_NE(t_extended & 0x80000u, 0u);
  // The new window is shown and drawn.
  for (int i = 0; i < 100 && t_attributes.map_state != IsViewable; i++) {
    usleep(5000);
    XGetWindowAttributes(m_display, t_new, &t_attributes);
  }
  EXPECT_EQ(t_attributes.map_state, IsViewable);
  Pump();
  EXPECT_EQ(Pixel(t_new, 10, 10), 0x336699u);
  // Translucency is the window's, not the pixels': they stay opaque.
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(m_windows->getbacking(t_stack)->pixels())[0], 0xFF336699u);

  // Back to opaque: the same window, without the opacity property.
  t_stack.setopacity(100);
  t_stack.setwindowopacity(255);
  // Returning to full opacity does not need a new window, since a 32-bit one can show opaque
  // pixels as well.
  EXPECT_EQ(XOf(t_stack), t_new);
  EXPECT_TRUE(Longs(t_new, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL).empty());
}

TEST_F(StackWindowTest, ScreenshotOfRegionsDrawn) {
  CountingStack t_stack;
  t_stack.colour = 0xF0F0F0;
  ASSERT_TRUE(t_stack.settitle("Regions"));
  Made t_made_stack(*this, t_stack);
  Window t_window = MakeShown(t_stack, {60, 60, 320, 200});
  Update(t_stack, {{20, 20, 120, 60}}, 0x2060C0);
  Update(t_stack, {{180, 20, 120, 60}, {180, 120, 60, 60}}, 0xC03020);
  // The pixel 110,100 read below belongs to the small second rectangle here, which covers 100 to
  // 119 across and 90 to 109 down.
  Update(t_stack, {{40, 110, 100, 70}, {100, 90, 20, 20}}, 0x30A040);
  std::string t_path = testing::TempDir() + "stack_window_regions.png";
  ASSERT_TRUE(KyX11Screenshot(m_display, t_window, t_path.c_str()));
  EXPECT_EQ(Pixel(t_window, 5, 5), 0xF0F0F0u);
  EXPECT_EQ(Pixel(t_window, 110, 100), 0x30A040u);
  // This point is inside the box around the second update's rectangles, 180,20 to 300,180, but in
  // neither of them, so the stack's own colour must still show.
  EXPECT_EQ(Pixel(t_window, 250, 150), 0xF0F0F0u);
}

}  // namespace
