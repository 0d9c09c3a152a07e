// Snapshots of the screen, of a rectangle of it, or of a window, read from
// the root window (under X the root shows what is on the screen), and the
// interactive rubber-band selection.
//
// The selection first reads the whole bounds (every display), then covers
// them with an override-redirect window showing that picture, so the
// screen looks as it was and nothing below repaints into the capture; the
// band is drawn on it by inverting pixels, so drawing it twice erases it.
// The pointer and keyboard are grabbed while it runs; Escape cancels. The
// selected area is cut from the picture read at the start.
//
// Coordinates: rectangles come and go in logical pixels; everything here
// works in device pixels.
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>

#include "core/scoped_restore.h"
#include "graphics/bitmap.h"
#include "graphics/gfx_context.h"
#include "platform/windows/desktop_services.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/snapshot.h"
#include "platform/windows/windows_screen.h"
#include "platform/windows/x11_pixels.h"

namespace {

// A device rectangle with room for sizes beyond 16 bits.
struct DeviceArea {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The engine's rectangle holds 16-bit numbers, so sums such as x + width are done on this wider
// copy. With x at 30000 and a width of 10000 the right edge is 40000, past what an int16_t can
// hold.
DeviceArea AreaOf(const KyRectangle &p_rect) { return DeviceArea{p_rect.x, p_rect.y, p_rect.width, p_rect.height}; }

// Right and bottom edges are exclusive: {0, 0, 100, 100} and {60, 80, 100, 100} give {60, 80, 40,
// 20}. Areas that merely touch or lie apart come back with both sizes 0, so a caller can test
// either one.
DeviceArea Intersect(const DeviceArea &p_a, const DeviceArea &p_b) {
  int32_t t_left = p_a.x > p_b.x ? p_a.x : p_b.x;
  int32_t t_top = p_a.y > p_b.y ? p_a.y : p_b.y;
  int32_t t_right = p_a.x + p_a.width < p_b.x + p_b.width ? p_a.x + p_a.width : p_b.x + p_b.width;
  int32_t t_bottom = p_a.y + p_a.height < p_b.y + p_b.height ? p_a.y + p_a.height : p_b.y + p_b.height;
  if (t_right <= t_left || t_bottom <= t_top) return DeviceArea{t_left, t_top, 0, 0};
  return DeviceArea{t_left, t_top, t_right - t_left, t_bottom - t_top};
}

// An empty first area counts as nothing, which lets Bounds start from zeros without pulling the
// origin into the result. {0, 0, 1920, 1080} and {1920, 0, 1280, 1024} give {0, 0, 3200, 1080};
// the corner below the shorter display is inside the result although no display shows it.
DeviceArea Union(const DeviceArea &p_a, const DeviceArea &p_b) {
  if (p_a.width == 0 || p_a.height == 0) return p_b;
  int32_t t_left = p_a.x < p_b.x ? p_a.x : p_b.x;
  int32_t t_top = p_a.y < p_b.y ? p_a.y : p_b.y;
  int32_t t_right = p_a.x + p_a.width > p_b.x + p_b.width ? p_a.x + p_a.width : p_b.x + p_b.width;
  int32_t t_bottom = p_a.y + p_a.height > p_b.y + p_b.height ? p_a.y + p_a.height : p_b.y + p_b.height;
  return DeviceArea{t_left, t_top, t_right - t_left, t_bottom - t_top};
}

// Every display's viewport, in device pixels; the root's size without a
// display list.
DeviceArea Bounds(KyWindowsScreen *p_screen) {
  const KyDisplayInfo *t_displays = nullptr;
  uint32_t t_count = p_screen->getdisplays(t_displays, false);
  DeviceArea t_bounds = {0, 0, 0, 0};
  for (uint32_t i = 0; i < t_count; i++)
    t_bounds = Union(t_bounds, AreaOf(p_screen->logicaltoscreenrect(t_displays[i].viewport)));
  if (t_bounds.width == 0 || t_bounds.height == 0) {
    Display *t_display = p_screen->getxdisplay();
    int t_screen = DefaultScreen(t_display);
    t_bounds = DeviceArea{0, 0, DisplayWidth(t_display, t_screen), DisplayHeight(t_display, t_screen)};
  }
  return t_bounds;
}

// The window's client area on the screen; false when it is gone.
bool WindowArea(Display *p_display, Window p_window, DeviceArea &r_area) {
  // The window may belong to another program and vanish at any moment. The trap has to be in place
  // before the first request, because Xlib's default handler ends the process on such an error.
  KyX11ErrorTrap t_trap(p_display);
  XWindowAttributes t_attributes;
  if (XGetWindowAttributes(p_display, p_window, &t_attributes) == 0) return false;
  int t_x = 0, t_y = 0;
  Window t_child;
  // The origin is asked for in root coordinates because the attributes give x and y relative to
  // the parent, which is the window manager's frame once the window has been reparented.
  if (!XTranslateCoordinates(p_display, p_window, DefaultRootWindow(p_display), 0, 0, &t_x, &t_y, &t_child))
    return false;
  // The error is checked before r_area is written, so a failed call leaves the caller's area as it
  // was.
  if (t_trap.failed()) return false;
  r_area = DeviceArea{t_x, t_y, t_attributes.width, t_attributes.height};
  return true;
}

// The top-level window showing at the point, 0 for none.
Window WindowAtPoint(Display *p_display, int32_t p_x, int32_t p_y) {
  Window t_root = DefaultRootWindow(p_display);
  int t_x, t_y;
  Window t_child = 0;
  // Translating a root point to the root itself moves nothing; the call is made for t_child, the
  // mapped child of the root that contains the point. Under a reparenting window manager that
  // child is the frame, so the area later taken from it includes the title bar.
  if (!XTranslateCoordinates(p_display, t_root, t_root, p_x, p_y, &t_x, &t_y, &t_child)) return 0;
  return t_child;
}

// The interactive selection.
struct Selection {
  Display *display;
  Window window;
  GC gc;
  GC gc_copy;
  // The area the window covers, in root coordinates. Its origin is what turns a point in the
  // window into a point on the screen.
  DeviceArea bounds;
  // Where the button went down, and below it the latest pointer position. Both are relative to the
  // selection window, as the events deliver them.
  int32_t anchor_x, anchor_y;
  int32_t point_x, point_y;
  // True from the press of button 1 until its release. While it is true one inverted band is on
  // the window, and whoever changes the point must erase that band first.
  bool dragging;
  // Ends the loop in RunSelection; cancelled is set together with it when Escape was the cause.
  bool done;
  bool cancelled;
  // The result in root coordinates, written at the button release. It has zero size when the user
  // clicked without dragging.
  DeviceArea selected;
  // The bounds as they were when the selection began.
  KyBitmap *screen;
};

// The drag may go in any direction, so the smaller coordinate becomes the origin. From an anchor
// of (50, 80) to a point of (20, 100) the band is {20, 80, 30, 20}.
DeviceArea Band(const Selection &p_selection) {
  int32_t t_left = p_selection.anchor_x < p_selection.point_x ? p_selection.anchor_x : p_selection.point_x;
  int32_t t_top = p_selection.anchor_y < p_selection.point_y ? p_selection.anchor_y : p_selection.point_y;
  return DeviceArea{t_left, t_top, std::abs(p_selection.point_x - p_selection.anchor_x),
                    std::abs(p_selection.point_y - p_selection.anchor_y)};
}

// Inverting: the same band drawn again erases it.
void DrawBand(const Selection &p_selection) {
  DeviceArea t_band = Band(p_selection);
  XDrawRectangle(p_selection.display, p_selection.window, p_selection.gc, t_band.x, t_band.y,
                 static_cast<unsigned int>(t_band.width), static_cast<unsigned int>(t_band.height));
}

// Handles one event of the selection window. Each change of the point sits between two DrawBand
// calls, the first with the old point to erase and the second with the new one to draw; changing
// the point without that pair would leave stray inverted lines behind.
void SelectionEvent(Selection &x_selection, XEvent &p_event) {
  switch (p_event.type) {
    case Expose: {
      // The picture, then the band again over what was put back.
      const XExposeEvent &t_expose = p_event.xexpose;
      // The window has the same origin and size as the picture, so the exposed rectangle serves as
      // source and destination alike.
      KyX11PutPixels(x_selection.display, x_selection.window, x_selection.gc_copy, x_selection.screen,
                     static_cast<uint32_t>(t_expose.x), static_cast<uint32_t>(t_expose.y),
                     static_cast<uint32_t>(t_expose.width), static_cast<uint32_t>(t_expose.height), t_expose.x,
                     t_expose.y);
      // Expose events come in runs, and a count of 0 marks the last one. Redrawing the band
      // earlier would invert it once per event, and an even number of times would make it vanish.
      if (x_selection.dragging && t_expose.count == 0) {
        // The band may have been partly covered: redraw the picture under
        // it whole, then the band.
        DeviceArea t_band = Band(x_selection);
        // Full rows are put back because inverting over the surviving parts of the old band would
        // erase them. The extra row is needed since an outline of height h touches h + 1 rows: a
        // band at y 10 with height 20 has its bottom line on row 30.
        KyX11PutPixels(x_selection.display, x_selection.window, x_selection.gc_copy, x_selection.screen, 0,
                       static_cast<uint32_t>(t_band.y), x_selection.screen->width,
                       static_cast<uint32_t>(t_band.height) + 1, 0, t_band.y);
        DrawBand(x_selection);
      }
      break;
    }
    case KeyPress:
      // Index 0 is the key's unshifted symbol, so Escape is recognised whatever modifiers are
      // held. Other keys do nothing.
      if (XLookupKeysym(&p_event.xkey, 0) != XK_Escape) break;
      if (x_selection.dragging) DrawBand(x_selection);
      x_selection.done = x_selection.cancelled = true;
      break;
    case ButtonPress:
      // Other buttons are ignored, and so is a second press during a drag, which would move the
      // anchor while the old band is still drawn.
      if (p_event.xbutton.button != Button1 || x_selection.dragging) break;
      x_selection.anchor_x = x_selection.point_x = p_event.xbutton.x;
      x_selection.anchor_y = x_selection.point_y = p_event.xbutton.y;
      x_selection.dragging = true;
      // The empty band is drawn too, so that the erase at the next motion or release has a
      // matching draw.
      DrawBand(x_selection);
      break;
    case MotionNotify:
      if (!x_selection.dragging) break;
      DrawBand(x_selection);
      x_selection.point_x = p_event.xmotion.x;
      x_selection.point_y = p_event.xmotion.y;
      DrawBand(x_selection);
      break;
    case ButtonRelease: {
      if (p_event.xbutton.button != Button1 || !x_selection.dragging) break;
      DrawBand(x_selection);
      x_selection.point_x = p_event.xbutton.x;
      x_selection.point_y = p_event.xbutton.y;
      DeviceArea t_band = Band(x_selection);
      // A drag under 4 pixels in both directions is taken as a click and selects nothing: 3 by 3
      // becomes empty, while 3 by 10 is kept. The empty area later makes Capture answer null.
      if (t_band.width < 4 && t_band.height < 4) t_band.width = t_band.height = 0;
      x_selection.selected = DeviceArea{t_band.x + x_selection.bounds.x, t_band.y + x_selection.bounds.y,
                                        t_band.width, t_band.height};
      x_selection.dragging = false;
      x_selection.done = true;
      break;
    }
    default:
      break;
  }
  XFlush(x_selection.display);
}

// The picture is read before the window exists, so the window cannot appear in it. On failure
// whatever was already made stays in r_selection, and the caller has to pass it to CloseSelection
// either way.
bool OpenSelection(KyWindowsScreen *p_screen, Selection &r_selection) {
  Display *t_display = p_screen->getxdisplay();
  r_selection =
      Selection{t_display, 0, nullptr, nullptr, Bounds(p_screen), 0, 0, 0, 0, false, false, false, {0, 0, 0, 0}, nullptr};
  const DeviceArea &t_bounds = r_selection.bounds;
  if (!KyBitmapCreate(static_cast<uint32_t>(t_bounds.width), static_cast<uint32_t>(t_bounds.height),
                      r_selection.screen) ||
      !KyX11ReadPixels(t_display, DefaultRootWindow(t_display), t_bounds.x, t_bounds.y, r_selection.screen->width,
                       r_selection.screen->height, r_selection.screen, 0, 0))
    return false;
  XSetWindowAttributes t_attributes;
  t_attributes.override_redirect = True;
  // Without a background the server does not clear exposed parts, so the user sees no flash
  // between the mapping and the first put of the picture.
  t_attributes.background_pixmap = None;
  t_attributes.save_under = False;
  t_attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
  r_selection.window = XCreateWindow(t_display, DefaultRootWindow(t_display), r_selection.bounds.x,
                                     r_selection.bounds.y, static_cast<unsigned int>(r_selection.bounds.width),
                                     static_cast<unsigned int>(r_selection.bounds.height), 0, CopyFromParent,
                                     InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixmap | CWSaveUnder | CWEventMask, &t_attributes);
  if (r_selection.window == 0) return false;
  XClassHint t_class = {const_cast<char *>("KySnapshotWinClass"), const_cast<char *>("KySnapshotWinClass")};
  XSetClassHint(t_display, r_selection.window, &t_class);
  XGCValues t_values;
  // GXinvert flips the destination bits and takes no account of the source, which makes a second
  // drawing of the same outline restore the pixels exactly.
  t_values.function = GXinvert;
  t_values.foreground = AllPlanes;
  t_values.line_width = 1;
  r_selection.gc = XCreateGC(t_display, r_selection.window, GCFunction | GCForeground | GCLineWidth, &t_values);
  // Pictures need a GC of their own with the default copy function; through the inverting one they
  // would come out as the inverse of what is on the window.
  r_selection.gc_copy = XCreateGC(t_display, r_selection.window, 0, nullptr);
  return r_selection.gc != nullptr && r_selection.gc_copy != nullptr;
}

// Copes with a selection that was opened halfway by testing each X resource before freeing it. The
// display must be set, which OpenSelection does first.
void CloseSelection(Selection &x_selection) {
  KyBitmapDestroy(x_selection.screen);
  x_selection.screen = nullptr;
  if (x_selection.gc != nullptr) XFreeGC(x_selection.display, x_selection.gc);
  if (x_selection.gc_copy != nullptr) XFreeGC(x_selection.display, x_selection.gc_copy);
  x_selection.gc_copy = nullptr;
  if (x_selection.window != 0) XDestroyWindow(x_selection.display, x_selection.window);
  x_selection.gc = nullptr;
  x_selection.window = 0;
  XFlush(x_selection.display);
}

// Runs the selection until a band is drawn or Escape; false when the
// pointer or keyboard could not be had (someone else holds them).
bool RunSelection(KyWindowsScreen *p_screen, Selection &x_selection) {
  Display *t_display = x_selection.display;
  Cursor t_cross = XCreateFontCursor(t_display, XC_crosshair);
  XDefineCursor(t_display, x_selection.window, t_cross);
  XMapRaised(t_display, x_selection.window);
  // Waits until the server has handled the map request, since a grab on a window that is not
  // viewable is refused.
  XSync(t_display, False);
  bool t_grabbed = false;
  // The window may take a moment to become viewable.
  for (int t_try = 0; t_try < 50 && !t_grabbed; t_try++) {
    // Up to 50 tries with 0.01 second between them give about half a second. With owner_events
    // False pointer events go to the selection window in its own coordinates, even over other
    // windows of this program.
    t_grabbed = XGrabPointer(t_display, x_selection.window, False,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                             None, t_cross, CurrentTime) == GrabSuccess;
    if (!t_grabbed) p_screen->block(0.01);
  }
  // An override-redirect window gets no focus from the window manager, so Escape would not arrive
  // without this grab. When it is refused the pointer is released again, leaving the user free to
  // work.
  if (t_grabbed && XGrabKeyboard(t_display, x_selection.window, False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
                       GrabSuccess) {
    XUngrabPointer(t_display, CurrentTime);
    t_grabbed = false;
  }
  if (t_grabbed) {
    // Other windows still repaint meanwhile; their input waits.
    KyScopedRestore<KyEventState> t_saved(Kyeventstate);
    // Switched off for the loop alone; t_saved puts the former event state back at the end of this
    // block.
    Kyeventstate.dispatch = false;
    while (!x_selection.done) {
      // Blocking is done when the queue is empty, and for at most a quarter of a second, so done
      // is looked at again even if nothing arrives.
      if (XPending(t_display) == 0) {
        p_screen->block(0.25);
        continue;
      }
      XEvent t_event;
      XNextEvent(t_display, &t_event);
      if (t_event.xany.window == x_selection.window)
        SelectionEvent(x_selection, t_event);
      else
        KyWindowProc(p_screen, t_event, nullptr);
    }
    XUngrabKeyboard(t_display, CurrentTime);
    XUngrabPointer(t_display, CurrentTime);
  }
  XFreeCursor(t_display, t_cross);
  // True means the grabs were had, not that something was selected; the caller still has to look
  // at cancelled.
  return t_grabbed;
}

// The area's pixels at the size, every alpha 255; null for an empty area
// or size. The pixels come from the picture when one is given (its origin
// at the bounds'), else from the root.
KyBitmap *Capture(Display *p_display, const DeviceArea &p_area, const KyBitmap *p_picture,
                  const DeviceArea &p_bounds, uint32_t p_width, uint32_t p_height) {
  // Sizes of zero are ordinary here, from a click without a drag or an area outside the displays,
  // and end the snapshot without a bitmap.
  if (p_area.width <= 0 || p_area.height <= 0 || p_width == 0 || p_height == 0) return nullptr;
  KyBitmap *t_captured = nullptr;
  if (!KyBitmapCreate(static_cast<uint32_t>(p_area.width), static_cast<uint32_t>(p_area.height), t_captured))
    return nullptr;
  if (p_picture != nullptr) {
    // The picture's first pixel is the bounds' origin, so with bounds at x 100 an area at x 120
    // starts 20 pixels into the row. The area must already be clipped to the bounds, or the copy
    // would read past the picture.
    for (uint32_t y = 0; y < t_captured->height; y++)
      memcpy(KyBitmapRow(t_captured, y),
             KyBitmapRow(p_picture, static_cast<uint32_t>(p_area.y - p_bounds.y) + y) + (p_area.x - p_bounds.x),
             static_cast<size_t>(t_captured->width) * 4u);
  } else if (!KyX11ReadPixels(p_display, DefaultRootWindow(p_display), p_area.x, p_area.y, t_captured->width,
                              t_captured->height, t_captured, 0, 0)) {
    KyBitmapDestroy(t_captured);
    return nullptr;
  }
  if (t_captured->width == p_width && t_captured->height == p_height) return t_captured;
  // Another size: the capture stretched over it.
  KyBitmap *t_result = nullptr;
  KyGfxContext *t_context = nullptr;
  // The context draws straight into the pixels of t_result, so the bitmap has to outlive it. That
  // is why the context is released below before the bitmap is finished or destroyed.
  bool t_drawn = KyBitmapCreate(p_width, p_height, t_result) &&
                 KyGfxContextCreateWithPixels(p_width, p_height, t_result->stride, t_result->pixels, true, t_context);
  if (t_drawn) {
    KyGfxRaster t_raster = {kKyGfxRasterFormatOpaque, t_captured->width, t_captured->height, t_captured->stride,
                            t_captured->pixels};
    KyGfxContextDrawPixels(t_context, t_raster,
                           KyGfxRectangle{0.0f, 0.0f, static_cast<float>(p_width), static_cast<float>(p_height)},
                           2);
    t_drawn = KyGfxContextIsValid(t_context);
  }
  KyGfxContextRelease(t_context);
  KyBitmapDestroy(t_captured);
  if (!t_drawn) {
    KyBitmapDestroy(t_result);
    return nullptr;
  }
  KyBitmapSetAllAlpha(t_result, 255);
  return t_result;
}

}  // namespace

// Finds the area in one of three ways (chosen by the user, a rectangle of the screen, or a
// window), then takes one common path: clip, report through x_rect, capture. When the selection is
// cancelled or the window is gone it returns early and x_rect keeps its old value.
KyBitmap *KyWindowsSnapshot(KyWindowsScreen *p_screen, KyRectangle &x_rect, KyWindow p_window,
                            const KyPoint *p_size) {
  Display *t_display = p_screen->getxdisplay();
  if (t_display == nullptr) return nullptr;
  p_screen->expose();
  DeviceArea t_bounds = Bounds(p_screen);
  Window t_window = p_window != nullptr ? static_cast<Window>(p_window->handle) : 0;
  // The x alone marks a rectangle as not given; the other three fields are not looked at.
  bool t_unplaced = x_rect.x == kKySnapshotNoRect;
  DeviceArea t_area = {0, 0, 0, 0};
  Selection t_selection = {};
  bool t_selecting = t_window == 0 && t_unplaced;
  if (t_selecting) {
    // The order matters: RunSelection needs the window OpenSelection made, and cancelled has a
    // meaning once the loop has run. Each of the three outcomes goes through the same cleanup.
    if (!OpenSelection(p_screen, t_selection) || !RunSelection(p_screen, t_selection) || t_selection.cancelled) {
      CloseSelection(t_selection);
      return nullptr;
    }
    t_area = t_selection.selected;
  } else {
    KyRectangle t_logical = x_rect;
    // The marker x of -32768 must not be scaled as if it were a position. The zero size sends the
    // code on to the whole client area.
    if (t_window != 0 && t_unplaced) t_logical = KyRectangle{0, 0, 0, 0};
    DeviceArea t_wanted = AreaOf(p_screen->logicaltoscreenrect(t_logical));
    if (t_window == 0 && t_wanted.width > 0 && t_wanted.height > 0) {
      t_area = t_wanted;
    } else {
      if (t_window == 0) t_window = WindowAtPoint(t_display, t_wanted.x, t_wanted.y);
      DeviceArea t_client;
      if (t_window == 0 || !WindowArea(t_display, t_window, t_client)) return nullptr;
      // p_window is tested rather than t_window, since a window found by its point takes its whole
      // area. With a client at (100, 50) a wanted {10, 20, 30, 40} becomes {110, 70, 30, 40}.
      if (t_wanted.width > 0 && t_wanted.height > 0 && p_window != nullptr)
        t_area = DeviceArea{t_client.x + t_wanted.x, t_client.y + t_wanted.y, t_wanted.width, t_wanted.height};
      else
        t_area = t_client;
    }
  }
  // Both ways of capturing rely on this clip: the server refuses to read outside the root, and the
  // rows copied from the picture must lie inside it.
  t_area = Intersect(t_area, t_bounds);
  // Reported before the capture, so the caller receives the clipped area even when it is empty and
  // the bitmap is null.
  x_rect = p_screen->screentologicalrect(KyRectangle{static_cast<int16_t>(t_area.x), static_cast<int16_t>(t_area.y),
                                                     static_cast<uint16_t>(t_area.width),
                                                     static_cast<uint16_t>(t_area.height)});
  uint32_t t_width = static_cast<uint32_t>(t_area.width), t_height = static_cast<uint32_t>(t_area.height);
  if (p_size != nullptr && p_size->x > 0 && p_size->y > 0) {
    t_width = static_cast<uint32_t>(p_size->x);
    t_height = static_cast<uint32_t>(p_size->y);
  }
  KyBitmap *t_bitmap = Capture(t_display, t_area, t_selecting ? t_selection.screen : nullptr, t_bounds, t_width,
                               t_height);
  // The selection owns the picture that Capture has just copied from, so it is closed after the
  // copy.
  if (t_selecting) CloseSelection(t_selection);
  return t_bitmap;
}

KyBitmap *KyWindowsScreen::snapshot(const KyRectangle &p_rect, KyWindow p_window, const char *,
                                    const KyPoint *p_size) {
  // The caller's rectangle is const, so a copy takes the area that is written back, and that area
  // is dropped here.
  KyRectangle t_rect = p_rect;
  return KyWindowsSnapshot(this, t_rect, p_window, p_size);
}
