// The clipboard, the primary selection and the drag selection as X11
// selections (CLIPBOARD, PRIMARY, XdndSelection), owned by a window of our
// own and served from the pasteboard the engine handed over.
//
// Rules kept here:
// - serving: TARGETS lists TIMESTAMP and the targets of every item in the
//   pasteboard's order; a request names one target, served by the first
//   item that offers it; data larger than one request may carry goes by
//   INCR (the property's type INCR with the size, then a chunk each time
//   the requestor deletes the property, a zero-length chunk last);
// - reading: a foreign owner is asked for its TARGETS once per pasteboard
//   and for a target's data on fetch; INCR replies are read to the end;
//   every wait gives up after five seconds without progress, and the
//   selection requests that arrive meanwhile are still served;
// - at exit the clipboard is handed to a clipboard manager when one runs
//   (SAVE_TARGETS), so that what the engine copied survives it;
// - ownership ends when another client takes the selection (SelectionClear)
//   or the engine hands over none.
//
// One screen at a time (the opened one); main thread only.
#ifndef KY_PLATFORM_WINDOWS_CLIPBOARD_H
#define KY_PLATFORM_WINDOWS_CLIPBOARD_H

#include <X11/Xlib.h>

#include "script/transfer.h"

class KyWindowsScreen;

enum KyX11Selection : uint32_t {
  kKyX11SelectionClipboard,
  kKyX11SelectionPrimary,
  kKyX11SelectionDrag,
  kKyX11SelectionCount,
};

// After the screen opened, and before it closes (giving up every
// selection).
void KyWindowsTransferOpen(KyWindowsScreen *p_screen);
void KyWindowsTransferClose(KyWindowsScreen *p_screen);
// Answers whether the event was the transfer's (and so handled).
bool KyWindowsTransferEvent(KyWindowsScreen *p_screen, XEvent &p_event);

// The screen side of the boards.
bool KyX11SelectionOwns(KyX11Selection p_selection);
// Takes the selection with the pasteboard (retained), or gives it up for
// null.
bool KyX11SelectionSet(KyX11Selection p_selection, KyPasteboard *p_pasteboard);
// A new pasteboard over the selection's current owner (empty without one),
// or null when the transfer is not open.
KyPasteboard *KyX11SelectionGet(KyX11Selection p_selection);
// Hands the clipboard to a clipboard manager when one runs.
void KyX11ClipboardFlush();

// A pasteboard over a foreign owner's targets given by a drop (the XDND
// type list) instead of its TARGETS; time is the drop's timestamp and may
// be updated until the data is fetched.
class KyX11Pasteboard;
KyX11Pasteboard *KyX11PasteboardCreateForTargets(KyX11Selection p_selection, const Atom *p_targets,
                                                 uint32_t p_count, Time p_time);
void KyX11PasteboardSetTime(KyX11Pasteboard *p_pasteboard, Time p_time);
KyPasteboard *KyX11PasteboardAsPasteboard(KyX11Pasteboard *p_pasteboard);

// The targets a pasteboard is offered under, for an XDND type list; the
// count written, at most p_max.
uint32_t KyX11PasteboardTargets(KyPasteboard *p_pasteboard, Atom *r_targets, uint32_t p_max);

// The transfer's window (the owner of every selection and the XDND source
// window), 0 when not open.
Window KyX11TransferWindow();

// Serves selection requests and ends INCR sends among the events queued
// now; the drag loop calls it between its own events.
void KyX11TransferServe(Display *p_display);

#endif
