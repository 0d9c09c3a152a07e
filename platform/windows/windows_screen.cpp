// The X11 screen: the connection, the windows it serves, the wait and the
// timed messages. Displays are in displays.cpp, input queries in
// input_queries.cpp, the pump in event_pump.cpp.
#include "platform/windows/windows_screen.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/seam.h"
#include "core/entry.h"
#include "core/color_names.h"
#include "core/cstring.h"
#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/notify.h"
#include "core/pending.h"
#include "core/redraw.h"
#include "core/screen_services.h"
#include "core/string_slice.h"
#include "core/system_services.h"
#include "core/variable.h"
#include "platform/windows/clipboard.h"
#include "platform/windows/desktop_services.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/input_method.h"
#include "platform/windows/relaunch.h"
#include "platform/windows/window_events.h"
#include "script/global_properties.h"
#include "script/global_settings.h"

KyWindowEventSink::~KyWindowEventSink() {}

namespace {

KyWindowsScreen *s_screen;

// Engine clock and X server time read together, to place an event's time
// stamp on the engine clock.
uint32_t s_tick_base = 0xFFFFFFFFu;
double s_clock_base;
uint16_t s_wait_depth;

double Now() {
  return KySeam<KyScreenServices>().gettime();
}

bool IsQuitting() { return Kyquit != 0; }

void UpdateIfNeeded() { KyScreenUpdateIfNeeded(); }

// The engine time of the next X event, the largest double when none waits.
double NextEventTime(Display *p_display) {
  if (XPending(p_display) == 0) return DBL_MAX;
  XEvent t_event;
  XPeekEvent(p_display, &t_event);
  Time t_stamp = 0;
  switch (t_event.type) {
    case KeyPress:
    case KeyRelease: t_stamp = t_event.xkey.time; break;
    case ButtonPress:
    case ButtonRelease: t_stamp = t_event.xbutton.time; break;
    case MotionNotify: t_stamp = t_event.xmotion.time; break;
    default: break;
  }
  double t_now = Now();
  // Events without a stamp are due now.
  if (t_stamp == 0) return t_now;
  uint32_t t_tick = static_cast<uint32_t>(t_stamp);
  if (s_tick_base == 0xFFFFFFFFu || t_tick < s_tick_base) {
    s_clock_base = t_now;
    s_tick_base = t_tick;
  }
  return s_clock_base + (t_tick - s_tick_base) / 1000.0;
}

// The input method needs a multibyte locale; a run under the plain C locale
// borrows a UTF-8 one while it opens, the method keeping what it was made
// with. en_US.UTF-8 comes first: input-method servers serve the locales
// they name, and C.UTF-8 is rarely among them.
XIM OpenInputMethod(Display *p_display) {
  const char *t_current = setlocale(LC_CTYPE, nullptr);
  char t_saved[64];
  snprintf(t_saved, sizeof(t_saved), "%s", t_current != nullptr ? t_current : "C");
  bool t_borrowed = false;
  if (!XSupportsLocale() || KyCStringEqual(t_saved, "C") || KyCStringEqual(t_saved, "POSIX")) {
    t_borrowed = setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr || setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  }
  XIM t_method = nullptr;
  if (XSupportsLocale()) {
    XSetLocaleModifiers("");
    t_method = XOpenIM(p_display, nullptr, nullptr, nullptr);
    if (t_method == nullptr) {
      // The server named by XMODIFIERS may be gone; the built-in one serves.
      XSetLocaleModifiers("@im=none");
      t_method = XOpenIM(p_display, nullptr, nullptr, nullptr);
    }
  }
  if (t_borrowed) setlocale(LC_CTYPE, t_saved);
  return t_method;
}

}  // namespace

KyScreen *KyScreenCreate() { return KyNew<KyWindowsScreen>(); }

KyWindowsScreen *KyWindowsScreenGet() { return s_screen; }

KyWindowsScreen::KyWindowsScreen()
    : m_display(nullptr),
      m_hidden_window(0),
      m_input_method(nullptr),
      m_wm_protocols(0),
      m_wm_delete_window(0),
      m_window_count(0),
      m_window_capacity(0),
      m_relaunch(nullptr),
      m_root_record{kKyWindowKindWindow, 0},
      m_resource_dpi(96.0),
      m_open_count(0) {}

