// The screen interface's base class: the neutral answer of every operation,
// which together make the screen of a run without a user interface, and the
// operations every screen shares (mouse and click state, the display cache,
// wait callbacks, colours). The pending-message queue, moves and signals are
// in core/pending.cpp.
#include "core/screen.h"


#include <climits>
#include <cmath>
#include <cstdio>

#include "core/assert.h"
#include "core/cstring.h"
#include "core/names.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/notify.h"
#include "core/printer.h"
#include "core/screen_services.h"
#include "core/entry.h"
#include "core/redraw.h"
#include "core/seam.h"
#include "core/variable.h"

KyScreen *Kyscreen;

KyStack *Kymousestack;
KyPoint Kymouseloc;
KyStack *Kyclickstack;
KyPoint Kyclickloc;

// A screen also gives the notification queue its home: without a user
// interface nothing else would make or drain it, and posts from reader
// threads would wait forever. Making it twice (a windowing screen does too)
// is harmless.
KyScreen::KyScreen()
    : m_lock_moves(false),
      m_lock_time(0.0),
      m_last_message_id(0),
      m_message_count(0),
      m_message_capacity(0),
      m_beep_sound(nullptr),
      m_display_count(0),
      m_displays_effective(false),
      m_displays_cached(false) {
  // A recursive mutex cannot fail to be made short of a broken system.
  bool t_made = KyHostCriticalSectionInitialize(m_message_lock);
  KY_ASSERT(t_made);
  (void)t_made;
  KyNotifyInitialize();
}

KyScreen::~KyScreen() {
  entermessagelock();
  while (m_message_count > 0) removemessage(m_message_count - 1, true);
  m_messages.reset();
  m_message_capacity = 0;
  leavemessagelock();

  m_moving_objects.clear();
  // One by one: a long chain would otherwise be freed by recursion.
  while (m_wait_callbacks != nullptr) m_wait_callbacks = std::move(m_wait_callbacks->next);

  resetdisplays();
  KyNotifyFinalize();
  KyHostCriticalSectionDelete(m_message_lock);
}

double KyScreen::gettime() {
  return KySeam<KyScreenServices>().gettime();
}

// Beep sound: only the two names the runtime knows are kept.

bool KyScreen::setbeepsound(const char *p_name) {
  if (p_name == nullptr) return false;
  if (KyCStringEqualCaseless(p_name, "internal")) {
    m_beep_sound = "internal";
    return true;
  }
  if (KyCStringEqualCaseless(p_name, "system")) {
    m_beep_sound = "system";
    return true;
  }
  return false;
}

const char *KyScreen::getbeepsound() { return m_beep_sound != nullptr ? m_beep_sound : "system"; }

// The neutral answers.

bool KyScreen::hasfeature(KyScreenFeature) { return false; }
bool KyScreen::open() { return true; }
bool KyScreen::close(bool) { return true; }
const char *KyScreen::getdisplayname() { return ""; }
void KyScreen::resetcursors() {}
void KyScreen::setcursor(KyWindow, KyCursor *) {}
void KyScreen::grabpointer(KyWindow) {}
void KyScreen::ungrabpointer() {}
uint16_t KyScreen::getwidthmm() { return 1; }
uint16_t KyScreen::getheightmm() { return 1; }
uint16_t KyScreen::getmaxpoints() { return 1; }
uint16_t KyScreen::getvisualclass() { return 1; }
uint16_t KyScreen::getdepth() { return 0; }
KyPoint KyScreen::logicaltoscreenpoint(const KyPoint &p_point) { return p_point; }
KyPoint KyScreen::screentologicalpoint(const KyPoint &p_point) { return p_point; }
KyRectangle KyScreen::logicaltoscreenrect(const KyRectangle &p_rect) { return p_rect; }
KyRectangle KyScreen::screentologicalrect(const KyRectangle &p_rect) { return p_rect; }
uint16_t KyScreen::getwidth() { return 1; }
uint16_t KyScreen::getheight() { return 1; }

