/*
 * Asks a callback for each pixel, row by row from the top, and writes the answers through libpng.
 * One row is held in memory at a time.
 */
#include "support/png_write.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool KyWriteRgbPng(const char *p_path, uint32_t p_width, uint32_t p_height,
                   const std::function<uint32_t(uint32_t p_x, uint32_t p_y)> &p_pixel) {
  FILE *t_file = fopen(p_path, "wb");
  if (t_file == nullptr) return false;
  png_structp t_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop t_info = t_png != nullptr ? png_create_info_struct(t_png) : nullptr;
  bool t_ok = t_info != nullptr;
  // libpng reports errors by jumping back to this setjmp with a nonzero value, which lands in the
  // else branch and makes the result false.
  if (t_ok && setjmp(png_jmpbuf(t_png)) == 0) {
    png_init_io(t_png, t_file);
    png_set_IHDR(t_png, t_info, p_width, p_height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(t_png, t_info);
    std::vector<png_byte> t_row(size_t{p_width} * 3);
    for (uint32_t y = 0; y < p_height; y++) {
      for (uint32_t x = 0; x < p_width; x++) {
        uint32_t t_rgb = p_pixel(x, y);
        // 0x336699 is stored as the bytes 0x33, 0x66, 0x99; the casts drop any higher bits.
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
  // Reached on success and failure alike; the info struct is passed only if it was created.
  if (t_png != nullptr) png_destroy_write_struct(&t_png, t_info != nullptr ? &t_info : nullptr);
  fclose(t_file);
  return t_ok;
}
