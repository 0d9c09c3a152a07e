// Window properties read back with Xlib, for tests that check what the
// platform layer put on a window.
#ifndef KY_TESTS_SUPPORT_X11_PROPERTIES_H
#define KY_TESTS_SUPPORT_X11_PROPERTIES_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

// The 32-bit items of the property (at most 64), empty when it is missing
// or of another type.
std::vector<unsigned long> KyX11PropertyLongs(Display *p_display, Window p_window, const char *p_property,
                                              Atom p_type);
std::string KyX11AtomName(Display *p_display, unsigned long p_atom);

#endif
