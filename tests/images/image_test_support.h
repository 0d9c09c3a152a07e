// What the image object tests share: PNG bytes of a picture made at test
// time.
#ifndef KY_TESTS_IMAGES_IMAGE_TEST_SUPPORT_H
#define KY_TESTS_IMAGES_IMAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "core/stream.h"
#include "graphics/bitmap.h"
#include "images/image_writers.h"

// PNG bytes of a w x h picture whose pixel (x, y) is p_pixel(x, y)
// (0xAARRGGBB).
template <typename F>
std::vector<uint8_t> MakeImagePng(uint32_t p_width, uint32_t p_height, F p_pixel) {
  KyBitmap *t_bitmap = nullptr;
  EXPECT_TRUE(KyBitmapCreate(p_width, p_height, t_bitmap));
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++) t_bitmap->pixels[y * (t_bitmap->stride / 4) + x] = p_pixel(x, y);
  KyBitmapCheckTransparency(t_bitmap);
  KyStream *t_stream = KyStreamCreateGrowable();
  uint32_t t_count = 0;
  EXPECT_TRUE(KyImageExportPng(t_bitmap, nullptr, t_stream, t_count));
  KyBitmapDestroy(t_bitmap);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  std::vector<uint8_t> t_png(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return t_png;
}

#endif
