// Drag and drop as XDND (version 5), between our stack windows and any
// other X client.
//
// Target: every stack window says XdndAware (stack_window.cpp); the
// XdndEnter, XdndPosition, XdndLeave and XdndDrop messages become the
// dispatcher's drag entries, with a pasteboard over the source's
// XdndSelection (its type list classified as the clipboard's targets are),
// and are answered with XdndStatus and XdndFinished carrying the engine's
// action. They run handlers, so while the engine is not dispatching they
// are queued and replayed as other input is.
//
// Source: KyScreen::dodragdrop owns XdndSelection with the drag board's
// pasteboard, grabs the pointer and the keyboard, and follows the pointer
// to the XdndAware window under it, until the button goes up (a drop when
// the target accepted) or Escape cancels. Our own windows are targets like
// any other; the dispatcher then reads the local pasteboard itself.
//
// Main thread only.
#ifndef KY_PLATFORM_WINDOWS_XDND_H
#define KY_PLATFORM_WINDOWS_XDND_H

#include <X11/Xlib.h>

#include "core/screen.h"

class KyWindowsScreen;

// Answers whether the event was an XDND message (and so handled).
bool KyWindowsXdndEvent(KyWindowsScreen *p_screen, XEvent &p_event);

// Engine actions and XDND action atoms.
Atom KyXdndActionAtom(Display *p_display, KyDragAction p_action);
KyDragAction KyXdndActionOf(Display *p_display, Atom p_atom);

#endif
