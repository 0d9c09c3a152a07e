// The message pump and the window procedure over X events.
//
// One pump step takes one X event (or, when dispatching with queued input,
// replays the oldest queued record) and hands it to KyWindowProc, which
// turns it into calls on the event sink (window_events.h). While the engine
// waits without dispatching, input is not acted on: the procedure stores it
// as a KyWindowsPendingEvent on the screen's ring, key text and keysym
// already worked out (the input method is stateful, so translation happens
// once, on arrival), and a later dispatching step replays it.
//
// Rules kept here:
// - Each pump step saves the whole KyEventState on entry and restores it on
//   exit, so a handler that waits leaves the outer step's state intact.
// - Input is never dropped: a record that cannot be allocated is reported
//   on standard error; input with no sink installed is reported too.
// - Clicks: a press of the same button within Kydoubleclickinterval ms and
//   closer than Kydoubleclickdelta pixels (both axes, strict) of the
//   previous single press is a double click; a press after a double-click
//   release within the same limits is a triple click (Kytripleclick).
// - A motion with a button held reports one drag start once it is
//   Kydragdelta or more pixels from the click location on either axis.
// - Wheel buttons 4 to 7 are key codes 0xFF1D, 0xFF1C, 0xFF1E, 0xFF1F.
// - A pump step runs inside another only inside a dispatching one (a
//   handler that waits), never inside the input method's filter.
// - A queued release clears its button's bit in Kybuttonstate only when it
//   is delivered (or flushed), so the bit never says up while the release
//   is still to come.
//
// Main thread only.
#ifndef KY_PLATFORM_WINDOWS_EVENT_PUMP_H
#define KY_PLATFORM_WINDOWS_EVENT_PUMP_H

#include <X11/Xlib.h>

#include <cstdint>

#include "core/list_node.h"
#include "core/screen_types.h"

class KyWindowsScreen;

// One queued input event.
struct KyWindowsPendingEvent : public KyListNode {
  XEvent event;
  // Kymodifierstate and Kyeventtime when it was queued.
  uint32_t modifiers;
  uint32_t time;
  // For key events: what translation gave on arrival.
  uint32_t keysym;
  char text[2];
  // A character with no native byte, as UTF-16 (0 units for none).
  uint16_t units[2];
  uint8_t unit_count;
  // A press that repeats a key already down (auto-repeat).
  bool repeat;
};

struct KyEventState {
  bool dispatch;
  bool abort;
  bool reset;
  bool handled;
  // The event came from the X queue (false while a queued one replays).
  bool live;
};

extern KyEventState Kyeventstate;
extern uint32_t Kyeventtime;
extern Window Kycapturewindow;
extern uint16_t Kycapturebutton;
extern bool Kydragstarted;
extern bool Kydoubleclickpending;
extern bool Kyclickmaybetriple;
extern uint32_t Kylastdoubleclicktime;
extern bool Kytripleclick;
extern bool Kyappactive;
// The abort key was pressed while interrupts were allowed, and while they
// were not.
extern bool Kyabortflag;
extern bool Kyinterruptrequested;

// The record the sink is given for a window.
KyWindowRecord KyWindowsRecordOf(Window p_window);
// Input to the stack whose debugger message runs is ignored meanwhile.
bool KyWindowsIsDebugWindow(Window p_window);
// One pump step; answers whether an event was handled.
bool KyWindowsPumpMessage(KyWindowsScreen *p_screen, double p_timeout, bool p_dispatch, bool &r_abort,
                          bool &r_reset);
// Runs pump steps without dispatching until the X queue is empty, so that
// every input event waiting is on the ring.
void KyWindowsDrainToPending(KyWindowsScreen *p_screen);
// Appends a record of the event (with Kymodifierstate and Kyeventtime) to
// the screen's ring for the caller to complete; null, reported, when out of
// memory.
KyWindowsPendingEvent *KyWindowsQueueEvent(KyWindowsScreen *p_screen, const XEvent &p_event);
// Handles one event as the window procedure.
void KyWindowProc(KyWindowsScreen *p_screen, XEvent &p_event, KyWindowsPendingEvent *p_queued);

#endif
