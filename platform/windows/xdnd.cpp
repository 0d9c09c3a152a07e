// XDND target and source. The protocol's use is stated in xdnd.h.
#include "platform/windows/xdnd.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>

#include "core/scoped_restore.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "platform/windows/clipboard.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/windows_screen.h"

namespace {

// Goes in the top byte of the XdndEnter flags, so 5 is sent as 0x05000000.
const unsigned long kXdndVersion = 5;
// Bounds two waits in dodragdrop, each from its own start: for an outstanding XdndStatus at button
// release, and for XdndFinished after a drop.
const double kFinishSeconds = 5.0;
// Counted from the last pointer motion or key press, and looked at only when half a second passes
// with no event.
const double kIdleSeconds = 60.0;

struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, type_list, action_list;
};

// Fills Atoms by position, so the names must keep the order of its fields. Passing False creates
// an atom the server does not know yet.
Atoms AtomsOf(Display *p_display) {
  return Atoms{XInternAtom(p_display, "XdndAware", False),    XInternAtom(p_display, "XdndEnter", False),
               XInternAtom(p_display, "XdndPosition", False), XInternAtom(p_display, "XdndStatus", False),
               XInternAtom(p_display, "XdndLeave", False),    XInternAtom(p_display, "XdndDrop", False),
               XInternAtom(p_display, "XdndFinished", False), XInternAtom(p_display, "XdndTypeList", False),
               XInternAtom(p_display, "XdndActionList", False)};
}

void SendClientMessage(Display *p_display, Window p_to, Atom p_type, long p_0, long p_1, long p_2, long p_3,
                       long p_4) {
  XEvent t_event = {};
  t_event.xclient.type = ClientMessage;
  t_event.xclient.display = p_display;
  t_event.xclient.window = p_to;
  t_event.xclient.message_type = p_type;
  t_event.xclient.format = 32;
  t_event.xclient.data.l[0] = p_0;
  t_event.xclient.data.l[1] = p_1;
  t_event.xclient.data.l[2] = p_2;
  t_event.xclient.data.l[3] = p_3;
  t_event.xclient.data.l[4] = p_4;
  // With no event mask the server delivers to the client that created the window. The flush keeps
  // the message from sitting in Xlib's buffer while the caller does other work.
  XSendEvent(p_display, p_to, False, NoEventMask, &t_event);
  XFlush(p_display);
}

// ---------------------------------------------------------------------------
// Target

// The drag over one of our windows, from XdndEnter to XdndLeave or the
// drop.
struct Drop {
  // Later messages must name this window, or they are ignored.
  Window window;
  // Taken from the XdndEnter; the status and finished answers go here.
  Window source;
  // What the source lets us do: its XdndActionList and the action it asks.
  KyDragAction allowed;
  // One reference, given back by EndDrop; null when no pasteboard could be made.
  KyX11Pasteboard *pasteboard;
  // Logical coordinates of the last XdndPosition. XdndDrop carries no point, so OnDrop uses these
  // again.
  int16_t x;
  int16_t y;
  bool active;
};
// One drag at a time: a new XdndEnter clears what is here before filling it.
Drop s_drop;

void EndDrop() {
  if (s_drop.pasteboard != nullptr) KyX11PasteboardAsPasteboard(s_drop.pasteboard)->release();
  s_drop = Drop{};
}

// The type list of an XdndEnter: in the message, or for more than three on
// the source's XdndTypeList.
uint32_t EnterTypes(Display *p_display, const Atoms &p_atoms, const XClientMessageEvent &p_event, Atom *r_types,
                    uint32_t p_max) {
  uint32_t t_count = 0;
  // Bit 0 of the flags says there are more than three types. Without it slots 2 to 4 hold them and
  // None marks an unused slot, so a source with two types gives a count of 2.
  if ((p_event.data.l[1] & 1) == 0) {
    for (int i = 2; i <= 4; i++)
      if (p_event.data.l[i] != None && t_count < p_max) r_types[t_count++] = static_cast<Atom>(p_event.data.l[i]);
    return t_count;
  }
  Atom t_type;
  int t_format;
  unsigned long t_items, t_after;
  unsigned char *t_data = nullptr;
  // The length counts 32-bit units, so at most 64 atoms are read, as many as OnEnter's array
  // holds. A list that is missing or of another format gives a count of 0.
  if (XGetWindowProperty(p_display, static_cast<Window>(p_event.data.l[0]), p_atoms.type_list, 0, 64, False,
                         XA_ATOM, &t_type, &t_format, &t_items, &t_after, &t_data) == Success &&
      t_data != nullptr && t_format == 32) {
    // Xlib hands format 32 data back as an array of longs, even where a long has 64 bits, so it
    // can't be read as 32-bit integers.
    const unsigned long *t_atoms = reinterpret_cast<const unsigned long *>(t_data);
    for (unsigned long i = 0; i < t_items && t_count < p_max; i++) r_types[t_count++] = static_cast<Atom>(t_atoms[i]);
  }
  // Xlib allocated the buffer, so it is freed even when its format was refused above.
  if (t_data != nullptr) XFree(t_data);
  return t_count;
}

