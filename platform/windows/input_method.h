// Input-method composition through XIM: an input context per window that
// asks for on-the-spot preedit (the input method's provisional text comes to
// us through callbacks and is shown in the active field), the committed
// text, and cancelling.
//
// Rules kept here:
// - one composition exists at a time (only the focused window's context
//   composes); its provisional text is kept here as characters, edited as
//   the input method's draw callbacks say, and handed to the sink
//   (windowcompose) whole each time it changed;
// - the callbacks run inside XFilterEvent, which the pump also calls while
//   a script runs: what they change is delivered at once while dispatching,
//   else at the next dispatching pump step once queued input is replayed
//   (results first, then the provisional text as it is by then), never
//   from inside the callback itself, where the method is mid-message;
// - text an input method commits (a press of no key) while composing, or
//   more than one character at once, is a result (windowcommit), no
//   key-down; a single character outside a composition (a compose
//   sequence, a dead key) stays the key-down that keyboard.h describes, and
//   so does a real key the method hands back untouched;
// - an input method that offers no callback style (the built-in one, or
//   none running) gets the context of old (no preedit of ours), and a
//   display with no input method at all leaves keys to the plain keyboard
//   mapping: opening failing is no error;
// - cancelling resets the context and forgets the provisional text without
//   delivering anything: the field that cancels has ended its composition;
// - the method is not told where the composition stands: Xlib takes a spot
//   location only for over-the-spot contexts, and asking an on-the-spot one
//   for it mid-composition loses the method's next message, so candidates
//   go where the method puts them.
//
// Main thread only.
#ifndef KY_PLATFORM_WINDOWS_INPUT_METHOD_H
#define KY_PLATFORM_WINDOWS_INPUT_METHOD_H

#include <X11/Xlib.h>

#include <cstdint>

class KyWindowsScreen;

// The window's input context on the method (null when none can be made),
// with the event mask the method filters.
XIC KyWindowsCreateInputContext(XIM p_method, Window p_window, long &r_filter_events);
// Whether the context shows its provisional text through our callbacks.
bool KyWindowsInputContextComposesInline(XIC p_context);
// The window's context drops its composition.
void KyWindowsCancelComposition(KyWindowsScreen *p_screen, Window p_window);

// What the callbacks (and tests, as a stand-in input method) report: a
// composition starts, its text changes (chg_length characters from
// chg_first replaced by the characters given; caret in characters), its
// caret moves, it ends; text is committed (UTF-8).
void KyWindowsPreeditStart(Window p_window);
void KyWindowsPreeditDraw(Window p_window, int32_t p_caret, int32_t p_first, int32_t p_length,
                          const uint32_t *p_chars, uint32_t p_count);
void KyWindowsPreeditCaret(Window p_window, int32_t p_caret);
void KyWindowsPreeditDone(Window p_window);
void KyWindowsCommitText(Window p_window, const char *p_utf8, int p_length);
// Whether provisional text is being composed.
bool KyWindowsIsComposing();
// Whether the text of a key press (of that key code) is a result for the
// active field rather than a key (see the rules above).
bool KyWindowsIsResultText(const char *p_utf8, int p_length, unsigned int p_keycode);
// Hands what changed to the sink (does nothing when not dispatching).
void KyWindowsFlushComposition();

#endif
