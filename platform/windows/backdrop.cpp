// The backdrop: one X window over the primary display's work area, kept
// below every other window (a desktop-type window, also asked to stay
// below), painted from a backing bitmap with the colour or pattern.
// Requests 0 and 1 are independent; the window lives while either is set.
//
// The taskbar flag lives here too: X11 has no standard way to hide another
// program's panel, so hiding and showing the taskbar keep the flag (which
// the backdrop's placement follows) and leave other programs alone.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "graphics/bitmap.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_image.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/desktop_services.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/windows_screen.h"
#include "platform/windows/x11_pixels.h"

namespace {

struct Backdrop {
  bool requests[2];
  Window window;
  GC gc;
  KyColor colour;
  KyGfxPattern *pattern;
  KyImage *image;
  // The content in logical pixels, {0, 0, width, height}, and the window
  // in device pixels.
  KyRectangle content;
  KyRectangle device;
  KyBitmap *backing;
  bool taskbar_hidden;
};

Backdrop s_backdrop = {{false, false}, 0, nullptr, {0, 0, 0, 0, 0}, nullptr, nullptr, {0, 0, 0, 0},
                       {0, 0, 0, 0},   nullptr, false};

bool AnyRequest() { return s_backdrop.requests[0] || s_backdrop.requests[1]; }

bool IsOpen(KyWindowsScreen *p_screen) { return p_screen->getxdisplay() != nullptr; }

// Where the backdrop goes: the primary display's work area (its viewport
// while the taskbar is hidden), in logical pixels.
bool BackdropArea(KyWindowsScreen *p_screen, KyRectangle &r_area) {
  const KyDisplayInfo *t_displays = nullptr;
  if (p_screen->getdisplays(t_displays, false) == 0) return false;
  if (s_backdrop.taskbar_hidden) {
    s_backdrop.taskbar_hidden = false;
    r_area = t_displays[0].viewport;
    return true;
  }
  r_area = t_displays[0].workarea;
  // A work area as tall as the display leaves a sliver for a panel that
  // shows itself when the pointer reaches the edge.
  if (r_area.height == t_displays[0].viewport.height && r_area.height > 2) r_area.height -= 2;
  return true;
}

void FreeBacking() {
  KyBitmapDestroy(s_backdrop.backing);
  s_backdrop.backing = nullptr;
}

void DestroyWindow(KyWindowsScreen *p_screen) {
  FreeBacking();
  if (s_backdrop.window == 0) return;
  Display *t_display = p_screen->getxdisplay();
  if (s_backdrop.gc != nullptr) XFreeGC(t_display, s_backdrop.gc);
  s_backdrop.gc = nullptr;
  XDestroyWindow(t_display, s_backdrop.window);
  s_backdrop.window = 0;
}

void SetAtomProperty(Display *p_display, Window p_window, const char *p_property, const char *p_value) {
  Atom t_value = XInternAtom(p_display, p_value, False);
  XChangeProperty(p_display, p_window, XInternAtom(p_display, p_property, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&t_value), 1);
}

bool CreateWindow(KyWindowsScreen *p_screen) {
  KyRectangle t_area;
  if (!BackdropArea(p_screen, t_area) || t_area.width == 0 || t_area.height == 0) return false;
  Display *t_display = p_screen->getxdisplay();
  s_backdrop.content = KyRectangle{0, 0, t_area.width, t_area.height};
  s_backdrop.device = p_screen->logicaltoscreenrect(t_area);
  XSetWindowAttributes t_attributes;
  // Painted only by us, from the backing bitmap.
  t_attributes.background_pixmap = None;
  t_attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  s_backdrop.window = XCreateWindow(t_display, DefaultRootWindow(t_display), s_backdrop.device.x,
                                    s_backdrop.device.y, s_backdrop.device.width, s_backdrop.device.height, 0,
                                    CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask,
                                    &t_attributes);
  if (s_backdrop.window == 0) return false;
  XStoreName(t_display, s_backdrop.window, "");
  XClassHint t_class = {const_cast<char *>("KyBackdropWinClass"), const_cast<char *>("KyBackdropWinClass")};
  XSetClassHint(t_display, s_backdrop.window, &t_class);
  SetAtomProperty(t_display, s_backdrop.window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
  SetAtomProperty(t_display, s_backdrop.window, "_NET_WM_STATE", "_NET_WM_STATE_BELOW");
  XSetTransientForHint(t_display, s_backdrop.window, p_screen->gethiddenwindow());
  s_backdrop.gc = XCreateGC(t_display, s_backdrop.window, 0, nullptr);
  return s_backdrop.gc != nullptr;
}

// Draws the content into the backing bitmap (made anew when the size
// changed); false when it cannot be had.
bool Paint(KyWindowsScreen *p_screen) {
  uint32_t t_width = s_backdrop.device.width, t_height = s_backdrop.device.height;
  if (s_backdrop.backing != nullptr &&
      (s_backdrop.backing->width != t_width || s_backdrop.backing->height != t_height))
    FreeBacking();
  if (s_backdrop.backing == nullptr && !KyBitmapCreate(t_width, t_height, s_backdrop.backing)) return false;
  KyGfxContext *t_context = nullptr;
  if (!KyGfxContextCreateWithPixels(t_width, t_height, s_backdrop.backing->stride, s_backdrop.backing->pixels, true,
                                    t_context))
    return false;
  float t_scale = static_cast<float>(p_screen->getsystempixelscale());
  KyGfxContextScaleCTM(t_context, t_scale, t_scale);
  if (s_backdrop.pattern != nullptr) {
    KyGfxContextSetFillWithPattern(t_context, s_backdrop.pattern);
  } else {
    KyGfxContextSetFillRGBAColor(t_context, s_backdrop.colour.red / 65535.0f, s_backdrop.colour.green / 65535.0f,
                                 s_backdrop.colour.blue / 65535.0f, 1.0f);
  }
  KyGfxContextAddRectangle(t_context, KyGfxRectangle{0.0f, 0.0f, static_cast<float>(s_backdrop.content.width),
                                                     static_cast<float>(s_backdrop.content.height)});
  KyGfxContextFill(t_context);
  // The image of request 1 waits for the image objects, which this
  // runtime does not have yet: the backdrop shows its fill alone.
  bool t_valid = KyGfxContextIsValid(t_context);
  KyGfxContextRelease(t_context);
  return t_valid;
}

void PutOnWindow(KyWindowsScreen *p_screen, const KyRectangle &p_area) {
  if (s_backdrop.window == 0 || s_backdrop.backing == nullptr) return;
  int32_t t_right = p_area.x + p_area.width, t_bottom = p_area.y + p_area.height;
  int32_t t_left = p_area.x < 0 ? 0 : p_area.x, t_top = p_area.y < 0 ? 0 : p_area.y;
  if (t_right > static_cast<int32_t>(s_backdrop.backing->width)) t_right = s_backdrop.backing->width;
  if (t_bottom > static_cast<int32_t>(s_backdrop.backing->height)) t_bottom = s_backdrop.backing->height;
  if (t_right <= t_left || t_bottom <= t_top) return;
  KyX11PutPixels(p_screen->getxdisplay(), s_backdrop.window, s_backdrop.gc, s_backdrop.backing, t_left, t_top,
                 t_right - t_left, t_bottom - t_top, t_left, t_top);
}

void Invalidate(KyWindowsScreen *p_screen) {
  if (s_backdrop.window == 0) return;
  Paint(p_screen);
  PutOnWindow(p_screen, KyRectangle{0, 0, s_backdrop.device.width, s_backdrop.device.height});
  XFlush(p_screen->getxdisplay());
}

void Show(KyWindowsScreen *p_screen) {
  Display *t_display = p_screen->getxdisplay();
  // Lowered before it is mapped, so it never covers a window even for a
  // moment (which would make that window repaint).
  XLowerWindow(t_display, s_backdrop.window);
  XMapWindow(t_display, s_backdrop.window);
  XFlush(t_display);
}

bool HasShownWindow(KyStack *p_stack) {
  KyWindow t_window = p_stack != nullptr ? p_stack->getwindow() : nullptr;
  return t_window != nullptr && t_window->handle != 0 && p_stack->getflag(kKyObjectFlagVisible);
}

// A click on the backdrop gives the focus to the top stack's window, or
// else to the frontmost visible one.
void ActivateFrontStack(KyWindowsScreen *p_screen) {
  KyStack *t_stack = HasShownWindow(Kytopstack) ? Kytopstack : nullptr;
  KyStackListNode *t_head = Kystacks != nullptr ? Kystacks->getnodes() : nullptr;
  for (KyStackListNode *t_node = t_head; t_stack == nullptr && t_node != nullptr;) {
    if (HasShownWindow(t_node->stack)) t_stack = t_node->stack;
    t_node = t_node->nextnode();
    if (t_node == t_head) break;
  }
  if (t_stack != nullptr) p_screen->setinputfocus(t_stack->getwindow());
}

void Button(KyWindowsScreen *p_screen, XButtonEvent &p_event) {
  if (p_event.button < 1 || p_event.button > 3) return;
  if (!Kyeventstate.dispatch) {
    KyWindowsQueueEvent(p_screen, reinterpret_cast<XEvent &>(p_event));
    return;
  }
  Kyeventstate.handled = true;
  if (p_event.type == ButtonPress) ActivateFrontStack(p_screen);
  const char *t_button = p_event.button == 1 ? "1" : "2";
  KyWindowsSendToDefaultCard(p_event.type == ButtonPress ? Kyname_mouseDownInBackdrop : Kyname_mouseUpInBackdrop,
                             t_button);
}

}  // namespace

void KyWindowsScreen::enablebackdrop(bool p_hard) {
  if (!IsOpen(this)) return;
  bool &t_request = s_backdrop.requests[p_hard ? 1 : 0];
  if (t_request) return;
  t_request = true;
  DestroyWindow(this);
  if (!CreateWindow(this)) {
    t_request = false;
    DestroyWindow(this);
    return;
  }
  Invalidate(this);
  Show(this);
}

void KyWindowsScreen::disablebackdrop(bool p_hard) {
  bool &t_request = s_backdrop.requests[p_hard ? 1 : 0];
  if (!IsOpen(this) || !t_request) return;
  t_request = false;
  if (s_backdrop.window == 0) return;
  if (AnyRequest()) {
    Invalidate(this);
  } else {
    XUnmapWindow(getxdisplay(), s_backdrop.window);
    XFlush(getxdisplay());
  }
}

void KyWindowsScreen::configurebackdrop(const KyColor &p_colour, KyGfxPattern *p_pattern, KyImage *p_image) {
  KyColor t_colour = p_colour;
  alloccolor(t_colour);
  if (t_colour.pixel == s_backdrop.colour.pixel && p_pattern == s_backdrop.pattern && p_image == s_backdrop.image)
    return;
  s_backdrop.colour = t_colour;
  KyGfxPatternRetain(p_pattern);
  KyGfxPatternRelease(s_backdrop.pattern);
  s_backdrop.pattern = p_pattern;
  s_backdrop.image = p_image;
  if (AnyRequest()) Invalidate(this);
}

// Other programs' panels are left alone: what changes is the flag, which
// the next backdrop's placement reads, and the backdrop follows the work
// area should it have changed.
void KyWindowsScreen::hidetaskbar() {
  if (s_backdrop.taskbar_hidden && !AnyRequest()) return;
  s_backdrop.taskbar_hidden = true;
  KyWindowsDisplayChanged(this, false);
}

void KyWindowsScreen::showtaskbar() {
  if (!s_backdrop.taskbar_hidden && !AnyRequest()) return;
  s_backdrop.taskbar_hidden = false;
  KyWindowsDisplayChanged(this, false);
}

void KyWindowsBackdropFollowDisplays(KyWindowsScreen *p_screen) {
  if (!AnyRequest() || s_backdrop.window == 0) return;
  const KyDisplayInfo *t_displays = nullptr;
  if (p_screen->getdisplays(t_displays, false) == 0) return;
  const KyRectangle &t_area = t_displays[0].workarea;
  s_backdrop.content = KyRectangle{0, 0, t_area.width, t_area.height};
  s_backdrop.device = p_screen->logicaltoscreenrect(t_area);
  XMoveResizeWindow(p_screen->getxdisplay(), s_backdrop.window, s_backdrop.device.x, s_backdrop.device.y,
                    s_backdrop.device.width, s_backdrop.device.height);
  Invalidate(p_screen);
}

void KyWindowsBackdropClose(KyWindowsScreen *p_screen) {
  s_backdrop.requests[0] = s_backdrop.requests[1] = false;
  DestroyWindow(p_screen);
  KyGfxPatternRelease(s_backdrop.pattern);
  s_backdrop.pattern = nullptr;
  s_backdrop.image = nullptr;
  s_backdrop.taskbar_hidden = false;
}

bool KyWindowsBackdropEvent(KyWindowsScreen *p_screen, XEvent &p_event) {
  if (s_backdrop.window == 0 || p_event.xany.window != s_backdrop.window) return false;
  switch (p_event.type) {
    case Expose:
      PutOnWindow(p_screen, KyRectangle{static_cast<int16_t>(p_event.xexpose.x),
                                        static_cast<int16_t>(p_event.xexpose.y),
                                        static_cast<uint16_t>(p_event.xexpose.width),
                                        static_cast<uint16_t>(p_event.xexpose.height)});
      break;
    case ButtonPress:
    case ButtonRelease:
      Button(p_screen, p_event.xbutton);
      break;
    default:
      break;
  }
  return true;
}

Window KyWindowsBackdropWindow() { return AnyRequest() ? s_backdrop.window : 0; }
