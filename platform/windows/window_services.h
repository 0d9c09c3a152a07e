// What the X11 screen keeps for its smaller services: the pointer grab, the
// beep's tone, the X cursors it made for system cursor ids, the fonts loaded
// for this process and the sRGB profile colour transforms end in.
//
// One record lives in the screen. X resources in it are released while the
// connection is still open (KyWindowsServicesRelease, from close); the rest
// goes with the record.
#ifndef KY_PLATFORM_WINDOWS_WINDOW_SERVICES_H
#define KY_PLATFORM_WINDOWS_WINDOW_SERVICES_H

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

#include "core/memory.h"

struct KyWindowsSystemCursor {
  int32_t id;
  Cursor cursor;
};

struct KyWindowsServices {
  KyWindowsServices() = default;
  ~KyWindowsServices();
  KyWindowsServices(const KyWindowsServices &) = delete;
  KyWindowsServices &operator=(const KyWindowsServices &) = delete;

  bool pointer_grabbed = false;
  uint32_t beep_pitch = 440;
  uint32_t beep_duration = 100;
  // One X cursor for each system id asked for so far; 0 where none could be
  // made. Six ids exist.
  KyWindowsSystemCursor system_cursors[8] = {};
  uint32_t system_cursor_count = 0;
  // The paths of the fonts loaded for this process, in the order loaded.
  std::unique_ptr<KyOwnedBlock<char>[]> font_files;
  uint32_t font_file_count = 0;
  // The lcms2 sRGB profile, made on first use.
  void *srgb_profile = nullptr;
};

// Frees the X cursors (the engine's table of them too); the display is
// still open.
void KyWindowsServicesRelease(KyWindowsServices &x_services, Display *p_display);
void KyWindowsReleaseCursors(KyWindowsServices &x_services, Display *p_display);
// What the record holds beyond the connection: the fonts this process
// loaded (no longer offered afterwards) and the sRGB profile.
void KyWindowsFontFilesFinalize(KyWindowsServices &x_services);
void KyWindowsColorProfileFinalize(KyWindowsServices &x_services);

// Brings another program's window to the front with the focus (as a
// window of our own is); nothing when it is not a viewable window.
void KyWindowsActivateForeignWindow(Display *p_display, Window p_window);

#endif
