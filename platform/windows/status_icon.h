// The status icon: an icon window docked in the desktop's system tray
// (the XEmbed tray protocol: the owner of "_NET_SYSTEM_TRAY_S<screen>" is
// asked with a "_NET_SYSTEM_TRAY_OPCODE" dock request and embeds the
// window), drawn from the icon's bitmap over the tray's own background,
// with a popup menu made from the menu text (status_menu_text.h).
//
// Where no tray runs the request is kept: the icon docks as soon as a tray
// announces itself (the "MANAGER" message on the root), and until then
// setstatusicon answers "status icon not available" in the result.
//
// Messages to the current card of the default stack: "statusIconClick"
// and "statusIconDoubleClick" with the button (1 left, 2 right, 3
// middle), "statusIconMenuOpening" before the menu shows, and
// "statusIconMenuPick" with the pick texts from the top menu down to the
// chosen item joined by "|".
//
// Main thread only.
#ifndef KY_PLATFORM_WINDOWS_STATUS_ICON_H
#define KY_PLATFORM_WINDOWS_STATUS_ICON_H

#include <X11/Xlib.h>

struct KyBitmap;
class KyWindowsScreen;

// Where the icon is.
enum KyWindowsStatusIconState {
  kKyWindowsStatusIconNone = 0,
  // Wanted, but no tray has taken it (yet).
  kKyWindowsStatusIconWaiting = 1,
  // Asked a tray to dock it.
  kKyWindowsStatusIconDocked = 2,
};

// Shows the icon from the bitmap (copied), with the menu text and tool tip
// (either may be null); a null bitmap removes the icon. Answers the state.
KyWindowsStatusIconState KyWindowsStatusIconShow(KyWindowsScreen *p_screen, const KyBitmap *p_icon,
                                                 const char *p_menu, const char *p_tooltip);
KyWindowsStatusIconState KyWindowsStatusIconGetState();
// The icon's window (0 without one), and the popup menu's while it shows.
Window KyWindowsStatusIconWindow();
Window KyWindowsStatusIconMenuWindow();

#endif
