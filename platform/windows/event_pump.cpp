// The pump step and the window procedure. The rules are stated in
// event_pump.h.
#include "platform/windows/event_pump.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

#include "core/seam.h"
#include "core/assert.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "objects/control.h"
#include "platform/windows/clipboard.h"
#include "platform/windows/desktop_services.h"
#include "platform/windows/input_method.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/window_events.h"
#include "platform/windows/windows_screen.h"
#include "platform/windows/xdnd.h"
#include "script/debug_state.h"
#include "script/global_properties.h"

KyEventState Kyeventstate;
uint32_t Kyeventtime;
Window Kycapturewindow;
uint16_t Kycapturebutton;
bool Kydragstarted;
bool Kydoubleclickpending;
bool Kyclickmaybetriple;
uint32_t Kylastdoubleclicktime;
bool Kytripleclick;
bool Kyappactive = true;
bool Kyabortflag;
bool Kyinterruptrequested;

namespace {

// Pump steps under way, and whether the input method's filter runs. A step
// runs inside another only when a handler the outer step dispatched waits;
// a step that only queues input runs no handler, and the filter's callbacks
// hold their changes until it returns.
uint32_t s_pump_depth = 0;
bool s_filtering = false;

// The previous single press, which a double click is measured from.
struct LastPress {
  Window window;
  uint16_t button;
  uint32_t time;
  int x;
  int y;
  bool valid;
};
LastPress s_last_press;
int s_drag_origin_x;
int s_drag_origin_y;
int s_double_release_x;
int s_double_release_y;

KyPoint LogicalPoint(KyWindowsScreen *p_screen, int p_x, int p_y) {
  KyPoint t_point = {static_cast<int16_t>(p_x), static_cast<int16_t>(p_y)};
  return p_screen->screentologicalpoint(t_point);
}

uint32_t WheelKeysym(unsigned int p_button) {
  switch (p_button) {
    case 4: return 0xFF1D;
    case 5: return 0xFF1C;
    case 6: return 0xFF1E;
    default: return 0xFF1F;
  }
}

bool Within(int p_a, int p_b, int p_limit) { return std::abs(p_a - p_b) < p_limit; }

void ButtonPressed(KyWindowsScreen *p_screen, XButtonEvent &p_event, bool p_live) {
  uint16_t t_button = static_cast<uint16_t>(p_event.button);
  if (p_live) {
    // A press after a single press of the same button in the same window,
    // soon and near, is the second press of a double click; the press after
    // that starts anew.
    bool t_double = s_last_press.valid && s_last_press.window == p_event.window && s_last_press.button == t_button &&
                    p_event.time - s_last_press.time < Kydoubleclickinterval &&
                    Within(p_event.x, s_last_press.x, Kydoubleclickdelta) &&
                    Within(p_event.y, s_last_press.y, Kydoubleclickdelta);
    if (t_double) {
      s_last_press.valid = false;
    } else {
      s_last_press =
          LastPress{p_event.window, t_button, static_cast<uint32_t>(p_event.time), p_event.x, p_event.y, true};
    }
    // The double flag travels with a queued record in its state bits.
    if (t_double) p_event.state |= 1u << 31;
    Kycapturewindow = p_event.window;
    Kycapturebutton = t_button;
  }
  Kybuttonstate = static_cast<uint16_t>(Kybuttonstate | (1u << (t_button - 1)));
  if (!Kyeventstate.dispatch) {
    KyWindowsQueueEvent(p_screen, reinterpret_cast<XEvent &>(p_event));
    return;
  }
  if ((p_event.state & (1u << 31)) != 0) Kydoubleclickpending = true;
  Kyeventstate.reset = true;
  Kyeventstate.handled = true;
  if (KyWindowsIsDebugWindow(p_event.window)) return;
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
  KyPoint t_point = LogicalPoint(p_screen, p_event.x, p_event.y);
  if (Kydoubleclickpending) {
    // The first press made the window's stack the mouse stack.
    p_screen->setclickloc(Kymousestack, t_point);
    KySeam<KyWindowEventSink>().windowdoubledown(&t_window, t_button);
    return;
  }
  Kytripleclick = Kyclickmaybetriple && Kyeventtime - Kylastdoubleclicktime < Kydoubleclickinterval &&
                  Within(p_event.x, s_double_release_x, Kydoubleclickdelta) &&
                  Within(p_event.y, s_double_release_y, Kydoubleclickdelta);
  Kyclickmaybetriple = false;
  s_drag_origin_x = p_event.x;
  s_drag_origin_y = p_event.y;
  Kydragstarted = false;
  // The move makes the window's stack the mouse stack; the press is the
  // click the click functions answer for.
  KySeam<KyWindowEventSink>().windowmousemove(&t_window, t_point.x, t_point.y);
  p_screen->setclickloc(Kymousestack, t_point);
  KySeam<KyWindowEventSink>().windowmousedown(&t_window, t_button);
}

void ButtonReleased(KyWindowsScreen *p_screen, XButtonEvent &p_event, bool p_live) {
  uint16_t t_button = static_cast<uint16_t>(p_event.button);
  if (p_live) Kycapturewindow = 0;
  Kycapturebutton = 0;
  // A queued release keeps the button down until it is delivered: a card
  // that sees the button up after its press delivers the release at once
  // with messages locked, and the queued one would then find nothing
  // pressed, so a quick click would lose its "mouseUp".
  if (!Kyeventstate.dispatch) {
    KyWindowsQueueEvent(p_screen, reinterpret_cast<XEvent &>(p_event));
    return;
  }
  Kybuttonstate = static_cast<uint16_t>(Kybuttonstate & ~(1u << (t_button - 1)));
  Kyeventstate.reset = true;
  Kyeventstate.handled = true;
  if (KyWindowsIsDebugWindow(p_event.window)) return;
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
  if (Kydoubleclickpending) {
    Kylastdoubleclicktime = Kyeventtime;
    s_double_release_x = p_event.x;
    s_double_release_y = p_event.y;
    Kydoubleclickpending = false;
    Kyclickmaybetriple = true;
    KySeam<KyWindowEventSink>().windowdoubleup(&t_window, t_button);
  } else {
    KySeam<KyWindowEventSink>().windowmouseup(&t_window, t_button);
  }
}

void Wheel(KyWindowsScreen *p_screen, XButtonEvent &p_event) {
  if (!Kyeventstate.dispatch) {
    KyWindowsQueueEvent(p_screen, reinterpret_cast<XEvent &>(p_event));
    return;
  }
  Kyeventstate.handled = true;
  if (KyWindowsIsDebugWindow(p_event.window)) return;
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
  KySeam<KyWindowEventSink>().windowwheel(&t_window, WheelKeysym(p_event.button));
}

void Motion(KyWindowsScreen *p_screen, XMotionEvent &p_event) {
  if (!Kyeventstate.dispatch) {
    // Only where the pointer went matters: a move queued last is replaced,
    // so a long script does not pile up every move it missed.
    KyWindowsPendingEvent *t_head = p_screen->getpendinginput();
    KyWindowsPendingEvent *t_last =
        t_head != nullptr ? static_cast<KyWindowsPendingEvent *>(t_head->previous()) : nullptr;
    if (t_last != nullptr && t_last->event.type == MotionNotify && t_last->event.xmotion.window == p_event.window &&
        t_last->modifiers == Kymodifierstate) {
      t_last->event.xmotion = p_event;
      t_last->time = Kyeventtime;
      return;
    }
    KyWindowsQueueEvent(p_screen, reinterpret_cast<XEvent &>(p_event));
    return;
  }
  Kyeventstate.handled = true;
  if (KyWindowsIsDebugWindow(p_event.window)) return;
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
  KyPoint t_point = LogicalPoint(p_screen, p_event.x, p_event.y);
  KySeam<KyWindowEventSink>().windowmousemove(&t_window, t_point.x, t_point.y);
  if (Kybuttonstate != 0 && !Kydragstarted &&
      (std::abs(p_event.x - s_drag_origin_x) >= Kydragdelta || std::abs(p_event.y - s_drag_origin_y) >= Kydragdelta)) {
    Kydragstarted = true;
    KySeam<KyWindowEventSink>().windowdragstart(&t_window);
  }
}

// The application is active while one of its windows has the focus.
void CheckActivation(KyWindowsScreen *p_screen) {
  Window t_focus;
  int t_revert;
  XGetInputFocus(p_screen->getxdisplay(), &t_focus, &t_revert);
  bool t_active = p_screen->isownwindow(t_focus);
  if (t_active == Kyappactive) return;
  Kyappactive = t_active;
  KyWindowsActivatePalettes(p_screen, !t_active);
  KySeam<KyWindowEventSink>().applicationactivated(t_active);
}

void Focus(KyWindowsScreen *p_screen, XFocusChangeEvent &p_event) {
  // Pointer-following and grab focus changes are no change of keyboard focus.
  if (p_event.detail == NotifyPointer || p_event.detail == NotifyInferior) return;
  if (p_event.type == FocusOut && Kyeventstate.live) KyWindowsForgetKeysDown();
  if (!Kyeventstate.dispatch) {
    KyWindowsQueueEvent(p_screen, reinterpret_cast<XEvent &>(p_event));
    return;
  }
  Kyeventstate.handled = true;
  XIC t_context = p_screen->getinputcontext(p_event.window);
  if (t_context != nullptr) {
    if (p_event.type == FocusIn)
      XSetICFocus(t_context);
    else
      XUnsetICFocus(t_context);
  }
  if (!KyWindowsIsDebugWindow(p_event.window)) {
    KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
    if (p_event.type == FocusIn)
      KySeam<KyWindowEventSink>().windowfocus(&t_window);
    else
      KySeam<KyWindowEventSink>().windowunfocus(&t_window);
  }
  CheckActivation(p_screen);
}

void Crossing(KyWindowsScreen *p_screen, XCrossingEvent &p_event) {
  if (p_event.mode != NotifyNormal || p_event.detail == NotifyInferior) return;
  if (!Kyeventstate.dispatch) {
    KyWindowsQueueEvent(p_screen, reinterpret_cast<XEvent &>(p_event));
    return;
  }
  Kyeventstate.handled = true;
  if (KyWindowsIsDebugWindow(p_event.window)) return;
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
  if (p_event.type == EnterNotify)
    KySeam<KyWindowEventSink>().windowmouseenter(&t_window);
  else
    KySeam<KyWindowEventSink>().windowmouseleave(&t_window);
}

void Configure(KyWindowsScreen *p_screen, XConfigureEvent &p_event) {
  if (!p_screen->isownwindow(p_event.window)) return;
  Kyeventstate.handled = true;
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
  // A new size reaches the backing before the stack draws at that size.
  if (p_screen->notewindowsize(p_event.window, p_event.width, p_event.height))
    KySeam<KyWindowEventSink>().windowresize(&t_window);
  else
    KySeam<KyWindowEventSink>().windowmove(&t_window);
}

void OnExpose(KyWindowsScreen *p_screen, XExposeEvent &p_event) {
  if (!p_screen->isownwindow(p_event.window)) return;
  Kyeventstate.handled = true;
  KyRectangle t_area = {static_cast<int16_t>(p_event.x), static_cast<int16_t>(p_event.y),
                        static_cast<uint16_t>(p_event.width), static_cast<uint16_t>(p_event.height)};
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
  KySeam<KyWindowEventSink>().windowexpose(&t_window, p_screen->screentologicalrect(t_area));
}

void Property(KyWindowsScreen *p_screen, XPropertyEvent &p_event) {
  Display *t_display = p_screen->getxdisplay();
  if (p_event.window == DefaultRootWindow(t_display)) {
    if (p_event.atom == XInternAtom(t_display, "RESOURCE_MANAGER", False)) p_screen->refreshresources();
    return;
  }
  if (!p_screen->isownwindow(p_event.window) || p_event.atom != XInternAtom(t_display, "WM_STATE", False)) return;
  Atom t_type;
  int t_format;
  unsigned long t_count, t_after;
  unsigned char *t_data = nullptr;
  if (XGetWindowProperty(t_display, p_event.window, p_event.atom, 0, 2, False, AnyPropertyType, &t_type, &t_format,
                         &t_count, &t_after, &t_data) != Success)
    return;
  bool t_iconic = t_data != nullptr && t_format == 32 && t_count >= 1 &&
                  reinterpret_cast<unsigned long *>(t_data)[0] == IconicState;
  if (t_data != nullptr) XFree(t_data);
  Kyeventstate.handled = true;
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
  KySeam<KyWindowEventSink>().windowiconify(&t_window, t_iconic);
}

void OnClientMessage(KyWindowsScreen *p_screen, XClientMessageEvent &p_event) {
  Display *t_display = p_screen->getxdisplay();
  if (p_event.message_type != XInternAtom(t_display, "WM_PROTOCOLS", False) || p_event.format != 32) return;
  Atom t_protocol = static_cast<Atom>(p_event.data.l[0]);
  if (t_protocol == XInternAtom(t_display, "_NET_WM_PING", False)) {
    // Answer the window manager's are-you-alive at once, as a busy engine
    // would otherwise be offered to be killed.
    XEvent t_reply;
    t_reply.xclient = p_event;
    t_reply.xclient.window = DefaultRootWindow(t_display);
    XSendEvent(t_display, t_reply.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask,
               &t_reply);
    return;
  }
  if (t_protocol != XInternAtom(t_display, "WM_DELETE_WINDOW", False)) return;
  Kyeventstate.handled = true;
  KyWindowRecord t_window = KyWindowsRecordOf(p_event.window);
  KySeam<KyWindowEventSink>().windowclose(&t_window);
}

uint32_t EventTime(const XEvent &p_event) {
  switch (p_event.type) {
    case KeyPress:
    case KeyRelease: return static_cast<uint32_t>(p_event.xkey.time);
    case ButtonPress:
    case ButtonRelease: return static_cast<uint32_t>(p_event.xbutton.time);
    case MotionNotify: return static_cast<uint32_t>(p_event.xmotion.time);
    case EnterNotify:
    case LeaveNotify: return static_cast<uint32_t>(p_event.xcrossing.time);
    case PropertyNotify: return static_cast<uint32_t>(p_event.xproperty.time);
    default: return 0;
  }
}

}  // namespace