bool KyScreen::fetchdisplays(bool, KyDisplayInfo *&, uint32_t &) { return false; }

bool KyScreen::getwindowgeometry(KyWindow, KyRectangle &r_rect) {
  r_rect.x = 0;
  r_rect.y = 0;
  r_rect.width = 32;
  r_rect.height = 32;
  return true;
}

void KyScreen::fitrecttodisplay(KyRectangle &, bool, uint32_t) {}
void KyScreen::querymouse(int16_t &, int16_t &) {}
void KyScreen::setmouse(int16_t, int16_t) {}
KyStack *KyScreen::getstackatpoint(int16_t, int16_t) { return nullptr; }
bool KyScreen::isfullscreenonly() { return false; }

KyRectangle KyScreen::getfullscreenrect(const KyDisplayInfo *p_display) {
  if (p_display == nullptr) return KyRectangle{0, 0, 0, 0};
  return p_display->viewport;
}

void KyScreen::openwindow(KyWindow, bool) {}
void KyScreen::closewindow(KyWindow) {}
void KyScreen::destroywindow(KyWindow) {}
void KyScreen::raisewindow(KyWindow) {}
void KyScreen::iconifywindow(KyWindow) {}
void KyScreen::uniconifywindow(KyWindow) {}
void KyScreen::setwindowtitle(KyWindow, const char *) {}
void KyScreen::notifystack(KyStack *) {}
void KyScreen::sync(KyWindow) {}
void KyScreen::preparemessagewindow(KyWindow) {}
void KyScreen::beep() {}
void KyScreen::setinputfocus(KyWindow) {}
void KyScreen::setcopyinvalidates(bool) {}
void KyScreen::copyarea(KyWindow, KyWindow, uint32_t, const KyRectangle &, int16_t, int16_t) {}
KyColorTransform *KyScreen::createcolortransform(const KyColorTransformDescription *) { return nullptr; }
void KyScreen::destroycolortransform(KyColorTransform *) {}
bool KyScreen::transformimagecolors(KyColorTransform *, KyBitmap *) { return false; }
KyCursor *KyScreen::createcursor(KyBitmap *, int32_t, int32_t) { return nullptr; }
void KyScreen::freecursor(KyCursor *) {}
KyNativeWindow KyScreen::getnativewindow(KyWindow) { return 1; }

bool KyScreen::createwindowrecord(KyNativeWindow, KyWindow &r_window) {
  r_window = kKyWindowlessWindow;
  return true;
}

void KyScreen::getbeepproperty(int32_t, KyEvalContext &r_value) { r_value.clear(); }
void KyScreen::setbeepproperty(int32_t, KyEvalContext &) {}
void KyScreen::getvendor(KyEvalContext &r_value) { r_value.clear(); }
uint16_t KyScreen::getpixelbits() { return 32; }
KyWindow KyScreen::getrootwindow() { return kKyWindowlessWindow; }
KyBitmap *KyScreen::snapshot(const KyRectangle &, KyWindow, const char *, const KyPoint *) { return nullptr; }
void KyScreen::enablebackdrop(bool) {}
void KyScreen::disablebackdrop(bool) {}
void KyScreen::configurebackdrop(const KyColor &, KyGfxPattern *, KyImage *) {}
void KyScreen::hidemenubar() {}
void KyScreen::hidetaskbar() {}
void KyScreen::showmenubar() {}
void KyScreen::showtaskbar() {}
const KyColor *KyScreen::getdefaultcolors() { return nullptr; }
void KyScreen::expose() {}
bool KyScreen::checkabortkey() { return false; }
void KyScreen::notifywindowraised(KyWindow) {}
void KyScreen::notifywindowopened(KyWindow) {}
void KyScreen::notifyfocuschanged() {}
uint16_t KyScreen::querymodifiers() { return 0; }

bool KyScreen::querymousebutton(uint16_t, bool &r_down) {
  r_down = false;
  return false;
}

bool KyScreen::getmouseclick(uint16_t, bool &r_clicked) {
  r_clicked = false;
  return false;
}

