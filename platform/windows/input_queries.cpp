// What scripts ask of the input between events: the pointer, the buttons,
// the modifiers, waiting clicks, the abort key, and discarding queued input.
#include <X11/Xlib.h>

#include <time.h>

#include "core/eval_context.h"
#include "objects/control.h"
#include "platform/windows/event_pump.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/windows_screen.h"

namespace {

// The abort key is looked for at most this often: a script runs
// statements far faster than anyone types.
const double kAbortPollSeconds = 0.05;
// Button queries in a tight loop wait this long each, so the loop lets the
// system run.
const double kButtonQuerySeconds = 0.009;

// The monotonic clock does not jump when the wall clock is set, so the gaps measured between two
// calls stay true. Seconds and nanoseconds join in one number: 12 s and 500000000 ns give 12.5.
double MonotonicSeconds() {
  timespec t_now;
  clock_gettime(CLOCK_MONOTONIC, &t_now);
  return static_cast<double>(t_now.tv_sec) + t_now.tv_nsec / 1e9;
}

// Below zero means not asked yet: the interval test is skipped, so the first call goes through
// whatever the clock reads.
double s_last_abort_poll = -1.0;
double s_last_button_query = -1.0;

// Button 0 asks for any of 1 to 3. X reports wheel steps as presses of button 4 and up; those
// match nothing here, not even with 0.
bool IsPress(const KyWindowsPendingEvent *p_record, uint16_t p_button) {
  if (p_record->event.type != ButtonPress) return false;
  unsigned int t_button = p_record->event.xbutton.button;
  if (t_button < 1 || t_button > 3) return false;
  return p_button == 0 || t_button == p_button;
}

bool IsRelease(const KyWindowsPendingEvent *p_record, uint16_t p_button) {
  if (p_record->event.type != ButtonRelease) return false;
  unsigned int t_button = p_record->event.xbutton.button;
  if (t_button < 1 || t_button > 3) return false;
  return p_button == 0 || t_button == p_button;
}

// Kind 0 takes every record, wheel steps included, while 1 and 2 go through the button tests and
// so leave the wheel queued. An unknown kind matches nothing, so nothing is flushed.
bool IsFlushKind(const KyWindowsPendingEvent *p_record, uint16_t p_kind) {
  switch (p_kind) {
    case 0: return true;
    case 1: return IsPress(p_record, 0);
    case 2: return IsRelease(p_record, 0);
    case 3: return p_record->event.type == KeyPress;
    case 4: return p_record->event.type == KeyRelease;
    default: return false;
  }
}

// With Control held, the period is known by its keysym and Ctrl+C by the control character it
// types, 3. Without Control neither counts.
bool IsAbortKey(const KyWindowsPendingEvent *p_record) {
  if (p_record->event.type != KeyPress || (p_record->modifiers & kKyModifierStateControl) == 0) return false;
  return p_record->keysym == '.' || p_record->text[0] == 3;
}

// Removes every record the test picks; answers how many went.
template <typename Test>
uint32_t RemoveRecords(KyWindowsScreen *p_screen, Test p_test) {
  uint32_t t_removed = 0;
  KyRing<KyWindowsPendingEvent> &t_ring = p_screen->pendinginput();
  // Null for an empty ring; the count is 0 then, so the loop never touches it.
  KyWindowsPendingEvent *t_record = t_ring.head();
  // The ring is walked by count, as removal moves the head.
  uint32_t t_count = t_ring.count();
  for (uint32_t i = 0; i < t_count; i++) {
    // Read before the record may be destroyed, as its links go with it. Once the last record is
    // gone this pointer is stale, but the count has ended the loop by then.
    KyWindowsPendingEvent *t_next = static_cast<KyWindowsPendingEvent *>(t_record->next());
    if (p_test(t_record)) {
      t_ring.destroy(t_record);
      t_removed++;
    }
    t_record = t_next;
  }
  return t_removed;
}

}  // namespace

void KyWindowsScreen::querymouse(int16_t &r_x, int16_t &r_y) {
  if (m_display == nullptr) return;
  Window t_root, t_child;
  int t_root_x, t_root_y, t_x, t_y;
  unsigned int t_state;
  // False means the pointer is on another screen: the caller's coordinates stay as they were, just
  // as without a display.
  if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &t_root, &t_child, &t_root_x, &t_root_y, &t_x, &t_y,
                     &t_state))
    return;
  KyPoint t_point = screentologicalpoint(KyPoint{static_cast<int16_t>(t_root_x), static_cast<int16_t>(t_root_y)});
  r_x = t_point.x;
  r_y = t_point.y;
}

void KyWindowsScreen::setmouse(int16_t p_x, int16_t p_y) {
  if (m_display == nullptr) return;
  KyPoint t_point = logicaltoscreenpoint(KyPoint{p_x, p_y});
  // With no source window the move is unconditional, and the point counts from the root window's
  // corner.
  XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, t_point.x, t_point.y);
  // A warp has no reply to wait for, so without the flush it could sit in Xlib's output buffer
  // while the script runs on.
  XFlush(m_display);
}

uint16_t KyWindowsScreen::querymodifiers() {
  if (m_display == nullptr) return 0;
  Window t_root, t_child;
  int t_root_x, t_root_y, t_x, t_y;
  unsigned int t_state = 0;
  XQueryPointer(m_display, DefaultRootWindow(m_display), &t_root, &t_child, &t_root_x, &t_root_y, &t_x, &t_y,
                &t_state);
  return static_cast<uint16_t>(KyWindowsModifiersFromState(t_state));
}

