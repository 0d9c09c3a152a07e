// Writes what a window shows to a PNG file (XGetImage, 24-bit visuals), so
// a test can keep a picture of what it drew for a person to look at.
#ifndef KY_TESTS_SUPPORT_X11_SCREENSHOT_H
#define KY_TESTS_SUPPORT_X11_SCREENSHOT_H

#include <X11/Xlib.h>

#include <cstdint>

// False when the window could not be read or the file written.
bool KyX11Screenshot(Display *p_display, Window p_window, const char *p_path);
// The window's picture as p_name in $KY_TEST_PNG_DIR, when that is set,
// for a person to look at; false only when it was asked for and failed.
bool KyX11KeepScreenshot(Display *p_display, Window p_window, const char *p_name);
// The 0xRRGGBB pixel at a point of the window.
bool KyX11PixelAt(Display *p_display, Window p_window, int p_x, int p_y, uint32_t &r_pixel);

#endif