KyWindowsScreen::~KyWindowsScreen() {
  if (m_open_count != 0) close(true);
  freependinginput();
  if (s_screen == this) s_screen = nullptr;
}

void KyWindowsScreen::freependinginput() {
  m_pending_input.clear();
}

bool KyWindowsScreen::hasfeature(KyScreenFeature) { return false; }

// Xlib's own handler ends the process on any protocol error. A request that
// races a window another program just destroyed must not end an
// installation half done: the error is reported and the run goes on.
static int ReportXError(Display *p_display, XErrorEvent *p_error) {
  char t_text[128];
  XGetErrorText(p_display, p_error->error_code, t_text, sizeof t_text);
  fprintf(stderr, "X error: %s (request %u.%u)\n", t_text, static_cast<unsigned>(p_error->request_code),
          static_cast<unsigned>(p_error->minor_code));
  return 0;
}

bool KyWindowsScreen::open() {
  XrmInitialize();
  m_display = XOpenDisplay(Kydisplayname);
  if (m_display == nullptr) {
    if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString("window system not available"));
    return false;
  }
  // A screen opened again names its new connection.
  char *t_name = nullptr;
  KyCStringClone(DisplayString(m_display), t_name);
  m_display_name.reset(t_name);
  XSetErrorHandler(ReportXError);
  // Held keys repeat as presses alone, so a repeat is told from a new press.
  Bool t_supported = False;
  XkbSetDetectableAutoRepeat(m_display, True, &t_supported);

  Window t_root = DefaultRootWindow(m_display);
  XSetWindowAttributes t_attributes;
  t_attributes.override_redirect = True;
  t_attributes.event_mask = PropertyChangeMask;
  m_hidden_window = XCreateWindow(m_display, t_root, 0, 0, 8, 8, 0, CopyFromParent, InputOnly, CopyFromParent,
                                  CWOverrideRedirect | CWEventMask, &t_attributes);
  XStoreName(m_display, m_hidden_window, "Kydummy");
  // Resource and work-area changes arrive as root property changes.
  XSelectInput(m_display, t_root, PropertyChangeMask);
  m_wm_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
  m_wm_delete_window = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
  m_input_method = OpenInputMethod(m_display);
  refreshresources();

  // The user's multi-click time, when the resources give one.
  const char *t_click = XGetDefault(m_display, "*", "multiClickTime");
  if (t_click != nullptr) {
    long t_value = strtol(t_click, nullptr, 10);
    if (t_value > 0 && t_value < 65536) Kydoubleclickinterval = static_cast<uint16_t>(t_value);
  }

  // The paint colours a screen starts with. The hilite and background
  // colours keep their defaults: X has no system colour scheme to read.
  Kypencolor = KyColor{0x000000, 0, 0, 0, kKyColorFlagsAll};
  Kyselectionhandlecolor = Kypencolor;
  Kybrushcolor = KyColor{0xFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, kKyColorFlagsAll};

  m_open_count = 1;
  s_screen = this;
  KyWindowsDesktopOpen(this);
  KyWindowsTransferOpen(this);
  const KyDisplayInfo *t_displays;
  if (getdisplays(t_displays, false) != 0) Kywindowboundingrect = t_displays[0].workarea;
  XFlush(m_display);
  return true;
}

bool KyWindowsScreen::close(bool) {
  if (m_open_count == 0) return true;
  KyWindowsTransferClose(this);
  KyWindowsDesktopClose(this);
  KyRelaunchListenerClose(m_relaunch);
  m_relaunch = nullptr;
  for (uint32_t i = 0; i < m_window_count; i++)
    if (m_windows[i].input_context != nullptr) XDestroyIC(m_windows[i].input_context);
  m_window_count = 0;
  if (m_input_method != nullptr) XCloseIM(m_input_method);
  m_input_method = nullptr;
  KyWindowsServicesRelease(m_services, m_display);
  if (m_hidden_window != 0) XDestroyWindow(m_display, m_hidden_window);
  m_hidden_window = 0;
  XCloseDisplay(m_display);
  m_display = nullptr;
  m_open_count = 0;
  if (s_screen == this) s_screen = nullptr;
  return true;
}

