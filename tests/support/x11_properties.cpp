/*
 * Copies window properties and atom names into C++ values and frees Xlib's buffers, so callers
 * have nothing to release.
 */
#include "support/x11_properties.h"

std::vector<unsigned long> KyX11PropertyLongs(Display *p_display, Window p_window, const char *p_property,
                                              Atom p_type) {
  Atom t_type;
  int t_format;
  unsigned long t_count, t_after;
  unsigned char *t_data = nullptr;
  std::vector<unsigned long> t_values;
  // When the property has another type the call still succeeds but reports zero items, so the
  // result stays empty.
  if (XGetWindowProperty(p_display, p_window, XInternAtom(p_display, p_property, False), 0, 64, False, p_type,
                         &t_type, &t_format, &t_count, &t_after, &t_data) == Success &&
      t_data != nullptr) {
    // Format 32 items arrive as longs, hence the cast even where long has 64 bits.
    for (unsigned long i = 0; i < t_count; i++) t_values.push_back(reinterpret_cast<unsigned long *>(t_data)[i]);
    XFree(t_data);
  }
  return t_values;
}

std::string KyX11AtomName(Display *p_display, unsigned long p_atom) {
  char *t_name = XGetAtomName(p_display, p_atom);
  std::string t_text = t_name != nullptr ? t_name : "";
  if (t_name != nullptr) XFree(t_name);
  return t_text;
}
