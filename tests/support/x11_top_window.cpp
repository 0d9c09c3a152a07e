/*
 * Looks only at direct children of the root window, so a window that a window manager has put
 * inside a frame is not found.
 */
#include "support/x11_top_window.h"

#include <cstring>

Window KyX11ViewableWindowNamed(Display *p_display, const char *p_name) {
  Window t_root, t_parent, *t_children = nullptr;
  unsigned int t_count = 0;
  if (XQueryTree(p_display, DefaultRootWindow(p_display), &t_root, &t_parent, &t_children, &t_count) == 0) return 0;
  Window t_found = 0;
  for (unsigned int i = 0; i < t_count && t_found == 0; i++) {
    XWindowAttributes t_attributes;
    char *t_name = nullptr;
    if (XGetWindowAttributes(p_display, t_children[i], &t_attributes) != 0 && t_attributes.map_state == IsViewable &&
        XFetchName(p_display, t_children[i], &t_name) != 0 && strcmp(t_name, p_name) == 0)
      t_found = t_children[i];
    // The name is fetched before it is compared, so windows that do not match have one to free
    // too.
    if (t_name != nullptr) XFree(t_name);
  }
  if (t_children != nullptr) XFree(t_children);
  return t_found;
}
