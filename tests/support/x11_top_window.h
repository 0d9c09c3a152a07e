// Finding the window another process shows, for tests that start a program
// on their own X server and act on its window.
#ifndef KY_TESTS_SUPPORT_X11_TOP_WINDOW_H
#define KY_TESTS_SUPPORT_X11_TOP_WINDOW_H

#include <X11/Xlib.h>

// A mapped top-level window of that name; 0 for none.
Window KyX11ViewableWindowNamed(Display *p_display, const char *p_name);

#endif
