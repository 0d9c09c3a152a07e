// Displays and pixel scale.
//
// The engine works in logical pixels, X in device pixels. The system pixel
// scale is the X resource Xft.dpi over 96 while pixel scaling is on (it is
// whenever a display is open), else 1. Rectangles go to device pixels with
// each field multiplied and rounded down, and back with each field divided
// and rounded up, so a round trip gives the rectangle back; a point goes
// either way rounded down, as a device pixel lies in the logical pixel that
// contains it.
//
// The display list comes from RandR monitors (primary first), else
// Xinerama, else the root window; each work area is the desktop's
// _NET_WORKAREA clipped to the display, or the whole display without one.
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "objects/dispatcher.h"
#include "platform/windows/windows_screen.h"
#include "script/global_properties.h"

namespace {

struct DeviceRect {
  long x;
  long y;
  long width;
  long height;
};

// Limits the value before the cast, because converting an out-of-range double to an integer is
// undefined: 40000 becomes 32767. A remaining fraction is cut towards zero, so callers round
// first.
int16_t ClampCoordinate(double p_value) {
  if (p_value < -32768.0) return -32768;
  if (p_value > 32767.0) return 32767;
  return static_cast<int16_t>(p_value);
}

uint16_t ClampSize(double p_value) {
  if (p_value < 0.0) return 0;
  if (p_value > 65535.0) return 65535;
  return static_cast<uint16_t>(p_value);
}

// The desktop work area on the root, when a window manager publishes one.
bool ReadWorkArea(Display *p_display, DeviceRect &r_area) {
  Window t_root = DefaultRootWindow(p_display);
  Atom t_type;
  int t_format;
  unsigned long t_count, t_after;
  unsigned char *t_data = nullptr;
  // Stays 0, the first desktop, when the property is missing or has another form.
  long t_desktop = 0;
  if (XGetWindowProperty(p_display, t_root, XInternAtom(p_display, "_NET_CURRENT_DESKTOP", False), 0, 1, False,
                         XA_CARDINAL, &t_type, &t_format, &t_count, &t_after, &t_data) == Success &&
      t_data != nullptr) {
    // Xlib hands out format 32 data as an array of long, even where long has 64 bits, so reading
    // it as int32_t would go wrong there.
    if (t_format == 32 && t_count == 1) t_desktop = reinterpret_cast<long *>(t_data)[0];
    XFree(t_data);
    t_data = nullptr;
  }
  // The number comes from a property other clients can write, so it is bounded before it is
  // multiplied into an offset.
  if (t_desktop < 0 || t_desktop > 1024) t_desktop = 0;
  bool t_found = false;
  // The property has four values per desktop and the offset counts 32-bit units: desktop 2 starts
  // at offset 8.
  if (XGetWindowProperty(p_display, t_root, XInternAtom(p_display, "_NET_WORKAREA", False), t_desktop * 4, 4, False,
                         XA_CARDINAL, &t_type, &t_format, &t_count, &t_after, &t_data) == Success &&
      t_data != nullptr) {
    if (t_format == 32 && t_count == 4) {
      long *t_values = reinterpret_cast<long *>(t_data);
      r_area = DeviceRect{t_values[0], t_values[1], t_values[2], t_values[3]};
      t_found = r_area.width > 0 && r_area.height > 0;
    }
    XFree(t_data);
  }
  return t_found;
}

// The order of arguments matters: without an overlap the result is p_a, so the display goes first.
// A display at x 1920 and a work area that ends at 1920 share nothing, and the display keeps its
// whole area.
DeviceRect Intersect(const DeviceRect &p_a, const DeviceRect &p_b) {
  long t_left = p_a.x > p_b.x ? p_a.x : p_b.x;
  long t_top = p_a.y > p_b.y ? p_a.y : p_b.y;
  long t_right = p_a.x + p_a.width < p_b.x + p_b.width ? p_a.x + p_a.width : p_b.x + p_b.width;
  long t_bottom = p_a.y + p_a.height < p_b.y + p_b.height ? p_a.y + p_a.height : p_b.y + p_b.height;
  if (t_right <= t_left || t_bottom <= t_top) return p_a;
  return DeviceRect{t_left, t_top, t_right - t_left, t_bottom - t_top};
}

// Device rectangles of every display, primary first; false when out of
// memory.
bool ListDeviceDisplays(Display *p_display, DeviceRect *&r_rects, uint32_t &r_count) {
  r_rects = nullptr;
  r_count = 0;
  Window t_root = DefaultRootWindow(p_display);
  int t_event_base, t_error_base, t_major = 0, t_minor = 0;
  // RandR has monitors from version 1.5 on; an older server falls through to Xinerama.
  if (XRRQueryExtension(p_display, &t_event_base, &t_error_base) && XRRQueryVersion(p_display, &t_major, &t_minor) &&
      (t_major > 1 || (t_major == 1 && t_minor >= 5))) {
    int t_monitor_count = 0;
    XRRMonitorInfo *t_monitors = XRRGetMonitors(p_display, t_root, True, &t_monitor_count);
    if (t_monitors != nullptr && t_monitor_count > 0) {
      // On success the array passes to the caller. The server's list is freed on each way out.
      if (!KyMemoryNewArray(static_cast<uint32_t>(t_monitor_count), r_rects)) {
        XRRFreeMonitors(t_monitors);
        return false;
      }
      // The primary first (the first monitor when none says it is), the
      // others after it in the server's order.
      int t_primary = 0;
      for (int i = 0; i < t_monitor_count; i++)
        if (t_monitors[i].primary) {
          t_primary = i;
          break;
        }
      uint32_t t_next = 0;
      // With three monitors and the second one primary, the resulting order is 1, 0, 2.
      r_rects[t_next++] = DeviceRect{t_monitors[t_primary].x, t_monitors[t_primary].y, t_monitors[t_primary].width,
                                     t_monitors[t_primary].height};
      for (int i = 0; i < t_monitor_count; i++)
        if (i != t_primary)
          r_rects[t_next++] = DeviceRect{t_monitors[i].x, t_monitors[i].y, t_monitors[i].width, t_monitors[i].height};
      r_count = t_next;
      XRRFreeMonitors(t_monitors);
      return true;
    }
    if (t_monitors != nullptr) XRRFreeMonitors(t_monitors);
  }
  int t_xinerama_events, t_xinerama_errors;
  if (XineramaQueryExtension(p_display, &t_xinerama_events, &t_xinerama_errors) && XineramaIsActive(p_display)) {
    int t_screen_count = 0;
    XineramaScreenInfo *t_screens = XineramaQueryScreens(p_display, &t_screen_count);
    if (t_screens != nullptr && t_screen_count > 0) {
      if (!KyMemoryNewArray(static_cast<uint32_t>(t_screen_count), r_rects)) {
        XFree(t_screens);
        return false;
      }
      for (int i = 0; i < t_screen_count; i++)
        r_rects[i] = DeviceRect{t_screens[i].x_org, t_screens[i].y_org, t_screens[i].width, t_screens[i].height};
      r_count = static_cast<uint32_t>(t_screen_count);
      XFree(t_screens);
      return true;
    }
    if (t_screens != nullptr) XFree(t_screens);
  }
  // The last resort is one display that covers the whole X screen.
  if (!KyMemoryNewArray(1, r_rects)) return false;
  int t_screen = DefaultScreen(p_display);
  r_rects[0] = DeviceRect{0, 0, DisplayWidth(p_display, t_screen), DisplayHeight(p_display, t_screen)};
  r_count = 1;
  return true;
}

}  // namespace

