/*
 * Fetches window contents as an XImage and converts pixels to 0xRRGGBB by the image's own channel
 * masks, so no channel order is assumed. One path reads a single pixel, the other hands a whole
 * window to the PNG writer through a callback.
 */
#include "support/x11_screenshot.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <string>

#include "support/png_write.h"

// Shifts the channel down to bit 0 and scales it to 0..255. With mask 0xF800 and pixel 0x8000 the
// shift is 11, the value 16 of 31, and the result 131. A zero mask returns early because the loop
// would find no set bit.
static uint32_t Channel(unsigned long p_pixel, unsigned long p_mask) {
  if (p_mask == 0) return 0;
  int t_shift = 0;
  while (((p_mask >> t_shift) & 1) == 0) t_shift++;
  unsigned long t_value = (p_pixel & p_mask) >> t_shift;
  unsigned long t_max = p_mask >> t_shift;
  return static_cast<uint32_t>(t_value * 255 / t_max);
}

static uint32_t Rgb(XImage *p_image, int p_x, int p_y) {
  unsigned long t_pixel = XGetPixel(p_image, p_x, p_y);
  return (Channel(t_pixel, p_image->red_mask) << 16) | (Channel(t_pixel, p_image->green_mask) << 8) |
         Channel(t_pixel, p_image->blue_mask);
}

bool KyX11PixelAt(Display *p_display, Window p_window, int p_x, int p_y, uint32_t &r_pixel) {
  XImage *t_image = XGetImage(p_display, p_window, p_x, p_y, 1, 1, AllPlanes, ZPixmap);
  if (t_image == nullptr) return false;
  r_pixel = Rgb(t_image, 0, 0);
  XDestroyImage(t_image);
  return true;
}

bool KyX11Screenshot(Display *p_display, Window p_window, const char *p_path) {
  XWindowAttributes t_attributes;
  if (!XGetWindowAttributes(p_display, p_window, &t_attributes)) return false;
  XImage *t_image =
      XGetImage(p_display, p_window, 0, 0, t_attributes.width, t_attributes.height, AllPlanes, ZPixmap);
  if (t_image == nullptr) return false;
  bool t_ok = KyWriteRgbPng(p_path, static_cast<uint32_t>(t_attributes.width),
                            static_cast<uint32_t>(t_attributes.height),
                            [t_image](uint32_t x, uint32_t y) { return Rgb(t_image, int(x), int(y)); });
  XDestroyImage(t_image);
  return t_ok;
}

bool KyX11KeepScreenshot(Display *p_display, Window p_window, const char *p_name) {
  const char *t_dir = getenv("KY_TEST_PNG_DIR");
  // An unset directory means no picture was asked for, which counts as success.
  if (t_dir == nullptr) return true;
  return KyX11Screenshot(p_display, p_window, (std::string(t_dir) + "/" + p_name).c_str());
}