// Other threads queue too, so the lock is taken with a limit: a main thread
// stuck in a long delivery must not hang them, and a message that could not
// be queued is reported rather than slipped in unlocked.
uint32_t KyScreen::queuemessage(KyObject *p_target, KyName *p_name, double p_due, KyParameter *p_parameters) {
  if (!entermessagelock(1000)) {
    fprintf(stderr, "qor: the message \"%s\" could not be queued: the message queue is busy\n",
            p_name != nullptr ? KyNameGetCString(p_name) : "");
    if (p_parameters != nullptr) KySeam<KyScreenServices>().freeparameters(p_parameters);
    return 0;
  }
  uint32_t t_id = m_last_message_id + 1;
  if (insertmessage(p_target, p_name, p_due, t_id, p_parameters) != 0)
    m_last_message_id = t_id;
  else
    t_id = 0;
  leavemessagelock();
  return t_id;
}

bool KyScreen::entermessagelock(uint32_t p_milliseconds) {
  return KyHostCriticalSectionEnterWithin(m_message_lock, p_milliseconds);
}
void KyScreen::entermessagelock() const { KyHostCriticalSectionEnter(m_message_lock); }
void KyScreen::leavemessagelock() const { KyHostCriticalSectionLeave(m_message_lock); }

uint32_t KyScreen::getmessagecount() const {
  entermessagelock();
  uint32_t t_count = m_message_count;
  leavemessagelock();
  return t_count;
}

void KyScreen::wakewait() { KyNotifyWake(); }
void KyScreen::flushevents(uint16_t) {}

void KyScreen::updatemenubar(bool p_flag) {
  KySeam<KyScreenServices>().updatemenubar(p_flag);
}

bool KyScreen::istripleclick() { return false; }
void KyScreen::getkeysdown(KyEvalContext &r_value) { r_value.clear(); }
uint8_t KyScreen::getfontcharset(const char *) { return 0; }

char *KyScreen::getfontforcharset(uint8_t, const char *p_face) {
  char *t_copy;
  if (!KyCStringClone(p_face != nullptr ? p_face : "", t_copy)) return nullptr;
  return t_copy;
}

void KyScreen::clearime(KyWindow) {}
void KyScreen::activateime(KyWindow) {}
void KyScreen::seticon(uint32_t) {}
void KyScreen::seticonmenu(const char *) {}
void KyScreen::setstatusicon(uint32_t, const char *, const char *) {}
void KyScreen::enactraisewindows() {}
KyPrinter *KyScreen::createprinter() { return KyNew<KyNullPrinter>(); }
void KyScreen::listprinters(KyEvalContext &r_value) { r_value.clear(); }
bool KyScreen::ownsselection() { return false; }
bool KyScreen::setselection(KyPasteboard *) { return false; }
KyPasteboard *KyScreen::getselection() { return nullptr; }
void KyScreen::flushclipboard() {}
bool KyScreen::ownsclipboard() { return false; }
bool KyScreen::setclipboard(KyPasteboard *) { return false; }
KyPasteboard *KyScreen::getclipboard() { return nullptr; }
KyDragAction KyScreen::dodragdrop(KyPasteboard *, KyDragAction, KyBitmap *, const KyPoint *) {
  return kKyDragActionNone;
}
KyScriptEnvironment *KyScreen::createscriptenvironment(const char *) { return nullptr; }
// Fonts are the process's with or without windows, so every screen loads
// them the same way; the globally flag has no counterpart here.
bool KyScreen::loadfont(const char *p_path, bool, void *&r_handle) {
  r_handle = nullptr;
  return KySeam<KyScreenServices>().loadfontfile(p_path, r_handle);
}
bool KyScreen::unloadfont(const char *p_path, bool, void *p_handle) {
  return KySeam<KyScreenServices>().unloadfontfile(p_path, p_handle);
}
void KyScreen::notifycontrolfocused(KyStack *, uint32_t) {}
void KyScreen::notifycontrolunfocused(KyStack *, uint32_t) {}
void KyScreen::notifytextinput() {}