void KyPixelScaleInit() {
  // Every X run scales by the resources' DPI; without a display nothing does.
  Kyusepixelscaling = true;
  Kypixelscale = 1.0;
}

bool KyPixelScaleCanSetScale() { return false; }
bool KyPixelScaleCanSetUsePixelScaling() { return false; }

void KyWindowsScreen::refreshresources() {
  // Set before anything can fail, so each early return leaves a scale of 1.
  m_resource_dpi = 96.0;
  if (m_display == nullptr) return;
  // The root's current resources, not the copy Xlib took at connection.
  Atom t_type;
  int t_format;
  unsigned long t_count, t_after;
  unsigned char *t_data = nullptr;
  // The length counts 32-bit units, so up to 4 MB is read. Xlib puts a zero byte after the data,
  // which lets it be parsed as a C string.
  if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "RESOURCE_MANAGER", False), 0,
                         1 << 20, False, XA_STRING, &t_type, &t_format, &t_count, &t_after, &t_data) != Success ||
      t_data == nullptr)
    return;
  XrmDatabase t_database = XrmGetStringDatabase(reinterpret_cast<const char *>(t_data));
  XFree(t_data);
  if (t_database == nullptr) return;
  char *t_kind = nullptr;
  XrmValue t_value;
  if (XrmGetResource(t_database, "Xft.dpi", "Xft.Dpi", &t_kind, &t_value) && t_value.addr != nullptr) {
    // Text without a number yields 0 and fails the range test, which keeps 96. The value points
    // into the database, so it has to be read before the database is destroyed.
    double t_dpi = strtod(t_value.addr, nullptr);
    if (t_dpi >= 24.0 && t_dpi <= 960.0) m_resource_dpi = t_dpi;
  }
  XrmDestroyDatabase(t_database);
}

