// The X11 screen's window services: showing and hiding windows (with the
// hand-over of activation when a modal stack closes), raising, iconifying,
// titles, the pointer grab, the beep and the input method.
//
// Activation goes through the window manager's _NET_ACTIVE_WINDOW where one
// runs; without one the screen raises the window and gives it the focus
// itself. Requests that X answers with an error for an unviewable window
// (the focus) are only made for viewable ones: the default error handler
// would end the process.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/text_encoding.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "objects/stack_list.h"
#include "platform/windows/input_method.h"
#include "platform/windows/windows_screen.h"
#include "platform/windows/x11_pixels.h"
#include "script/keyword_codes.h"

namespace {

// The beep's tone goes to the server as 16-bit values.
const uint32_t kMostBellValue = 32767;
// Owner chains are short; a longer one is a cycle.
const int kMostOwnerDepth = 64;

Window XWindowOf(KyWindow p_window) {
  if (p_window == nullptr || p_window == kKyWindowlessWindow || p_window->kind != kKyWindowKindWindow) return 0;
  return static_cast<Window>(p_window->handle);
}

// The stack whose window it is, iconified or not.
KyStack *StackOf(KyWindow p_window) {
  if (p_window == nullptr) return nullptr;
  if (Kystacks != nullptr && !Kystacks->isempty()) {
    KyStackListNode *t_node = Kystacks->getnodes();
    do {
      KyWindow t_record = t_node->stack->getwindowrecord();
      if (t_record != nullptr && t_record->handle == p_window->handle) return t_node->stack;
      t_node = t_node->nextnode();
    } while (t_node != Kystacks->getnodes());
  }
  return Kydispatcher != nullptr ? Kydispatcher->findstackbyplatformwindow(p_window) : nullptr;
}

bool IsModalMode(KyStack *p_stack) {
  uint32_t t_mode = p_stack->getmode();
  return t_mode == kKyStackModeModal || t_mode == kKyStackModeSheet;
}

bool IsShown(KyStack *p_stack) { return p_stack->getflag(kKyObjectFlagVisible) && p_stack->haswindow(); }

KyStack *OwnerOf(KyStack *p_stack) { return p_stack->getowner(); }

// Who is activated when a modal stack or sheet closes: the stack it belongs
// to while that one shows, else the first other listed stack which, or an
// owner of which, shows and is modal or the top stack.
KyStack *FindSuccessor(KyStack *p_closing) {
  KyStack *t_owner = OwnerOf(p_closing);
  if (t_owner != nullptr && t_owner != p_closing && IsShown(t_owner)) return t_owner;
  if (Kystacks == nullptr || Kystacks->isempty()) return nullptr;
  KyStackListNode *t_node = Kystacks->getnodes();
  do {
    KyStack *t_stack = t_node->stack;
    t_node = t_node->nextnode();
    if (t_stack == p_closing) continue;
    KyStack *t_link = t_stack;
    for (int i = 0; t_link != nullptr && i < kMostOwnerDepth; i++, t_link = OwnerOf(t_link))
      if (t_link != p_closing && IsShown(t_link) && (t_link->getmode() == kKyStackModeModal || t_link == Kytopstack))
        return t_link;
  } while (t_node != Kystacks->getnodes());
  return nullptr;
}

Atom AtomOf(Display *p_display, const char *p_name) { return XInternAtom(p_display, p_name, False); }

bool WindowManagerRuns(Display *p_display) {
  Atom t_type;
  int t_format;
  unsigned long t_count, t_after;
  unsigned char *t_data = nullptr;
  bool t_runs = XGetWindowProperty(p_display, DefaultRootWindow(p_display), AtomOf(p_display, "_NET_SUPPORTING_WM_CHECK"),
                                   0, 1, False, XA_WINDOW, &t_type, &t_format, &t_count, &t_after,
                                   &t_data) == Success &&
                t_data != nullptr && t_count == 1;
  if (t_data != nullptr) XFree(t_data);
  return t_runs;
}

bool WindowIsViewable(Display *p_display, Window p_window) {
  XWindowAttributes t_attributes;
  return XGetWindowAttributes(p_display, p_window, &t_attributes) != 0 && t_attributes.map_state == IsViewable;
}

// Brings the window to the front with the focus.
void ActivateWindow(Display *p_display, Window p_window) {
  if (WindowManagerRuns(p_display)) {
    XEvent t_event = {};
    t_event.xclient.type = ClientMessage;
    t_event.xclient.window = p_window;
    t_event.xclient.message_type = AtomOf(p_display, "_NET_ACTIVE_WINDOW");
    t_event.xclient.format = 32;
    t_event.xclient.data.l[0] = 1;  // a normal application asks
    t_event.xclient.data.l[1] = CurrentTime;
    XSendEvent(p_display, DefaultRootWindow(p_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &t_event);
    return;
  }
  XRaiseWindow(p_display, p_window);
  XSync(p_display, False);
  if (WindowIsViewable(p_display, p_window)) XSetInputFocus(p_display, p_window, RevertToParent, CurrentTime);
}

bool HasFocus(Display *p_display, Window p_window) {
  Window t_focus = 0;
  int t_revert;
  XGetInputFocus(p_display, &t_focus, &t_revert);
  return t_focus == p_window;
}

// WM_NAME is Latin-1 text: what lies beyond it becomes "?".
bool TitleInLatin1(const uint16_t *p_units, uint32_t p_count, char *&r_latin1) {
  char *t_text;
  if (!KyMemoryAllocate(p_count + 1, t_text)) return false;
  uint32_t t_length = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    uint16_t t_unit = p_units[i];
    // The second half of a pair was counted with the first.
    if (t_unit >= 0xDC00 && t_unit <= 0xDFFF && i > 0 && p_units[i - 1] >= 0xD800 && p_units[i - 1] <= 0xDBFF)
      continue;
    t_text[t_length++] = t_unit <= 0xFF ? static_cast<char>(t_unit) : '?';
  }
  t_text[t_length] = '\0';
  r_latin1 = t_text;
  return true;
}

uint32_t BellValue(uint32_t p_value) { return p_value > kMostBellValue ? kMostBellValue : p_value; }

}  // namespace