// The windowless wait.
//
// The sleep waits on the sockets and on the notification queue's wake event
// and the signal pipe, so a post or wakewait from another thread, or a
// process signal, ends it early. What woke it counts as activity, as a
// socket would: a wait that returns on any event returns.

// Clears what woke the sleep and drains the notification queue; answers
// whether a notification ran. The dispatch clears its wake event before it
// drains, so a post landing during the drain sets it again and the next
// sleep does not miss it.
static bool TakeWakeUps(bool p_dispatch) {
  if (KySignalsWakePending()) KySignalsClearWake();
  return KyNotifyDispatch(p_dispatch);
}

bool KyScreen::wait(double p_seconds, bool p_dispatch, bool p_any_event) {
  double t_now = gettime();
  // Negative and not-a-number durations count as 0.
  double t_end = t_now + (p_seconds > 0.0 ? p_seconds : 0.0);
  bool t_activity = false;
  bool t_handled;
  do {
    runcallbacks();
    t_handled = TakeWakeUps(p_dispatch);
    double t_next = t_end;
    if (handlemessages(t_now, t_next, p_dispatch)) t_handled = true;
    // A signal message is an event too: a wait for any event must not sleep
    // on after one ran.
    if (handlesignals()) t_handled = true;
    if (Kyquit != 0) return true;
    t_activity = false;
    if (t_now < t_next) {
      double t_timeout = t_handled ? 0.0 : t_next - t_now;
      int t_descriptors[2] = {KyNotifyGetWakeDescriptor(), KySignalsGetWakeDescriptor()};
      t_activity = KySeam<KyScreenServices>().waitforsockets(t_timeout, t_descriptors, 2);
      t_now = gettime();
    }
  } while (t_now < t_end && (!p_any_event || (!t_handled && !t_activity)));
  return false;
}

// Mouse and click state.

static KyPoint ToStackLoc(KyStack *p_stack, KyPoint p_point) {
  if (p_stack == nullptr) return p_point;
  return KySeam<KyScreenServices>().windowtostackloc(p_stack, p_point);
}

static KyPoint ToWindowLoc(KyStack *p_stack, KyPoint p_point) {
  if (p_stack == nullptr) return p_point;
  return KySeam<KyScreenServices>().stacktowindowloc(p_stack, p_point);
}

void KyScreen::setmouseloc(KyStack *p_stack, KyPoint p_point) {
  Kymousestack = p_stack;
  Kymouseloc = ToStackLoc(p_stack, p_point);
}

void KyScreen::getmouseloc(KyStack *&r_stack, KyPoint &r_point) {
  r_stack = Kymousestack;
  r_point = ToWindowLoc(Kymousestack, Kymouseloc);
}

void KyScreen::setclickloc(KyStack *p_stack, KyPoint p_point) {
  Kyclickstack = p_stack;
  Kyclickloc = ToStackLoc(p_stack, p_point);
}

void KyScreen::getclickloc(KyStack *&r_stack, KyPoint &r_point) {
  r_stack = Kyclickstack;
  r_point = ToWindowLoc(Kyclickstack, Kyclickloc);
}

// The display cache.

void KyScreen::resetdisplays() {
  m_displays.reset();
  m_display_count = 0;
  m_displays_cached = false;
}

uint32_t KyScreen::getdisplays(const KyDisplayInfo *&r_displays, bool p_effective) {
  if (m_displays_cached && m_displays_effective == p_effective) {
    // Checking for a change refreshes the cache either way.
    bool t_changed;
    getdisplayschanged(t_changed);
  } else {
    resetdisplays();
    uint32_t t_count = 0;
    m_displays = fetchowneddisplays(p_effective, t_count);
    m_display_count = t_count;
    m_displays_effective = p_effective;
    m_displays_cached = true;
  }
  r_displays = m_displays.get();
  return m_display_count;
}