// A resource of 144 dpi gives 1.5.
double KyWindowsScreen::getsystempixelscale() {
  if (!Kyusepixelscaling || m_display == nullptr) return 1.0;
  return m_resource_dpi / 96.0;
}

KyPoint KyWindowsScreen::logicaltoscreenpoint(const KyPoint &p_point) {
  double t_scale = getsystempixelscale();
  // The floor matters left of or above the origin: -3 at scale 1.5 is -4.5 and must become -5,
  // where the cast alone would give -4.
  return KyPoint{ClampCoordinate(std::floor(p_point.x * t_scale)), ClampCoordinate(std::floor(p_point.y * t_scale))};
}

KyPoint KyWindowsScreen::screentologicalpoint(const KyPoint &p_point) {
  double t_scale = getsystempixelscale();
  return KyPoint{ClampCoordinate(std::floor(p_point.x / t_scale)), ClampCoordinate(std::floor(p_point.y / t_scale))};
}

// At scale 1.5, x 5 and width 7 become 7 and 10; screentologicalrect turns these into 4.67 and
// 6.67 and rounds up to 5 and 7 again.
KyRectangle KyWindowsScreen::logicaltoscreenrect(const KyRectangle &p_rect) {
  double t_scale = getsystempixelscale();
  return KyRectangle{ClampCoordinate(std::floor(p_rect.x * t_scale)), ClampCoordinate(std::floor(p_rect.y * t_scale)),
                     ClampSize(std::floor(p_rect.width * t_scale)), ClampSize(std::floor(p_rect.height * t_scale))};
}

KyRectangle KyWindowsScreen::screentologicalrect(const KyRectangle &p_rect) {
  double t_scale = getsystempixelscale();
  return KyRectangle{ClampCoordinate(std::ceil(p_rect.x / t_scale)), ClampCoordinate(std::ceil(p_rect.y / t_scale)),
                     ClampSize(std::ceil(p_rect.width / t_scale)), ClampSize(std::ceil(p_rect.height / t_scale))};
}

// The fraction is cut: 1366 device pixels at scale 1.5 give 910. Without a display the answer is
// 1, not 0.
uint16_t KyWindowsScreen::getwidth() {
  if (m_display == nullptr) return 1;
  return ClampSize(DisplayWidth(m_display, DefaultScreen(m_display)) / getsystempixelscale());
}

uint16_t KyWindowsScreen::getheight() {
  if (m_display == nullptr) return 1;
  return ClampSize(DisplayHeight(m_display, DefaultScreen(m_display)) / getsystempixelscale());
}

uint16_t KyWindowsScreen::getwidthmm() {
  return m_display != nullptr ? ClampSize(DisplayWidthMM(m_display, DefaultScreen(m_display))) : 1;
}

uint16_t KyWindowsScreen::getheightmm() {
  return m_display != nullptr ? ClampSize(DisplayHeightMM(m_display, DefaultScreen(m_display))) : 1;
}

// Values are limited to 16 bits while still in device pixels, before the scale is divided out.
static KyRectangle FromDevice(KyWindowsScreen *p_screen, const DeviceRect &p_rect) {
  KyRectangle t_rect = {ClampCoordinate(p_rect.x), ClampCoordinate(p_rect.y), ClampSize(p_rect.width),
                        ClampSize(p_rect.height)};
  return p_screen->screentologicalrect(t_rect);
}

// The outputs stay null and 0 unless the whole list was built; on success the caller owns the
// array. Index 0 is the primary display, following the order of ListDeviceDisplays.
bool KyWindowsScreen::fetchdisplays(bool, KyDisplayInfo *&r_displays, uint32_t &r_count) {
  r_displays = nullptr;
  r_count = 0;
  if (m_display == nullptr) return false;
  DeviceRect *t_rects;
  uint32_t t_count;
  if (!ListDeviceDisplays(m_display, t_rects, t_count)) return false;
  // Takes ownership at once, so the device rectangles are freed on the failing return below as
  // well as at the end.
  KyOwnedBlock<DeviceRect> t_owned_rects(t_rects);
  KyDisplayInfo *t_displays;
  if (!KyMemoryNewArray(t_count, t_displays)) return false;
  DeviceRect t_work;
  // Read once, since the one desktop-wide area is clipped to each display in turn.
  bool t_have_work = ReadWorkArea(m_display, t_work);
  float t_scale = static_cast<float>(getsystempixelscale());
  for (uint32_t i = 0; i < t_count; i++) {
    t_displays[i].index = i;
    t_displays[i].viewport = FromDevice(this, t_rects[i]);
    t_displays[i].workarea = FromDevice(this, t_have_work ? Intersect(t_rects[i], t_work) : t_rects[i]);
    t_displays[i].pixel_scale = t_scale;
  }
  r_displays = t_displays;
  r_count = t_count;
  return true;
}

