#include "support/x11_screenshot.h"

#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <vector>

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
  FILE *t_file = fopen(p_path, "wb");
  png_structp t_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop t_info = t_png != nullptr ? png_create_info_struct(t_png) : nullptr;
  bool t_ok = t_file != nullptr && t_info != nullptr;
  if (t_ok && setjmp(png_jmpbuf(t_png)) == 0) {
    png_init_io(t_png, t_file);
    png_set_IHDR(t_png, t_info, t_attributes.width, t_attributes.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(t_png, t_info);
    std::vector<png_byte> t_row(static_cast<size_t>(t_attributes.width) * 3);
    for (int y = 0; y < t_attributes.height; y++) {
      for (int x = 0; x < t_attributes.width; x++) {
        uint32_t t_rgb = Rgb(t_image, x, y);
        t_row[x * 3] = static_cast<png_byte>(t_rgb >> 16);
        t_row[x * 3 + 1] = static_cast<png_byte>(t_rgb >> 8);
        t_row[x * 3 + 2] = static_cast<png_byte>(t_rgb);
      }
      png_write_row(t_png, t_row.data());
    }
    png_write_end(t_png, nullptr);
  } else {
    t_ok = false;
  }
  if (t_png != nullptr) png_destroy_write_struct(&t_png, t_info != nullptr ? &t_info : nullptr);
  if (t_file != nullptr) fclose(t_file);
  XDestroyImage(t_image);
  return t_ok;
}
