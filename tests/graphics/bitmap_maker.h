// Bitmaps made from a list of pixels, owned by the test.
#ifndef KY_TESTS_GRAPHICS_BITMAP_MAKER_H
#define KY_TESTS_GRAPHICS_BITMAP_MAKER_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/bitmap.h"

// Lets unique_ptr release through KyBitmapDestroy instead of delete.
struct KyBitmapDeleter {
  void operator()(KyBitmap *p_bitmap) const { KyBitmapDestroy(p_bitmap); }
};
using KyOwnedBitmap = std::unique_ptr<KyBitmap, KyBitmapDeleter>;

// Rows of p_width pixels, flags from a scan.
inline KyOwnedBitmap KyTestBitmap(uint32_t p_width, const std::vector<uint32_t> &p_pixels) {
  KyBitmap *t_bitmap = nullptr;
  // Pixels that do not fill a row are dropped: five pixels at width 2 make two rows.
  uint32_t t_height = p_width == 0 ? 0 : static_cast<uint32_t>(p_pixels.size() / p_width);
  EXPECT_TRUE(KyBitmapCreate(p_width, t_height, t_bitmap));
  // Filled as one run, which relies on rows having no padding.
  for (uint32_t i = 0; i < p_width * t_height; i++) t_bitmap->pixels[i] = p_pixels[i];
  // The pixels were written directly, so the flags must be worked out afterwards.
  KyBitmapCheckTransparency(t_bitmap);
  return KyOwnedBitmap(t_bitmap);
}

// Goes through KyBitmapRow, so the result is free of any stride.
inline std::vector<uint32_t> KyTestPixels(const KyBitmap *p_bitmap) {
  std::vector<uint32_t> t_pixels;
  for (uint32_t y = 0; y < p_bitmap->height; y++)
    for (uint32_t x = 0; x < p_bitmap->width; x++) t_pixels.push_back(KyBitmapRow(p_bitmap, y)[x]);
  return t_pixels;
}

#endif