// The list fetchdisplays hands out, owned; empty with a count of 0 when
// there is none.
KyOwnedBlock<KyDisplayInfo> KyScreen::fetchowneddisplays(bool p_effective, uint32_t &r_count) {
  KyDisplayInfo *t_fetched = nullptr;
  uint32_t t_count = 0;
  bool t_ok = fetchdisplays(p_effective, t_fetched, t_count);
  KyOwnedBlock<KyDisplayInfo> t_displays(t_fetched);
  if (!t_ok || t_displays == nullptr) {
    t_displays.reset();
    t_count = 0;
  }
  r_count = t_count;
  return t_displays;
}

// The fresh list is fetched with the flag the cache was made with, so a
// same-flag comparison says whether the displays themselves changed.
void KyScreen::getdisplayschanged(bool &r_changed) {
  uint32_t t_count = 0;
  KyOwnedBlock<KyDisplayInfo> t_displays = fetchowneddisplays(m_displays_effective, t_count);
  r_changed = t_count != m_display_count ||
              (t_count != 0 && !KyMemoryEqual(t_displays.get(), m_displays.get(), t_count * sizeof(KyDisplayInfo)));
  m_displays = std::move(t_displays);
  m_display_count = t_count;
  m_displays_cached = true;
}

static int64_t OverlapArea(const KyRectangle &p_left, const KyRectangle &p_right) {
  int64_t t_left = p_left.x > p_right.x ? p_left.x : p_right.x;
  int64_t t_top = p_left.y > p_right.y ? p_left.y : p_right.y;
  int64_t t_right_a = static_cast<int64_t>(p_left.x) + p_left.width;
  int64_t t_right_b = static_cast<int64_t>(p_right.x) + p_right.width;
  int64_t t_bottom_a = static_cast<int64_t>(p_left.y) + p_left.height;
  int64_t t_bottom_b = static_cast<int64_t>(p_right.y) + p_right.height;
  int64_t t_right = t_right_a < t_right_b ? t_right_a : t_right_b;
  int64_t t_bottom = t_bottom_a < t_bottom_b ? t_bottom_a : t_bottom_b;
  if (t_right <= t_left || t_bottom <= t_top) return 0;
  return (t_right - t_left) * (t_bottom - t_top);
}

// Twice the centre, so odd sizes stay exact.
static void DoubledCentre(const KyRectangle &p_rect, int64_t &r_x, int64_t &r_y) {
  r_x = 2 * static_cast<int64_t>(p_rect.x) + p_rect.width;
  r_y = 2 * static_cast<int64_t>(p_rect.y) + p_rect.height;
}

const KyDisplayInfo *KyScreen::getnearestdisplay(const KyRectangle &p_rect) {
  const KyDisplayInfo *t_displays;
  uint32_t t_count = getdisplays(t_displays, false);
  if (t_count == 0) return nullptr;

  const KyDisplayInfo *t_best = nullptr;
  int64_t t_best_area = 0;
  for (uint32_t i = 0; i < t_count; i++) {
    int64_t t_area = OverlapArea(t_displays[i].viewport, p_rect);
    if (t_area > t_best_area) {
      t_best_area = t_area;
      t_best = &t_displays[i];
    }
  }
  if (t_best != nullptr) return t_best;

  int64_t t_x, t_y;
  DoubledCentre(p_rect, t_x, t_y);
  int64_t t_best_distance = 0;
  for (uint32_t i = 0; i < t_count; i++) {
    int64_t t_display_x, t_display_y;
    DoubledCentre(t_displays[i].viewport, t_display_x, t_display_y);
    int64_t t_distance = (t_display_x - t_x) * (t_display_x - t_x) + (t_display_y - t_y) * (t_display_y - t_y);
    if (t_best == nullptr || t_distance < t_best_distance) {
      t_best_distance = t_distance;
      t_best = &t_displays[i];
    }
  }
  return t_best;
}

float KyScreen::getmaxpixelscale() {
  const KyDisplayInfo *t_displays;
  uint32_t t_count = getdisplays(t_displays, false);
  if (t_count == 0) return 1.0f;
  float t_max = t_displays[0].pixel_scale;
  for (uint32_t i = 1; i < t_count; i++)
    if (t_displays[i].pixel_scale > t_max) t_max = t_displays[i].pixel_scale;
  return t_max;
}