const char *KyWindowsScreen::getdisplayname() { return m_display_name != nullptr ? m_display_name.get() : ""; }
uint16_t KyWindowsScreen::getmaxpoints() { return 3500; }
uint16_t KyWindowsScreen::getvisualclass() { return 5; }
uint16_t KyWindowsScreen::getdepth() {
  return m_display != nullptr ? static_cast<uint16_t>(DefaultDepth(m_display, DefaultScreen(m_display))) : 0;
}
uint16_t KyWindowsScreen::getpixelbits() { return 32; }

void KyWindowsScreen::sync(KyWindow) {
  if (m_display != nullptr) XFlush(m_display);
}

void KyWindowsScreen::setinputfocus(KyWindow p_window) {
  if (m_display == nullptr || p_window == nullptr || p_window->handle == 0) return;
  // The server refuses the focus to a window that is not viewable, with an
  // error that would end the process.
  XWindowAttributes t_attributes;
  if (XGetWindowAttributes(m_display, static_cast<Window>(p_window->handle), &t_attributes) == 0 ||
      t_attributes.map_state != IsViewable)
    return;
  XSetInputFocus(m_display, static_cast<Window>(p_window->handle), RevertToParent, CurrentTime);
}

KyNativeWindow KyWindowsScreen::getnativewindow(KyWindow p_window) { return p_window != nullptr ? p_window->handle : 0; }

bool KyWindowsScreen::createwindowrecord(KyNativeWindow p_handle, KyWindow &r_window) {
  r_window = KyNew<KyWindowRecord>();
  if (r_window == nullptr) return false;
  r_window->kind = kKyWindowKindWindow;
  r_window->handle = p_handle;
  return true;
}

void KyWindowsScreen::getvendor(KyEvalContext &r_value) {
  if (m_display == nullptr || !r_value.copycstring(ServerVendor(m_display))) r_value.clear();
}

KyWindow KyWindowsScreen::getrootwindow() {
  m_root_record.kind = kKyWindowKindWindow;
  m_root_record.handle = m_display != nullptr ? static_cast<KyNativeWindow>(DefaultRootWindow(m_display)) : 0;
  return &m_root_record;
}

// Handles every exposure waiting now.
void KyWindowsScreen::expose() {
  if (m_display == nullptr) return;
  XSync(m_display, False);
  XEvent t_event;
  while (XCheckTypedEvent(m_display, Expose, &t_event)) KyWindowProc(this, t_event, nullptr);
}

// Windows whose events are served.

bool KyWindowsScreen::adoptwindow(Window p_window) {
  if (m_display == nullptr) return false;
  if (findwindow(p_window) != nullptr) return true;
  if (m_window_count == m_window_capacity) {
    uint32_t t_capacity = m_window_capacity < 8 ? 8 : m_window_capacity * 2;
    AdoptedWindow *t_grown;
    if (!KyMemoryReallocate(m_windows.get(), t_capacity * sizeof(AdoptedWindow), t_grown)) return false;
    // The reallocation freed the old block.
    (void)m_windows.release();
    m_windows.reset(t_grown);
    m_window_capacity = t_capacity;
  }
  long t_im_events = 0;
  XIC t_context = KyWindowsCreateInputContext(m_input_method, p_window, t_im_events);
  XWindowAttributes t_attributes;
  XGetWindowAttributes(m_display, p_window, &t_attributes);
  m_windows[m_window_count++] = AdoptedWindow{p_window, t_context, t_attributes.width, t_attributes.height};
  XSelectInput(m_display, p_window,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   EnterWindowMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask | ExposureMask |
                   PropertyChangeMask | t_im_events);
  Atom t_protocols[2] = {m_wm_delete_window, XInternAtom(m_display, "_NET_WM_PING", False)};
  XSetWMProtocols(m_display, p_window, t_protocols, 2);
  return true;
}

void KyWindowsScreen::forgetwindow(Window p_window) {
  for (uint32_t i = 0; i < m_window_count; i++) {
    if (m_windows[i].window != p_window) continue;
    if (m_windows[i].input_context != nullptr) XDestroyIC(m_windows[i].input_context);
    m_windows[i] = m_windows[--m_window_count];
    return;
  }
}

const KyWindowsScreen::AdoptedWindow *KyWindowsScreen::findwindow(Window p_window) const {
  for (uint32_t i = 0; i < m_window_count; i++)
    if (m_windows[i].window == p_window) return &m_windows[i];
  return nullptr;
}