// The modifier bits of the pointer's state, as a drag over us has them.
uint32_t PointerModifiers(Display *p_display) {
  Window t_root, t_child;
  int t_rx, t_ry, t_wx, t_wy;
  unsigned int t_mask = 0;
  // The XDND messages handled here carry no key state, so the server is asked for it.
  XQueryPointer(p_display, DefaultRootWindow(p_display), &t_root, &t_child, &t_rx, &t_ry, &t_wx, &t_wy, &t_mask);
  uint32_t t_bits = 0;
  if ((t_mask & ShiftMask) != 0) t_bits |= kKyModifierStateShift;
  if ((t_mask & ControlMask) != 0) t_bits |= kKyModifierStateControl;
  if ((t_mask & Mod1Mask) != 0) t_bits |= kKyModifierStateAlt;
  return t_bits;
}

// The actions of the source's XdndActionList.
KyDragAction ListedActions(Display *p_display, const Atoms &p_atoms, Window p_source) {
  Atom t_type;
  int t_format;
  unsigned long t_items, t_after;
  unsigned char *t_data = nullptr;
  // Stays empty when the source has no list; OnPosition then goes by the action each position asks
  // for.
  KyDragAction t_actions = kKyDragActionNone;
  if (XGetWindowProperty(p_display, p_source, p_atoms.action_list, 0, 16, False, XA_ATOM, &t_type, &t_format,
                         &t_items, &t_after, &t_data) == Success &&
      t_data != nullptr && t_format == 32) {
    const unsigned long *t_atoms = reinterpret_cast<const unsigned long *>(t_data);
    for (unsigned long i = 0; i < t_items; i++) t_actions |= KyXdndActionOf(p_display, static_cast<Atom>(t_atoms[i]));
  }
  if (t_data != nullptr) XFree(t_data);
  return t_actions;
}

void OnEnter(KyWindowsScreen *p_screen, const Atoms &p_atoms, const XClientMessageEvent &p_event) {
  Display *t_display = p_screen->getxdisplay();
  // A source that went away without an XdndLeave would otherwise leave its pasteboard unreleased
  // when the fields are overwritten below.
  EndDrop();
  Atom t_types[64];
  uint32_t t_count = EnterTypes(t_display, p_atoms, p_event, t_types, 64);
  s_drop.window = p_event.window;
  s_drop.source = static_cast<Window>(p_event.data.l[0]);
  s_drop.allowed = ListedActions(t_display, p_atoms, s_drop.source);
  // XdndEnter has no timestamp, so the pasteboard starts with CurrentTime; OnPosition and OnDrop
  // set the time their message carries.
  s_drop.pasteboard = KyX11PasteboardCreateForTargets(kKyX11SelectionDrag, t_types, t_count, CurrentTime);
  s_drop.active = true;
  KyWindowRecord t_record = KyWindowsRecordOf(p_event.window);
  // Handlers run by the dispatcher see the keys held during the drag; the old value comes back
  // when the scope ends.
  KyScopedRestore<uint32_t> t_modifiers(Kymodifierstate, PointerModifiers(t_display));
  // A pasteboard that could not be made enters with none: the drop reads
  // nothing.
  if (Kydispatcher != nullptr)
    Kydispatcher->dragenter(&t_record, s_drop.pasteboard != nullptr
                                           ? KyX11PasteboardAsPasteboard(s_drop.pasteboard)
                                           : nullptr);
}