bool KyWindowsScreen::getwindowgeometry(KyWindow p_window, KyRectangle &r_rect) {
  if (m_display == nullptr || p_window == nullptr || p_window->handle == 0) return false;
  Window t_window = static_cast<Window>(p_window->handle);
  XWindowAttributes t_attributes;
  if (!XGetWindowAttributes(m_display, t_window, &t_attributes)) return false;
  int t_x, t_y;
  Window t_child;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the window's own origin is translated to the root instead.
  if (!XTranslateCoordinates(m_display, t_window, DefaultRootWindow(m_display), 0, 0, &t_x, &t_y, &t_child))
    return false;
  KyRectangle t_rect = {ClampCoordinate(t_x), ClampCoordinate(t_y), ClampSize(t_attributes.width),
                        ClampSize(t_attributes.height)};
  r_rect = screentologicalrect(t_rect);
  return true;
}

// Moves the rectangle and never resizes it. Modes below 5 are kept inside Kywindowboundingrect, as
// are the others when no nearest display is found.
void KyWindowsScreen::fitrecttodisplay(KyRectangle &x_rect, bool p_title_margin, uint32_t p_window_mode) {
  KyRectangle t_area = Kywindowboundingrect;
  if (p_window_mode >= 5) {
    const KyDisplayInfo *t_display = getnearestdisplay(x_rect);
    if (t_display != nullptr) t_area = t_display->workarea;
  }
  int32_t t_margin = p_title_margin ? 16 : 0;
  if (x_rect.x < t_area.x) {
    x_rect.x = t_area.x;
  } else if (x_rect.x + x_rect.width > t_area.x + t_area.width) {
    // In an area 1000 wide from x 0, a rectangle 200 wide at 900 moves to 800. One wider than the
    // area would get a negative x and is aligned with the left edge instead, so its start stays
    // visible.
    int32_t t_x = t_area.x + t_area.width - x_rect.width;
    x_rect.x = static_cast<int16_t>(t_x < t_area.x ? t_area.x : t_x);
  }
  // The margin lowers the top limit only; below, it is subtracted again, so the bottom limit is
  // the area's own. With a height of 800 from y 0 and margin 16, a rectangle 100 high at 750 moves
  // to 700, while one 790 high would land at 10 and is held at 16.
  int32_t t_top = t_area.y + t_margin;
  if (x_rect.y < t_top) {
    x_rect.y = static_cast<int16_t>(t_top);
  } else if (x_rect.y + x_rect.height > t_top + t_area.height - t_margin) {
    int32_t t_y = t_top + t_area.height - t_margin - x_rect.height;
    x_rect.y = static_cast<int16_t>(t_y < t_top ? t_top : t_y);
  }
}

KyStack *KyWindowsScreen::getstackatpoint(int16_t p_x, int16_t p_y) {
  if (m_display == nullptr || Kydispatcher == nullptr) return nullptr;
  // X answers in device pixels, so the logical point is converted before the walk.
  KyPoint t_point = logicaltoscreenpoint(KyPoint{p_x, p_y});
  Window t_root = DefaultRootWindow(m_display);
  Window t_under = t_root;
  // Walk down to the deepest window under the point; the first one that is
  // a stack's wins.
  for (;;) {
    Window t_child = 0;
    int t_child_x, t_child_y;
    // The point stays in root coordinates throughout; each call names the child of t_under that
    // contains it, taking the walk one level down. A child of 0 means there is nothing deeper.
    // Starting at the root is needed because a window manager may wrap a stack's window in frames
    // of its own.
    if (!XTranslateCoordinates(m_display, t_root, t_under, t_point.x, t_point.y, &t_child_x, &t_child_y, &t_child) ||
        t_child == 0)
      break;
    t_under = t_child;
    KyStack *t_stack = Kydispatcher->findstackbywindow(static_cast<KyNativeWindow>(t_under));
    if (t_stack != nullptr) return t_stack;
  }
  return nullptr;
}
