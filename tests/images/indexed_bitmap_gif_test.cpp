// The GIF writer's indexed form: exact when the bitmap allows it, else the
// standard palette with the transparent entry at 255.
#include <gtest/gtest.h>

#include <vector>

#include "core/color_names.h"
#include "graphics/bitmap.h"
#include "images/indexed_bitmap.h"
#include "images/pixel_algorithms.h"

namespace {

KyBitmap *MakeBitmap(uint32_t p_width, uint32_t p_height, const std::vector<uint32_t> &p_pixels) {
  KyBitmap *t_bitmap = nullptr;
  EXPECT_TRUE(KyBitmapCreate(p_width, p_height, t_bitmap));
  for (uint32_t i = 0; i < p_pixels.size(); i++) KyBitmapSetPixel(t_bitmap, i % p_width, i / p_width, p_pixels[i]);
  return t_bitmap;
}

std::vector<uint8_t> Indices(const KyIndexedBitmap *p_indexed) {
  return std::vector<uint8_t>(p_indexed->data, p_indexed->data + p_indexed->width * p_indexed->height);
}

TEST(IndexedForGif, ExactWhenItFits) {
  KyBitmap *t_bitmap = MakeBitmap(4, 1, {0xFF102030u, 0x00000000u, 0xFF102030u, 0xFFABCDEFu});
  KyIndexedBitmap *t_indexed = nullptr;
  ASSERT_TRUE(KyBitmapToIndexedForGif(t_bitmap, true, t_indexed));
  EXPECT_EQ(Indices(t_indexed), std::vector<uint8_t>({0, 1, 0, 2}));
  EXPECT_EQ(t_indexed->color_count, 3u);
  EXPECT_EQ(t_indexed->transparent_index, 1u);
  EXPECT_EQ(t_indexed->colors[2].pixel, 0xFFABCDEFu);
  KyIndexedBitmapDestroy(t_indexed);
  KyBitmapDestroy(t_bitmap);
}

TEST(IndexedForGif, OtherwiseTheStandardPaletteWithTransparencyAt255) {
  // 300 colours, a transparent pixel, and one of partial alpha.
  std::vector<uint32_t> t_pixels;
  for (uint32_t i = 0; i < 300; i++) t_pixels.push_back(0xFF000000u | i * 0x00010305u);
  t_pixels[7] = 0x00123456u;
  std::vector<KyColor> t_standard(255);
  for (uint32_t i = 0; i < 255; i++) KyScreenGetStandardColor(i, t_standard[i]);
  for (bool t_partial : {false, true}) {
    std::vector<uint32_t> t_these = t_pixels;
    if (t_partial) t_these.resize(20), t_these[3] = 0x80FFFFFFu;
    KyBitmap *t_bitmap = MakeBitmap(static_cast<uint32_t>(t_these.size()), 1, t_these);
    for (bool t_dither : {false, true}) {
      KyIndexedBitmap *t_indexed = nullptr, *t_direct = nullptr;
      ASSERT_TRUE(KyBitmapToIndexedForGif(t_bitmap, t_dither, t_indexed));
      ASSERT_TRUE(KyBitmapDither(t_bitmap, t_standard.data(), 255, t_dither, true, t_direct));
      EXPECT_EQ(Indices(t_indexed), Indices(t_direct));
      EXPECT_EQ(t_indexed->color_count, 256u);
      EXPECT_EQ(t_indexed->transparent_index, 255u);
      EXPECT_EQ(t_indexed->data[7], 255);
      for (uint32_t i = 0; i < 255; i++) EXPECT_EQ(t_indexed->colors[i].pixel, Kystandardpalette[i]);
      KyIndexedBitmapDestroy(t_direct);
      KyIndexedBitmapDestroy(t_indexed);
    }
    KyBitmapDestroy(t_bitmap);
  }
}

}  // namespace