void MoveTo(KyWindowsScreen *p_screen, const XClientMessageEvent &p_event, long p_packed) {
  Display *t_display = p_screen->getxdisplay();
  int t_x = 0, t_y = 0;
  Window t_child;
  // Root x is in the upper 16 bits and y in the lower: 19661000 gives 300 and 200. The point is
  // then made relative to the window, and last turned into the logical one the dispatcher takes.
  int t_root_x = static_cast<int>(p_packed >> 16 & 0xFFFF);
  int t_root_y = static_cast<int>(p_packed & 0xFFFF);
  XTranslateCoordinates(t_display, DefaultRootWindow(t_display), p_event.window, t_root_x, t_root_y, &t_x, &t_y,
                        &t_child);
  KyPoint t_point = p_screen->screentologicalpoint(KyPoint{static_cast<int16_t>(t_x), static_cast<int16_t>(t_y)});
  s_drop.x = t_point.x;
  s_drop.y = t_point.y;
}

// Each position that passes the guard is answered, even when no object wants the drag, because the
// source waits for the status. Its flags are 3 to accept (1) and ask for further positions (2), or
// 2 alone to refuse and still ask for them. If the dispatcher returns link and the source allows
// only copy and move, the answer is copy.
void OnPosition(KyWindowsScreen *p_screen, const Atoms &p_atoms, const XClientMessageEvent &p_event) {
  Display *t_display = p_screen->getxdisplay();
  if (!s_drop.active || s_drop.window != p_event.window) return;
  // The action asked for counts as allowed even if the list leaves it out, but for this message
  // only: s_drop.allowed stays as it was.
  KyDragAction t_allowed = s_drop.allowed | KyXdndActionOf(t_display, static_cast<Atom>(p_event.data.l[4]));
  KyX11PasteboardSetTime(s_drop.pasteboard, static_cast<Time>(p_event.data.l[3]));
  MoveTo(p_screen, p_event, p_event.data.l[2]);
  KyDragAction t_action = kKyDragActionNone;
  {
    KyScopedRestore<uint32_t> t_modifiers(Kymodifierstate, PointerModifiers(t_display));
    KyWindowRecord t_record = KyWindowsRecordOf(p_event.window);
    if (Kydispatcher != nullptr) t_action = Kydispatcher->dragmove(&t_record, s_drop.x, s_drop.y);
  }
  // A move or link the source does not allow becomes the copy every source
  // allows.
  if ((t_action == kKyDragActionMove || t_action == kKyDragActionLink) && (t_allowed & t_action) == 0)
    t_action = kKyDragActionCopy;
  // Accepting asks for every move, so the answer follows the objects under
  // the pointer.
  SendClientMessage(t_display, s_drop.source, p_atoms.status, static_cast<long>(p_event.window),
                    t_action != kKyDragActionNone ? 3 : 2, 0, 0,
                    static_cast<long>(KyXdndActionAtom(t_display, t_action)));
}

void OnLeave(const XClientMessageEvent &p_event) {
  if (!s_drop.active || s_drop.window != p_event.window) return;
  KyWindowRecord t_record = KyWindowsRecordOf(p_event.window);
  // Told before EndDrop, so this reference to the pasteboard is still held while the dispatcher
  // handles the leave.
  if (Kydispatcher != nullptr) Kydispatcher->dragleave(&t_record);
  EndDrop();
}

void OnDrop(KyWindowsScreen *p_screen, const Atoms &p_atoms, const XClientMessageEvent &p_event) {
  Display *t_display = p_screen->getxdisplay();
  if (!s_drop.active || s_drop.window != p_event.window) return;
  KyX11PasteboardSetTime(s_drop.pasteboard, static_cast<Time>(p_event.data.l[2]));
  KyDragAction t_action = kKyDragActionNone;
  // Kept aside because EndDrop clears s_drop before the answer is sent.
  Window t_source = s_drop.source;
  {
    KyScopedRestore<uint32_t> t_modifiers(Kymodifierstate, PointerModifiers(t_display));
    KyWindowRecord t_record = KyWindowsRecordOf(p_event.window);
    if (Kydispatcher != nullptr) {
      // One more move to the last known point brings the dispatcher up to date with the current
      // modifiers. Its result is not used; the action reported is the one dragdrop returns.
      Kydispatcher->dragmove(&t_record, s_drop.x, s_drop.y);
      t_action = Kydispatcher->dragdrop(&t_record);
    }
  }
  EndDrop();
  // Goes out only after dragdrop has returned, and also when nothing was done: a source such as
  // dodragdrop keeps its selection until this arrives or its wait runs out.
  SendClientMessage(t_display, t_source, p_atoms.finished, static_cast<long>(p_event.window),
                    t_action != kKyDragActionNone ? 1 : 0,
                    static_cast<long>(KyXdndActionAtom(t_display, t_action)), 0, 0);
}