KyWindowsServices::~KyWindowsServices() {
  KyWindowsFontFilesFinalize(*this);
  KyWindowsColorProfileFinalize(*this);
}

void KyWindowsServicesRelease(KyWindowsServices &x_services, Display *p_display) {
  KyWindowsReleaseCursors(x_services, p_display);
  x_services.pointer_grabbed = false;
}

void KyWindowsScreen::openwindow(KyWindow p_window, bool p_activate) {
  Window t_window = XWindowOf(p_window);
  if (m_display == nullptr || t_window == 0) return;
  if (!p_activate) {
    // A user time of 0 asks the window manager not to focus the window.
    long t_time = 0;
    XChangeProperty(m_display, t_window, AtomOf(m_display, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&t_time), 1);
  }
  XMapWindow(m_display, t_window);
  if (p_activate) ActivateWindow(m_display, t_window);
  KyStack *t_stack = StackOf(p_window);
  if (t_stack != nullptr && IsModalMode(t_stack) && Kystacks != nullptr) Kystacks->updatemodalstate(nullptr);
  XFlush(m_display);
}

void KyWindowsScreen::closewindow(KyWindow p_window) {
  Window t_window = XWindowOf(p_window);
  if (m_display == nullptr || t_window == 0) return;
  KyStack *t_stack = StackOf(p_window);
  KyStack *t_successor = nullptr;
  if (t_stack != nullptr && IsModalMode(t_stack)) {
    t_successor = FindSuccessor(t_stack);
    if (Kystacks != nullptr) Kystacks->updatemodalstate(t_stack);
  }
  Window t_next = t_successor != nullptr ? XWindowOf(t_successor->getwindowrecord()) : 0;
  if (t_next != 0 && HasFocus(m_display, t_window)) {
    // The successor takes this window's place in the stacking order and
    // the activation, in the same step as this window goes.
    XWindowChanges t_changes = {};
    t_changes.sibling = t_window;
    t_changes.stack_mode = Above;
    XReconfigureWMWindow(m_display, t_next, DefaultScreen(m_display), CWSibling | CWStackMode, &t_changes);
    XWithdrawWindow(m_display, t_window, DefaultScreen(m_display));
    ActivateWindow(m_display, t_next);
  } else {
    XWithdrawWindow(m_display, t_window, DefaultScreen(m_display));
  }
  XFlush(m_display);
}

void KyWindowsScreen::destroywindow(KyWindow p_window) {
  if (p_window == nullptr || p_window == kKyWindowlessWindow || p_window == &m_root_record) return;
  KyStack *t_stack = StackOf(p_window);
  if (t_stack != nullptr && t_stack->getwindowrecord() == p_window) t_stack->setwindow(nullptr);
  Window t_window = XWindowOf(p_window);
  if (m_display != nullptr && t_window != 0) {
    forgetwindow(t_window);
    XDestroyWindow(m_display, t_window);
    XFlush(m_display);
  }
  // The record createwindow made ends with its window.
  delete p_window;
}

void KyWindowsScreen::raisewindow(KyWindow p_window) {
  Window t_window = XWindowOf(p_window);
  if (m_display == nullptr || t_window == 0) return;
  XRaiseWindow(m_display, t_window);
  XFlush(m_display);
}

void KyWindowsScreen::iconifywindow(KyWindow p_window) {
  Window t_window = XWindowOf(p_window);
  if (m_display == nullptr || t_window == 0) return;
  XIconifyWindow(m_display, t_window, DefaultScreen(m_display));
  XFlush(m_display);
}