bool KyWindowsScreen::querymousebutton(uint16_t p_button, bool &r_abort) {
  r_abort = false;
  if (m_display == nullptr) return false;
  double t_now = MonotonicSeconds();
  // A query 4 ms after the noted one waits here, one 20 ms after it does not. A wait that answers
  // true ends the query: the button reads as up and r_abort tells the caller why.
  if (s_last_button_query >= 0.0 && t_now - s_last_button_query < kButtonQuerySeconds) {
    if (wait(kButtonQuerySeconds, false, false)) {
      r_abort = true;
      return false;
    }
  }
  s_last_button_query = t_now;
  Window t_root, t_child;
  int t_root_x, t_root_y, t_x, t_y;
  unsigned int t_state = 0;
  XQueryPointer(m_display, DefaultRootWindow(m_display), &t_root, &t_child, &t_root_x, &t_root_y, &t_x, &t_y,
                &t_state);
  // This is the server's state at this moment, not the queue: a click that began and ended before
  // the call does not show here, but getmouseclick can still find it. Any number but 1 to 3 asks
  // for any of the three.
  switch (p_button) {
    case 1: return (t_state & Button1Mask) != 0;
    case 2: return (t_state & Button2Mask) != 0;
    case 3: return (t_state & Button3Mask) != 0;
    default: return (t_state & (Button1Mask | Button2Mask | Button3Mask)) != 0;
  }
}

// Looks for a press and then a release after it, and takes the pair off the queue only when both
// are there. A press still without its release stays queued for a later call.
bool KyWindowsScreen::getmouseclick(uint16_t p_button, bool &r_abort) {
  r_abort = false;
  if (m_display == nullptr) return false;
  KyWindowsDrainToPending(this);
  KyWindowsPendingEvent *t_head = m_pending_input.head();
  if (t_head == nullptr) return false;
  KyWindowsPendingEvent *t_press = nullptr;
  KyWindowsPendingEvent *t_record = t_head;
  do {
    if (IsPress(t_record, p_button)) {
      t_press = t_record;
      break;
    }
    t_record = static_cast<KyWindowsPendingEvent *>(t_record->next());
  } while (t_record != t_head);
  if (t_press == nullptr) return false;
  uint16_t t_button = p_button != 0 ? p_button : static_cast<uint16_t>(t_press->event.xbutton.button);
  // Button n is bit n - 1, so a press of button 3 sets the value 4. With no release queued yet the
  // bit stays set, as the button is still held.
  Kybuttonstate = static_cast<uint16_t>(Kybuttonstate | (1u << (t_button - 1)));
  KyWindowsPendingEvent *t_release = nullptr;
  // Starting after the press and stopping at the head keeps out a release queued before it, which
  // ended an earlier hold.
  for (t_record = static_cast<KyWindowsPendingEvent *>(t_press->next()); t_record != t_head;
       t_record = static_cast<KyWindowsPendingEvent *>(t_record->next())) {
    if (IsRelease(t_record, p_button != 0 ? p_button : 0)) {
      t_release = t_record;
      break;
    }
  }
  if (t_release == nullptr) return false;
  Kybuttonstate = static_cast<uint16_t>(Kybuttonstate & ~(1u << (t_button - 1)));
  // The click counts where the button came up, not where it went down.
  KyPoint t_point = screentologicalpoint(KyPoint{static_cast<int16_t>(t_release->event.xbutton.x),
                                                 static_cast<int16_t>(t_release->event.xbutton.y)});
  setclickloc(Kymousestack, t_point);
  m_pending_input.destroy(t_press);
  m_pending_input.destroy(t_release);
  return true;
}

bool KyWindowsScreen::checkabortkey() {
  // Reading the flag lowers it, so one abort is reported once. This comes before the display and
  // interval tests, so a flag already raised is not held back by them.
  if (Kyabortflag) {
    Kyabortflag = false;
    return true;
  }
  if (m_display == nullptr) return false;
  double t_now = MonotonicSeconds();
  if (s_last_abort_poll >= 0.0 && t_now - s_last_abort_poll < kAbortPollSeconds) return false;
  s_last_abort_poll = t_now;
  // Queued input is kept for later; the abort key acts as it lands.
  KyWindowsDrainToPending(this);
  // A key press that arrives while not dispatching is queued even when it is the abort key. Left
  // there, it would be replayed later as an ordinary key-down.
  RemoveRecords(this, IsAbortKey);
  if (!Kyabortflag) return false;
  Kyabortflag = false;
  return true;
}

// Draining first lets the flush reach input that had not yet been moved to the pending queue.
void KyWindowsScreen::flushevents(uint16_t p_kind) {
  if (m_display == nullptr) return;
  KyWindowsDrainToPending(this);
  RemoveRecords(this, [p_kind](const KyWindowsPendingEvent *p_record) {
    if (!IsFlushKind(p_record, p_kind)) return false;
    // A queued release held its button down; flushed, it is up now.
    if (IsRelease(p_record, 0))
      Kybuttonstate = static_cast<uint16_t>(Kybuttonstate & ~(1u << (p_record->event.xbutton.button - 1)));
    return true;
  });
}

bool KyWindowsScreen::istripleclick() { return Kytripleclick; }

void KyWindowsScreen::getkeysdown(KyEvalContext &r_value) {
  char t_buffer[1024];
  // If the list cannot be made or copied, the script gets a cleared value.
  if (!KyWindowsKeysDown(this, t_buffer, sizeof(t_buffer)) || !r_value.copycstring(t_buffer)) r_value.clear();
}