// ---------------------------------------------------------------------------
// Source

double Now() {
  // Monotonic, so setting the system clock can't lengthen or cut short a wait.
  timespec t_now;
  clock_gettime(CLOCK_MONOTONIC, &t_now);
  return static_cast<double>(t_now.tv_sec) + static_cast<double>(t_now.tv_nsec) / 1e9;
}

bool IsAware(Display *p_display, const Atoms &p_atoms, Window p_window) {
  Atom t_type;
  int t_format;
  unsigned long t_items, t_after;
  unsigned char *t_data = nullptr;
  // One unit is enough: the property has to be a single item of type ATOM, and the version in it
  // is not compared.
  bool t_aware = XGetWindowProperty(p_display, p_window, p_atoms.aware, 0, 1, False, XA_ATOM, &t_type, &t_format,
                                    &t_items, &t_after, &t_data) == Success &&
                 t_type == XA_ATOM && t_items == 1;
  if (t_data != nullptr) XFree(t_data);
  return t_aware;
}

// The XdndAware window under the root point, descending through frames.
Window TargetAt(Display *p_display, const Atoms &p_atoms, int p_x, int p_y) {
  Window t_root = DefaultRootWindow(p_display);
  Window t_window = t_root;
  // Each pass asks for the child of t_window under the point and steps into it, so an aware client
  // inside a window manager's frame is found. The outermost aware window wins, and 16 levels bound
  // the round trips to the server.
  for (int t_depth = 0; t_depth < 16; t_depth++) {
    int t_wx, t_wy;
    Window t_child = None;
    if (!XTranslateCoordinates(p_display, t_root, t_window, p_x, p_y, &t_wx, &t_wy, &t_child) || t_child == None)
      return None;
    // The drag's own source window is no target.
    if (t_child == KyX11TransferWindow()) return None;
    if (IsAware(p_display, p_atoms, t_child)) return t_child;
    t_window = t_child;
  }
  return None;
}

// What the current target has said. It is replaced whole when the target changes, so no answer
// outlives the window that gave it.
struct Source {
  Window target = None;
  // A position went out that the target has not answered yet.
  bool waiting = false;
  bool accepted = false;
  Atom action = None;
  bool finished = false;
  Atom finished_action = None;
};

// The drag going out from here while its loop runs: a reply that a nested
// wait (a handler of our own window's drag messages) reads still reaches it.
Source *s_source = nullptr;

void Enter(Display *p_display, const Atoms &p_atoms, Window p_target, const Atom *p_types, uint32_t p_count) {
  Window t_self = KyX11TransferWindow();
  // Two types give 0x05000000 and an empty third slot. Four give 0x05000001, and the target then
  // reads XdndTypeList, which dodragdrop writes before its loop.
  long t_flags = static_cast<long>(kXdndVersion << 24) | (p_count > 3 ? 1 : 0);
  SendClientMessage(p_display, p_target, p_atoms.enter, static_cast<long>(t_self), t_flags,
                    p_count > 0 ? static_cast<long>(p_types[0]) : 0, p_count > 1 ? static_cast<long>(p_types[1]) : 0,
                    p_count > 2 ? static_cast<long>(p_types[2]) : 0);
}

// Both replies are addressed to the transfer window, since the messages sent from here name it as
// the source.
bool IsSourceReply(const Atoms &p_atoms, const XEvent &p_event) {
  return p_event.type == ClientMessage && p_event.xclient.window == KyX11TransferWindow() &&
         (p_event.xclient.message_type == p_atoms.status || p_event.xclient.message_type == p_atoms.finished);
}

void NoteReply(const Atoms &p_atoms, const XClientMessageEvent &p_event, Source &x_source) {
  // An answer still under way from a window the pointer has left would otherwise be taken for the
  // new target's.
  if (static_cast<Window>(p_event.data.l[0]) != x_source.target) return;
  if (p_event.message_type == p_atoms.status) {
    x_source.waiting = false;
    x_source.accepted = (p_event.data.l[1] & 1) != 0;
    x_source.action = x_source.accepted ? static_cast<Atom>(p_event.data.l[4]) : None;
  } else {
    x_source.finished = true;
    x_source.finished_action = (p_event.data.l[1] & 1) != 0 ? static_cast<Atom>(p_event.data.l[2]) : None;
  }
}