void KyWindowsScreen::uniconifywindow(KyWindow p_window) {
  Window t_window = XWindowOf(p_window);
  if (m_display == nullptr || t_window == 0) return;
  XMapWindow(m_display, t_window);
  ActivateWindow(m_display, t_window);
  XFlush(m_display);
}

void KyWindowsScreen::setwindowtitle(KyWindow p_window, const char *p_title) {
  Window t_window = XWindowOf(p_window);
  if (m_display == nullptr || t_window == 0) return;
  // Both forms come from the decoded text, so bytes that are not UTF-8
  // never reach the window manager.
  uint16_t *t_units = nullptr;
  if (!KyUtf8CStringToWide(p_title != nullptr ? p_title : "", t_units)) return;
  KyOwnedBlock<uint16_t> t_owned_units(t_units);
  uint32_t t_count = 0;
  while (t_units[t_count] != 0) t_count++;
  char *t_utf8 = nullptr;
  uint32_t t_utf8_length = 0;
  if (KyWideCharsToUtf8(t_units, t_count, t_utf8, t_utf8_length)) {
    KyOwnedBlock<char> t_owned(t_utf8);
    XChangeProperty(m_display, t_window, AtomOf(m_display, "_NET_WM_NAME"), AtomOf(m_display, "UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<unsigned char *>(t_utf8), static_cast<int>(t_utf8_length));
  }
  char *t_latin1 = nullptr;
  if (TitleInLatin1(t_units, t_count, t_latin1)) {
    KyOwnedBlock<char> t_owned(t_latin1);
    XChangeProperty(m_display, t_window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char *>(t_latin1), static_cast<int>(strlen(t_latin1)));
  }
  XFlush(m_display);
}

void KyWindowsScreen::grabpointer(KyWindow p_window) {
  Window t_window = XWindowOf(p_window);
  if (m_display != nullptr && t_window != 0) {
    XGrabPointer(m_display, t_window, False,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
                 GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
    XFlush(m_display);
  }
  m_services.pointer_grabbed = true;
}

void KyWindowsScreen::ungrabpointer() {
  m_services.pointer_grabbed = false;
  if (m_display == nullptr) return;
  XUngrabPointer(m_display, CurrentTime);
  XFlush(m_display);
}

// "internal" sounds the set tone; "system" the user's own bell.
void KyWindowsScreen::beep() {
  if (m_display == nullptr) return;
  if (!KyCStringEqual(getbeepsound(), "internal")) {
    XBell(m_display, 0);
    XFlush(m_display);
    return;
  }
  XKeyboardState t_old;
  XGetKeyboardControl(m_display, &t_old);
  XKeyboardControl t_control = {};
  t_control.bell_pitch = static_cast<int>(BellValue(m_services.beep_pitch));
  t_control.bell_duration = static_cast<int>(BellValue(m_services.beep_duration));
  XChangeKeyboardControl(m_display, KBBellPitch | KBBellDuration, &t_control);
  XBell(m_display, 0);
  t_control.bell_pitch = static_cast<int>(t_old.bell_pitch);
  t_control.bell_duration = static_cast<int>(t_old.bell_duration);
  XChangeKeyboardControl(m_display, KBBellPitch | KBBellDuration, &t_control);
  XFlush(m_display);
}

void KyWindowsScreen::getbeepproperty(int32_t p_which, KyEvalContext &r_value) {
  switch (p_which) {
    case kKyPropertyBeepLoudness: r_value.setnumber(100); break;
    case kKyPropertyBeepPitch: r_value.setnumber(m_services.beep_pitch); break;
    case kKyPropertyBeepDuration: r_value.setnumber(m_services.beep_duration); break;
    default: r_value.clear(); break;
  }
}

// -1 restores the tone's defaults; other negative values change nothing.
void KyWindowsScreen::setbeepproperty(int32_t p_which, KyEvalContext &p_value) {
  if (!p_value.ensurenumber()) return;
  double t_number = p_value.getnumber();
  bool t_default = t_number == -1.0;
  if (!t_default && !(t_number >= 0.0)) return;
  uint32_t t_value = t_number > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(t_number);
  if (p_which == kKyPropertyBeepPitch)
    m_services.beep_pitch = t_default ? 1440 : t_value;
  else if (p_which == kKyPropertyBeepDuration)
    m_services.beep_duration = t_default ? 1000 : t_value;
}

void KyWindowsScreen::clearime(KyWindow p_window) { KyWindowsCancelComposition(this, XWindowOf(p_window)); }

void KyWindowsActivateForeignWindow(Display *p_display, Window p_window) {
  if (p_display == nullptr || p_window == 0) return;
  // The window may be gone by now: its errors are only noted.
  KyX11ErrorTrap t_trap(p_display);
  if (WindowIsViewable(p_display, p_window) && !t_trap.failed()) ActivateWindow(p_display, p_window);
}
