// Pixels between X drawables and engine bitmaps, and a trap for the X
// errors a request about someone else's window may raise (a window can go
// away between asking and reading; Xlib's default answer to an error is
// to end the process).
//
// Pixels read from the server come back opaque (alpha 255); pixels put on
// the server drop alpha. The default visual's masks decide the layout; the
// common 24-bit little-endian one is copied a row at a time.
//
// Main thread only.
#ifndef KY_PLATFORM_WINDOWS_X11_PIXELS_H
#define KY_PLATFORM_WINDOWS_X11_PIXELS_H

#include <X11/Xlib.h>

#include <cstdint>

#include "graphics/bitmap.h"

// While one is alive, X errors are recorded instead of ending the process.
// Traps nest; the destructor syncs, so every request made under it is
// answered before the previous handler comes back.
class KyX11ErrorTrap {
 public:
  explicit KyX11ErrorTrap(Display *p_display);
  ~KyX11ErrorTrap();
  KyX11ErrorTrap(const KyX11ErrorTrap &) = delete;
  KyX11ErrorTrap &operator=(const KyX11ErrorTrap &) = delete;
  // Syncs and answers whether any request since the trap was set failed.
  bool failed();

 private:
  Display *m_display;
  int (*m_previous)(Display *, XErrorEvent *);
  bool m_saved_failed;
};

// Reads the area of the drawable (in its coordinates) into the bitmap at
// the offset; the area must lie inside both. False when the server refused.
bool KyX11ReadPixels(Display *p_display, Drawable p_drawable, int p_x, int p_y, uint32_t p_width, uint32_t p_height,
                     KyBitmap *p_bitmap, uint32_t p_to_x, uint32_t p_to_y);
// Puts the area of the bitmap on the drawable at the point.
bool KyX11PutPixels(Display *p_display, Drawable p_drawable, GC p_gc, const KyBitmap *p_bitmap, uint32_t p_from_x,
                    uint32_t p_from_y, uint32_t p_width, uint32_t p_height, int p_x, int p_y);

#endif