KyWindowRecord KyWindowsRecordOf(Window p_window) {
  return KyWindowRecord{kKyWindowKindWindow, static_cast<KyNativeWindow>(p_window)};
}

bool KyWindowsIsDebugWindow(Window p_window) {
  return Kydebugwindow != nullptr && Kydebugwindow->handle == static_cast<KyNativeWindow>(p_window);
}

KyWindowsPendingEvent *KyWindowsQueueEvent(KyWindowsScreen *p_screen, const XEvent &p_event) {
  std::unique_ptr<KyWindowsPendingEvent> t_record = KyMakeOwned<KyWindowsPendingEvent>();
  if (t_record == nullptr) {
    fprintf(stderr, "qor: out of memory: an input event (type %d) was lost\n", p_event.type);
    return nullptr;
  }
  t_record->event = p_event;
  t_record->modifiers = Kymodifierstate;
  t_record->time = Kyeventtime;
  t_record->keysym = 0;
  t_record->text[0] = t_record->text[1] = '\0';
  t_record->units[0] = t_record->units[1] = 0;
  t_record->unit_count = 0;
  t_record->repeat = false;
  return p_screen->pendinginput().append(std::move(t_record));
}

void KyWindowProc(KyWindowsScreen *p_screen, XEvent &p_event, KyWindowsPendingEvent *p_queued) {
  // The backdrop's, the status icon's and display changes.
  if (KyWindowsDesktopEvent(p_screen, p_event)) return;
  // Selections, INCR and drag and drop.
  if (KyWindowsTransferEvent(p_screen, p_event) || KyWindowsXdndEvent(p_screen, p_event)) return;
  bool t_live = p_queued == nullptr;
  switch (p_event.type) {
    case KeyPress:
      KyWindowsKeyPress(p_screen, p_event, p_queued);
      break;
    case KeyRelease:
      KyWindowsKeyRelease(p_screen, p_event, p_queued);
      break;
    case ButtonPress:
      if (t_live) Kymodifierstate = KyWindowsModifiersFromState(p_event.xbutton.state);
      if (p_event.xbutton.button >= 4 && p_event.xbutton.button <= 7)
        Wheel(p_screen, p_event.xbutton);
      else if (p_event.xbutton.button >= 1 && p_event.xbutton.button <= 3)
        ButtonPressed(p_screen, p_event.xbutton, t_live);
      break;
    case ButtonRelease:
      if (t_live) Kymodifierstate = KyWindowsModifiersFromState(p_event.xbutton.state);
      if (p_event.xbutton.button >= 1 && p_event.xbutton.button <= 3) ButtonReleased(p_screen, p_event.xbutton, t_live);
      break;
    case MotionNotify:
      if (t_live) Kymodifierstate = KyWindowsModifiersFromState(p_event.xmotion.state);
      Motion(p_screen, p_event.xmotion);
      break;
    case FocusIn:
    case FocusOut:
      Focus(p_screen, p_event.xfocus);
      break;
    case EnterNotify:
    case LeaveNotify:
      Crossing(p_screen, p_event.xcrossing);
      break;
    case ConfigureNotify:
      Configure(p_screen, p_event.xconfigure);
      break;
    case Expose:
      OnExpose(p_screen, p_event.xexpose);
      break;
    case PropertyNotify:
      Property(p_screen, p_event.xproperty);
      break;
    case ClientMessage:
      OnClientMessage(p_screen, p_event.xclient);
      break;
    case MappingNotify:
      // The keyboard was remapped: translation must use the new map.
      XRefreshKeyboardMapping(&p_event.xmapping);
      break;
    default:
      break;
  }
}