// Wait callbacks.

bool KyScreen::addwaitcallback(KyWaitCallbackFunction p_callback, void *p_context, KyWaitCallback *&r_node) {
  std::unique_ptr<KyWaitCallback> t_node = KyMakeOwned<KyWaitCallback>();
  if (t_node == nullptr) return false;
  t_node->callback = p_callback;
  t_node->context = p_context;
  t_node->next = std::move(m_wait_callbacks);
  r_node = t_node.get();
  m_wait_callbacks = std::move(t_node);
  return true;
}

void KyScreen::removewaitcallback(KyWaitCallback *p_node) {
  for (std::unique_ptr<KyWaitCallback> *t_link = &m_wait_callbacks; *t_link != nullptr; t_link = &(*t_link)->next) {
    if (t_link->get() == p_node) {
      // The successor is taken out before the node it hangs from goes.
      std::unique_ptr<KyWaitCallback> t_next = std::move(p_node->next);
      *t_link = std::move(t_next);
      return;
    }
  }
}

// The successor is read before the call, so a callback may remove itself.
void KyScreen::runcallbacks() {
  KyWaitCallback *t_node = m_wait_callbacks.get();
  while (t_node != nullptr) {
    KyWaitCallback *t_next = t_node->next.get();
    t_node->callback(t_node->context);
    t_node = t_next;
  }
}

// Colours.

void KyScreen::alloccolor(KyColor &x_colour) {
  x_colour.pixel = (static_cast<uint32_t>(x_colour.red >> 8) << 16) |
                   (static_cast<uint32_t>(x_colour.green >> 8) << 8) | static_cast<uint32_t>(x_colour.blue >> 8);
}

void KyScreen::querycolor(KyColor &x_colour) {
  x_colour.red = static_cast<uint16_t>(((x_colour.pixel >> 16) & 0xFF) * 257);
  x_colour.green = static_cast<uint16_t>(((x_colour.pixel >> 8) & 0xFF) * 257);
  x_colour.blue = static_cast<uint16_t>((x_colour.pixel & 0xFF) * 257);
}

// Screen-level helpers.

void KyScreenUpdateIfNeeded() {
  if (Kyredrawpending) KyRedrawUpdateScreen();
}

bool KyMsgVariablePut(KyEvalContext &p_context, uint32_t p_mode, const KyStringSlice &p_text) {
  if (p_mode < 1 || p_mode > 4) return false;
  if (Kymsgvariable == nullptr) return false;
  KyEvalContext t_text;
  t_text.setstaticchars(p_text.chars, p_text.length);
  bool t_stored = p_mode == 2 ? Kymsgvariable->getvalue().append(t_text) : Kymsgvariable->getvalue().store(t_text);
  if (!t_stored) return false;
  Kymsgvariable->synchronize(p_context, true);
  return true;
}

void KyScreenGetFixedProperty(KyScreenFixedProperty p_property, const char *&r_text, double &r_number,
                              bool &r_is_number) {
  r_text = "";
  r_number = 0.0;
  r_is_number = false;
  switch (p_property) {
    case kKyScreenFixedPropertyColorMap:
      r_text = "fixed";
      break;
    case kKyScreenFixedPropertyErrorMode:
    case kKyScreenFixedPropertySessionLifetime:
      r_is_number = true;
      break;
    case kKyScreenFixedPropertyOutputTextEncoding:
      r_number = 1.0;
      r_is_number = true;
      break;
    case kKyScreenFixedPropertyOutputLineEndings:
      r_number = 2.0;
      r_is_number = true;
      break;
    case kKyScreenFixedPropertySessionSavePath:
    case kKyScreenFixedPropertySessionCookieName:
    case kKyScreenFixedPropertySessionId:
      break;
  }
}

bool KyScreenSetFixedProperty(KyScreenFixedProperty p_property) {
  return p_property != kKyScreenFixedPropertyColorMap;
}