// One event of the drag loop that is not the drag's own: the transfer's
// and our own windows' XDND messages are handled, other input waits in the
// pending ring, the rest goes to the window procedure.
void OtherEvent(KyWindowsScreen *p_screen, XEvent &p_event) {
  // Input gets here only from the wait after a drop: the main loop handles these types itself, and
  // the wait at button release discards them.
  switch (p_event.type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
      KyWindowsQueueEvent(p_screen, p_event);
      return;
    default:
      KyWindowProc(p_screen, p_event, nullptr);
  }
}

bool ButtonsDown(Display *p_display) {
  Window t_root, t_child;
  int t_rx, t_ry, t_wx, t_wy;
  unsigned int t_mask = 0;
  XQueryPointer(p_display, DefaultRootWindow(p_display), &t_root, &t_child, &t_rx, &t_ry, &t_wx, &t_wy, &t_mask);
  return (t_mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

bool NextEvent(Display *p_display, XEvent &r_event, double p_seconds) {
  double t_end = Now() + p_seconds;
  // Asked before poll, because Xlib may already hold events it has read from the socket, and poll
  // would not report those.
  while (XPending(p_display) == 0) {
    double t_left = t_end - Now();
    if (t_left <= 0) return false;
    pollfd t_poll = {ConnectionNumber(p_display), POLLIN, 0};
    // Sleeps in slices of at most 50 ms. The added 1 keeps a remainder below a millisecond from
    // becoming a zero timeout that spins: 0.0004 s gives 1, not 0.
    poll(&t_poll, 1, t_left > 0.05 ? 50 : static_cast<int>(t_left * 1000) + 1);
  }
  XNextEvent(p_display, &r_event);
  return true;
}

}  // namespace

// With several bits set, copy goes before move and move before link. No bit gives None, which a
// status or finished message carries as no action.
Atom KyXdndActionAtom(Display *p_display, KyDragAction p_action) {
  if ((p_action & kKyDragActionCopy) != 0) return XInternAtom(p_display, "XdndActionCopy", False);
  if ((p_action & kKyDragActionMove) != 0) return XInternAtom(p_display, "XdndActionMove", False);
  if ((p_action & kKyDragActionLink) != 0) return XInternAtom(p_display, "XdndActionLink", False);
  return None;
}

// None is the one atom that maps to no action, so an unknown atom in a source's list adds copy to
// what it allows.
KyDragAction KyXdndActionOf(Display *p_display, Atom p_atom) {
  if (p_atom == None) return kKyDragActionNone;
  if (p_atom == XInternAtom(p_display, "XdndActionMove", False)) return kKyDragActionMove;
  if (p_atom == XInternAtom(p_display, "XdndActionLink", False)) return kKyDragActionLink;
  // Ask, private and the other actions are taken as the copy they end in.
  return kKyDragActionCopy;
}

bool KyWindowsXdndEvent(KyWindowsScreen *p_screen, XEvent &p_event) {
  // The handlers read data.l, which holds the data only in format 32.
  if (p_event.type != ClientMessage || p_event.xclient.format != 32) return false;
  Display *t_display = p_screen->getxdisplay();
  Atoms t_atoms = AtomsOf(t_display);
  // Replies are taken before the dispatch test below, so they reach the waiting drag even while
  // the engine is not dispatching.
  if (s_source != nullptr && IsSourceReply(t_atoms, p_event)) {
    NoteReply(t_atoms, p_event.xclient, *s_source);
    Kyeventstate.handled = true;
    return true;
  }
  Atom t_type = p_event.xclient.message_type;
  if (t_type != t_atoms.enter && t_type != t_atoms.position && t_type != t_atoms.leave && t_type != t_atoms.drop)
    return false;
  // Still an XDND message, hence true, but no handler runs and the handled flag is left as it was.
  if (!p_screen->isownwindow(p_event.xclient.window)) return true;
  // Handlers run for these: outside a dispatching wait they wait their
  // turn with the rest of the input.
  if (!Kyeventstate.dispatch) {
    KyWindowsQueueEvent(p_screen, p_event);
    Kyeventstate.handled = true;
    return true;
  }
  Kyeventstate.handled = true;
  if (t_type == t_atoms.enter)
    OnEnter(p_screen, t_atoms, p_event.xclient);
  else if (t_type == t_atoms.position)
    OnPosition(p_screen, t_atoms, p_event.xclient);
  else if (t_type == t_atoms.leave)
    OnLeave(p_event.xclient);
  else
    OnDrop(p_screen, t_atoms, p_event.xclient);
  return true;
}

KyDragAction KyWindowsScreen::dodragdrop(KyPasteboard *p_pasteboard, KyDragAction p_allowed, KyBitmap *,
                                         const KyPoint *) {
  Display *t_display = getxdisplay();
  Window t_self = KyX11TransferWindow();
  if (t_display == nullptr || t_self == 0 || p_pasteboard == nullptr) return kKyDragActionNone;
  // Owned before any XdndEnter goes out, since a target may ask for the data as soon as it hears
  // of the drag.
  if (!KyX11SelectionSet(kKyX11SelectionDrag, p_pasteboard)) return kKyDragActionNone;
  Atoms t_atoms = AtomsOf(t_display);
  Atom t_types[64];
  uint32_t t_count = KyX11PasteboardTargets(p_pasteboard, t_types, 64);
  // Written for three types or fewer too, though XdndEnter then carries them all. Atom is a long,
  // the item size Xlib expects for format 32.
  XChangeProperty(t_display, t_self, t_atoms.type_list, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(t_types), static_cast<int>(t_count));
  // The action offered: copy when allowed, else move, else link.
  KyDragAction t_offer = (p_allowed & kKyDragActionCopy) != 0   ? kKyDragActionCopy
                         : (p_allowed & kKyDragActionMove) != 0 ? kKyDragActionMove
                                                                : kKyDragActionLink;
  // With copy and link allowed, the offer is copy and the list below holds both.
  Atom t_offer_atom = KyXdndActionAtom(t_display, t_offer);
  Atom t_actions[3];
  int t_action_count = 0;
  for (KyDragAction t_each : {kKyDragActionCopy, kKyDragActionMove, kKyDragActionLink})
    if ((p_allowed & t_each) != 0) t_actions[t_action_count++] = KyXdndActionAtom(t_display, t_each);
  XChangeProperty(t_display, t_self, t_atoms.action_list, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(t_actions), t_action_count);

  Window t_root = DefaultRootWindow(t_display);
  unsigned int t_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  // With owner events off, the grabbed pointer events are reported here against the root, even
  // over our own windows. When the grab is refused no target has heard of the drag, so the
  // selection is given up at once.
  if (XGrabPointer(t_display, t_root, False, t_mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) !=
      GrabSuccess) {
    KyX11SelectionSet(kKyX11SelectionDrag, nullptr);
    return kKyDragActionNone;
  }
  // Brings Escape to this loop whichever window has the focus.
  XGrabKeyboard(t_display, t_root, False, GrabModeAsync, GrabModeAsync, CurrentTime);

  Source t_source;
  // Lets KyWindowsXdndEvent file replies in t_source. Declared after it and so destroyed first,
  // this puts the old pointer back before t_source is gone.
  KyScopedRestore<Source *> t_active(s_source, &t_source);
  bool t_dropped = false;
  double t_last_input = Now();
  for (bool t_running = true; t_running;) {
    XEvent t_event;
    if (!NextEvent(t_display, t_event, 0.5)) {
      // A release the grab did not see (the button went up before it took
      // hold) ends the drag where the pointer is; a minute without input
      // ends it as cancelled.
      if (Now() - t_last_input > kIdleSeconds) break;
      if (ButtonsDown(t_display)) continue;
      // The made-up release takes the same path as a real one, with CurrentTime for the timestamp
      // it lacks.
      t_event = XEvent{};
      t_event.type = ButtonRelease;
      t_event.xbutton.time = CurrentTime;
    }
    if (IsSourceReply(t_atoms, t_event)) {
      NoteReply(t_atoms, t_event.xclient, t_source);
      continue;
    }
    if (t_event.type == MotionNotify || t_event.type == KeyPress) t_last_input = Now();
    switch (t_event.type) {
      case MotionNotify: {
        Window t_target = TargetAt(t_display, t_atoms, t_event.xmotion.x_root, t_event.xmotion.y_root);
        if (t_target != t_source.target) {
          // The order matters: leave to the old target, reset, enter to the new one, then the
          // position, which OnPosition would ignore without an enter. The reset also clears
          // accepted, so a release just after the change can't drop on the old target's word.
          if (t_source.target != None)
            SendClientMessage(t_display, t_source.target, t_atoms.leave, static_cast<long>(t_self), 0, 0, 0, 0);
          t_source = Source{};
          t_source.target = t_target;
          if (t_target != None) Enter(t_display, t_atoms, t_target, t_types, t_count);
        }
        if (t_target != None) {
          // Packed as MoveTo unpacks it: 300 and 200 give 19661000. The mask keeps the sign bits
          // of a negative y out of the x half.
          SendClientMessage(t_display, t_target, t_atoms.position, static_cast<long>(t_self), 0,
                            (static_cast<long>(t_event.xmotion.x_root) << 16) | (t_event.xmotion.y_root & 0xFFFF),
                            static_cast<long>(t_event.xmotion.time), static_cast<long>(t_offer_atom));
          t_source.waiting = true;
        }
        break;
      }
      case ButtonRelease: {
        // The answer to the last position decides; a busy target gets a
        // moment to give it.
        double t_end = Now() + kFinishSeconds;
        // Skipped when there is no target or nothing is outstanding. If time runs out, accepted
        // still holds the last answer that came.
        while (t_source.target != None && t_source.waiting && Now() < t_end) {
          XEvent t_reply;
          if (!NextEvent(t_display, t_reply, t_end - Now())) break;
          // Input is discarded here, as the button is already up and the target settled. Other
          // events go on, or one of our own windows as the target could not answer.
          if (IsSourceReply(t_atoms, t_reply))
            NoteReply(t_atoms, t_reply.xclient, t_source);
          else if (t_reply.type != MotionNotify && t_reply.type != ButtonPress && t_reply.type != ButtonRelease &&
                   t_reply.type != KeyPress && t_reply.type != KeyRelease)
            OtherEvent(this, t_reply);
        }
        if (t_source.target != None && t_source.accepted) {
          SendClientMessage(t_display, t_source.target, t_atoms.drop, static_cast<long>(t_self), 0,
                            static_cast<long>(t_event.xbutton.time), 0, 0);
          t_dropped = true;
        } else if (t_source.target != None) {
          SendClientMessage(t_display, t_source.target, t_atoms.leave, static_cast<long>(t_self), 0, 0, 0, 0);
        }
        t_running = false;
        break;
      }
      case KeyPress:
        // Index 0 is the key without modifiers, so Escape cancels with Shift held too.
        if (XLookupKeysym(&t_event.xkey, 0) == XK_Escape) {
          if (t_source.target != None)
            SendClientMessage(t_display, t_source.target, t_atoms.leave, static_cast<long>(t_self), 0, 0, 0, 0);
          // With t_dropped still false, the wait for XdndFinished is skipped and the result is no
          // action.
          t_source = Source{};
          t_running = false;
        }
        break;
      case ButtonPress:
      case KeyRelease:
        break;
      default:
        OtherEvent(this, t_event);
        break;
    }
  }
  // Let go before the wait below, so a slow target does not keep the pointer and keyboard grabbed
  // for up to five more seconds.
  XUngrabKeyboard(t_display, CurrentTime);
  XUngrabPointer(t_display, CurrentTime);
  XFlush(t_display);

  KyDragAction t_result = kKyDragActionNone;
  if (t_dropped) {
    // The target reads the data, then says it is done.
    double t_end = Now() + kFinishSeconds;
    // The target's requests for the data come in as events during this wait and go through
    // OtherEvent; unless they are read, the target can't get the data and finish.
    while (!t_source.finished && Now() < t_end) {
      XEvent t_event;
      if (!NextEvent(t_display, t_event, t_end - Now())) break;
      if (IsSourceReply(t_atoms, t_event))
        NoteReply(t_atoms, t_event.xclient, t_source);
      else
        OtherEvent(this, t_event);
    }
    Atom t_done = t_source.finished ? t_source.finished_action : None;
    if (t_source.finished && t_done == None && t_source.accepted) t_done = t_source.action;
    // Without an XdndFinished in time the result is no action, even if the target had begun to
    // read.
    t_result = t_source.finished ? KyXdndActionOf(t_display, t_done) : kKyDragActionNone;
  }
  // Held until now because the target reads the data through this selection.
  KyX11SelectionSet(kKyX11SelectionDrag, nullptr);
  return t_result;
}