bool KyWindowsPumpMessage(KyWindowsScreen *p_screen, double p_timeout, bool p_dispatch, bool &r_abort,
                          bool &r_reset) {
  KY_ASSERT(!s_filtering);
  KY_ASSERT(s_pump_depth == 0 || Kyeventstate.dispatch);
  KyScopedRestore<uint32_t> t_depth(s_pump_depth, s_pump_depth + 1);
  KyScopedRestore<KyEventState> t_saved(Kyeventstate);
  Kyeventstate = KyEventState{p_dispatch, false, false, false, true};
  Display *t_display = p_screen->getxdisplay();

  // Composition changes held back while a script ran, once queued input
  // has been replayed.
  if (p_dispatch && p_screen->getpendinginput() == nullptr) KyWindowsFlushComposition();
  if (p_dispatch && p_screen->getpendinginput() != nullptr) {
    Kyeventstate.live = false;
    std::unique_ptr<KyWindowsPendingEvent> t_record = p_screen->pendinginput().take(p_screen->getpendinginput());
    Kymodifierstate = t_record->modifiers;
    Kyeventtime = t_record->time;
    KyWindowProc(p_screen, t_record->event, t_record.get());
  } else {
    if (XPending(t_display) == 0) {
      if (p_timeout <= 0.0 || !p_screen->block(p_timeout) || XPending(t_display) == 0) {
        r_abort = Kyeventstate.abort;
        r_reset = Kyeventstate.reset;
        return Kyeventstate.handled;
      }
    }
    XEvent t_event;
    XNextEvent(t_display, &t_event);
    uint32_t t_time = EventTime(t_event);
    if (t_time != 0) Kyeventtime = t_time;
    bool t_filtered;
    {
      KyScopedRestore<bool> t_in_filter(s_filtering, true);
      t_filtered = XFilterEvent(&t_event, None) != 0;
    }
    if (t_filtered) {
      // The input method took it (a dead key, a compose step).
      if (t_event.type == KeyPress && t_event.xkey.keycode != 0) KyWindowsNoteFilteredKeyPress(t_event.xkey.keycode);
      // What its callbacks changed reaches the field now the filter is done.
      KyWindowsFlushComposition();
      Kyeventstate.handled = true;
    } else {
      KyWindowProc(p_screen, t_event, nullptr);
    }
  }
  r_abort = Kyeventstate.abort;
  r_reset = Kyeventstate.reset;
  return Kyeventstate.handled;
}

void KyWindowsDrainToPending(KyWindowsScreen *p_screen) {
  Display *t_display = p_screen->getxdisplay();
  bool t_abort, t_reset;
  while (XPending(t_display) != 0) {
    KyWindowsPumpMessage(p_screen, 0.0, false, t_abort, t_reset);
    if (t_abort) Kyabortflag = true;
  }
}
