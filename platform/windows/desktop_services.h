// The screen's windows on the desktop that are not stack windows: the
// snapshot selection (snapshot.cpp), the backdrop (backdrop.cpp) and the
// status icon with its menu (status_icon.cpp); and the display-change
// watch that the backdrop and "desktopChanged" follow.
//
// The window procedure hands every event to KyWindowsDesktopEvent first;
// what belongs to these windows stops there. Their input obeys the pump's
// rule: while the engine is not dispatching it is queued and replayed
// later, so their messages reach scripts only where a handler may run.
// Messages go to the current card of the default stack.
//
// One screen at a time (the opened one); main thread only.
#ifndef KY_PLATFORM_WINDOWS_DESKTOP_SERVICES_H
#define KY_PLATFORM_WINDOWS_DESKTOP_SERVICES_H

#include <X11/Xlib.h>

#include <cstdint>

struct KyName;
class KyWindowsScreen;

// After the screen opened: watches the root for display, work-area and
// tray-manager changes.
void KyWindowsDesktopOpen(KyWindowsScreen *p_screen);
// Before the screen closes: withdraws the backdrop requests, removes the
// status icon, destroys their windows.
void KyWindowsDesktopClose(KyWindowsScreen *p_screen);
// Answers whether the event was one of these windows' (and so handled).
bool KyWindowsDesktopEvent(KyWindowsScreen *p_screen, XEvent &p_event);

// Sends the message with an optional parameter to the current card of the
// default stack, when there is one.
void KyWindowsSendToDefaultCard(KyName *p_message, const char *p_parameter);

// The display list may have changed: when it did, the backdrop follows the
// primary display's work area and, with p_notify, "desktopChanged" is
// posted.
void KyWindowsDisplayChanged(KyWindowsScreen *p_screen, bool p_notify);

// The application gained or lost the focus: with hidePalettes, visible
// palette stacks are hidden while it is inactive and shown again after
// (palettes.cpp); nothing while no ordinary stack window is open.
void KyWindowsActivatePalettes(KyWindowsScreen *p_screen, bool p_deactivating);

// The services' own parts of the above.
void KyWindowsBackdropClose(KyWindowsScreen *p_screen);
bool KyWindowsBackdropEvent(KyWindowsScreen *p_screen, XEvent &p_event);
void KyWindowsBackdropFollowDisplays(KyWindowsScreen *p_screen);
// The backdrop's window while a request is set, else 0.
Window KyWindowsBackdropWindow();
void KyWindowsStatusIconClose(KyWindowsScreen *p_screen);
bool KyWindowsStatusIconEvent(KyWindowsScreen *p_screen, XEvent &p_event);

#endif