bool KyWindowsScreen::isownwindow(Window p_window) const { return p_window != 0 && findwindow(p_window) != nullptr; }

XIC KyWindowsScreen::getinputcontext(Window p_window) const {
  const AdoptedWindow *t_window = findwindow(p_window);
  return t_window != nullptr ? t_window->input_context : nullptr;
}

bool KyWindowsScreen::notewindowsize(Window p_window, int p_width, int p_height) {
  AdoptedWindow *t_window = const_cast<AdoptedWindow *>(findwindow(p_window));
  if (t_window == nullptr || (t_window->width == p_width && t_window->height == p_height)) return false;
  t_window->width = p_width;
  t_window->height = p_height;
  return true;
}

bool KyWindowsScreen::listenforrelaunch(const char *p_path) {
  if (m_relaunch != nullptr) return false;
  m_relaunch = KyRelaunchListenerOpen(p_path);
  return m_relaunch != nullptr;
}

// Waiting.

uint32_t KyWindowsScreen::queuemessage(KyObject *p_target, KyName *p_name, double p_due, KyParameter *p_parameters) {
  uint32_t t_id = KyScreen::queuemessage(p_target, p_name, p_due, p_parameters);
  // A wait blocked in poll must see the new due time.
  if (t_id != 0) wakewait();
  return t_id;
}

bool KyWindowsScreen::block(double p_timeout) {
  XFlush(m_display);
  int t_descriptors[3 + kKyRelaunchMostDescriptors];
  uint32_t t_count = 0;
  t_descriptors[t_count++] = ConnectionNumber(m_display);
  t_descriptors[t_count++] = KyNotifyGetWakeDescriptor();
  t_descriptors[t_count++] = KySignalsGetWakeDescriptor();
  t_count += KyRelaunchListenerDescriptors(m_relaunch, t_descriptors + t_count, kKyRelaunchMostDescriptors);
  bool t_ready = KySeam<KyScreenServices>().waitforsockets(p_timeout, t_descriptors, t_count);
  if (m_relaunch != nullptr) KyRelaunchListenerService(m_relaunch);
  return t_ready;
}

bool KyWindowsScreen::wait(double p_seconds, bool p_dispatch, bool p_any_event) {
  if (m_display == nullptr) return KyScreen::wait(p_seconds, p_dispatch, p_any_event);
  s_wait_depth++;
  double t_now = Now();
  double t_end = t_now + (p_seconds > 0.0 ? p_seconds : 0.0);
  bool t_aborted = false;
  for (;;) {
    runcallbacks();
    if (KySignalsWakePending()) KySignalsClearWake();
    bool t_notified = KyNotifyDispatch(p_dispatch);
    if (t_notified && p_any_event) break;
    bool t_delivered = handlesignals();

    double t_next = t_end;
    if (getmessagecount() != 0) {
      entermessagelock();
      if (getmessagecount() != 0 && getmessages()[0].due < t_next) t_next = getmessages()[0].due;
      leavemessagelock();
    }
    double t_timeout;
    if (NextEventTime(m_display) > t_next) {
      double t_due = t_end;
      if (handlemessages(t_now, t_due, p_dispatch)) {
        t_delivered = true;
        t_timeout = 0.0;
      } else {
        t_timeout = t_due - t_now;
      }
    } else {
      t_timeout = t_next - t_now;
    }
    if (t_timeout < 0.0) t_timeout = 0.0;
    // Something ran this pass: look again before sleeping.
    if (t_notified || t_delivered) t_timeout = 0.0;

    if (IsQuitting()) {
      t_aborted = true;
      break;
    }
    bool t_abort = false, t_reset = false;
    bool t_handled = KyWindowsPumpMessage(this, t_timeout, p_dispatch, t_abort, t_reset);
    if (t_abort) {
      t_aborted = true;
      break;
    }
    if ((t_handled || t_delivered) && p_any_event) break;
    if (IsQuitting()) {
      t_aborted = true;
      break;
    }
    UpdateIfNeeded();
    t_now = Now();
    if (!(t_now < t_end)) break;
  }
  s_wait_depth--;
  UpdateIfNeeded();
  return t_aborted;
}
