// KyWindowEventSink: what the window procedure tells the engine. The screen
// turns X events into these calls; the program registers the one that
// reaches the dispatcher, stacks and cards (object_window_events.h) as a
// seam (core/seam.h), and tests put a recorder in its place to see exactly
// what input became.
//
// Contract:
// - Every call runs on the main thread inside a dispatching pump step, so a
//   handler may run; input that arrives while not dispatching is queued by
//   the screen and replayed later, in arrival order, with the modifiers
//   (Kymodifierstate) and time (Kyeventtime) it had.
// - The window is a record {kind 0, the X window} that lives for the call
//   only.
// - Points are logical window coordinates.
// - Key texts are one native (Windows-1252) character or empty; a character
//   that has no native byte comes through windowtypetext as UTF-16 instead.
#ifndef KY_PLATFORM_WINDOWS_WINDOW_EVENTS_H
#define KY_PLATFORM_WINDOWS_WINDOW_EVENTS_H

#include <cstdint>

#include "core/screen_types.h"

class KyWindowEventSink {
 public:
  virtual ~KyWindowEventSink();

  virtual void windowmove(KyWindow p_window) = 0;
  // A new size, and maybe a new place: it stands in for windowmove.
  virtual void windowresize(KyWindow p_window) = 0;
  virtual void windowiconify(KyWindow p_window, bool p_iconic) = 0;
  virtual void windowexpose(KyWindow p_window, const KyRectangle &p_area) = 0;
  virtual void windowclose(KyWindow p_window) = 0;
  virtual void windowfocus(KyWindow p_window) = 0;
  virtual void windowunfocus(KyWindow p_window) = 0;
  // Answers whether the key was handled.
  virtual bool windowkeydown(KyWindow p_window, const char *p_text, uint32_t p_keysym) = 0;
  virtual void windowkeyup(KyWindow p_window, const char *p_text, uint32_t p_keysym) = 0;
  // Text for the active field that the native encoding cannot hold.
  virtual void windowtypetext(KyWindow p_window, const uint16_t *p_units, uint32_t p_count) = 0;
  virtual void windowmousemove(KyWindow p_window, int16_t p_x, int16_t p_y) = 0;
  virtual void windowmouseenter(KyWindow p_window) = 0;
  virtual void windowmouseleave(KyWindow p_window) = 0;
  virtual void windowdragstart(KyWindow p_window) = 0;
  virtual void windowmousedown(KyWindow p_window, uint16_t p_button) = 0;
  virtual void windowmouseup(KyWindow p_window, uint16_t p_button) = 0;
  virtual void windowdoubledown(KyWindow p_window, uint16_t p_button) = 0;
  virtual void windowdoubleup(KyWindow p_window, uint16_t p_button) = 0;
  // A wheel step as its key code (0xFF1D up, 0xFF1C down, 0xFF1E left,
  // 0xFF1F right); no key-up follows.
  virtual void windowwheel(KyWindow p_window, uint32_t p_keysym) = 0;
  // The application gained (true: "resume") or lost ("suspend") the focus.
  virtual void applicationactivated(bool p_active) = 0;
  // Whether the abort key may stop the running script (the default stack
  // does not forbid it).
  virtual bool canabort() = 0;
  // A second instance's command line: the answer it gets back (0 not
  // taken, 1 taken in the background, else the window to raise).
  virtual uintptr_t relaunch(char **p_arguments, uint32_t p_count) = 0;

  // Input-method composition for the active field (input_method.h). The
  // provisional text changed (count 0: there is none any more), with the
  // composition cursor in UTF-16 units; the result text arrived. A sink
  // that does not compose takes results as typed text.
  virtual void windowcompose(KyWindow p_window, const uint16_t *p_units, uint32_t p_count, uint32_t p_cursor);
  virtual void windowcommit(KyWindow p_window, const uint16_t *p_units, uint32_t p_count);
};

#endif
