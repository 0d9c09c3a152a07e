// The GIF writer's indexed form: exact when the bitmap allows it, else the
// standard palette with the transparent entry at 255.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/color_names.h"
#include "graphics/bitmap.h"
#include "images/image_formats.h"
#include "images/image_writers.h"
#include "images/indexed_bitmap.h"
#include "images/pixel_algorithms.h"
#include "support/png_write.h"
#include "tests/images/codec_test_support.h"

namespace {

// The list runs row by row, so item i lands at x = i % p_width, y = i / p_width: with width 3,
// item 4 goes to (1, 1). Callers pass exactly width times height items and must destroy the bitmap
// they get.
KyBitmap *MakeBitmap(uint32_t p_width, uint32_t p_height, const std::vector<uint32_t> &p_pixels) {
  KyBitmap *t_bitmap = nullptr;
  EXPECT_TRUE(KyBitmapCreate(p_width, p_height, t_bitmap));
  for (uint32_t i = 0; i < p_pixels.size(); i++) KyBitmapSetPixel(t_bitmap, i % p_width, i / p_width, p_pixels[i]);
  return t_bitmap;
}

// The indices are copied as one packed run of a byte per pixel, rows following each other without
// padding, so two forms of the same size compare with a plain ==.
std::vector<uint8_t> Indices(const KyIndexedBitmap *p_indexed) {
  return std::vector<uint8_t>(p_indexed->data, p_indexed->data + p_indexed->width * p_indexed->height);
}

TEST(IndexedForGif, ExactWhenItFits) {
  // The repeated 0xFF102030 reuses index 0 and the clear pixel takes index 1 in its turn, which
  // leaves index 2 for 0xFFABCDEF. Dithering is asked for here, yet the result must still be
  // exact.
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
  // The factor is odd, so the low 24 bits differ for all 300 values of i. From i = 254 the product
  // spills into bit 24, which the OR with 0xFF000000 has already set, so each pixel stays opaque.
  for (uint32_t i = 0; i < 300; i++) t_pixels.push_back(0xFF000000u | i * 0x00010305u);
  // Alpha 0 with colour bits left in: the pixel must count as transparent by its alpha alone. This
  // leaves 299 opaque colours, still too many for an exact table.
  t_pixels[7] = 0x00123456u;
  // Only 255 colours are offered, so that index 255 stays free for the transparent entry.
  std::vector<KyColor> t_standard(255);
  for (uint32_t i = 0; i < 255; i++) KyScreenGetStandardColor(i, t_standard[i]);
  for (bool t_partial : {false, true}) {
    std::vector<uint32_t> t_these = t_pixels;
    // Cut to 20 pixels, the colours alone would fit a table, so the 0x80 alpha at pixel 3 is what
    // forces the standard palette. Pixel 7, the clear one, survives the cut and is still checked
    // below.
    if (t_partial) t_these.resize(20), t_these[3] = 0x80FFFFFFu;
    KyBitmap *t_bitmap = MakeBitmap(static_cast<uint32_t>(t_these.size()), 1, t_these);
    for (bool t_dither : {false, true}) {
      KyIndexedBitmap *t_indexed = nullptr, *t_direct = nullptr;
      ASSERT_TRUE(KyBitmapToIndexedForGif(t_bitmap, t_dither, t_indexed));
      // The reference result: the same bitmap dithered straight to the 255 standard colours with
      // the same t_dither. The indices must match it one for one.
      ASSERT_TRUE(KyBitmapDither(t_bitmap, t_standard.data(), 255, t_dither, true, t_direct));
      EXPECT_EQ(Indices(t_indexed), Indices(t_direct));
      EXPECT_EQ(t_indexed->color_count, 256u);
      EXPECT_EQ(t_indexed->transparent_index, 255u);
      EXPECT_EQ(t_indexed->data[7], 255);
      // The loop stops at 254 because entry 255 is the transparent one and is not compared with
      // the palette.
      for (uint32_t i = 0; i < 255; i++) EXPECT_EQ(t_indexed->colors[i].pixel, Kystandardpalette[i]);
      KyIndexedBitmapDestroy(t_direct);
      KyIndexedBitmapDestroy(t_indexed);
    }
    KyBitmapDestroy(t_bitmap);
  }
}

// Through the GIF writer and back through the GIF loader.
std::vector<uint32_t> ThroughGif(const KyIndexedBitmap *p_indexed) {
  bool t_done = false;
  uint32_t t_count = 0;
  std::string t_gif = CodecEncode(
      [&](KyStream *p_stream, uint32_t &r_count) { return KyImageExportIndexedGif(p_indexed, p_stream, r_count); },
      t_done, t_count);
  EXPECT_TRUE(t_done);
  CodecDecoded t_decoded = CodecDecode(KyGifImageLoaderCreate, t_gif);
  if (t_decoded.images.size() != 1) {
    // Anything but one frame is reported here, and the empty list makes the callers' own
    // comparison or size check fail instead of reading images[0].
    ADD_FAILURE() << "no single frame";
    return {};
  }
  return t_decoded.images[0].pixels;
}

TEST(IndexedForGif, WrittenAndReadBack) {
  // Exact: the pixels come back as they were.
  std::vector<uint32_t> t_few = {0xFF102030u, 0x00000000u, 0xFF102030u, 0xFFABCDEFu, 0xFFABCDEFu, 0xFF000000u};
  KyBitmap *t_bitmap = MakeBitmap(3, 2, t_few);
  KyIndexedBitmap *t_indexed = nullptr;
  ASSERT_TRUE(KyBitmapToIndexedForGif(t_bitmap, false, t_indexed));
  EXPECT_EQ(ThroughGif(t_indexed), t_few);
  KyIndexedBitmapDestroy(t_indexed);
  KyBitmapDestroy(t_bitmap);
  // Mapped: every pixel comes back a standard colour, the clear one clear.
  std::vector<uint32_t> t_many;
  // 400 different opaque colours, more than a table of 256 can hold, so the conversion has to map
  // them. Product bits above the low 24 fall on alpha bits that are already set.
  for (uint32_t i = 0; i < 40 * 10; i++) t_many.push_back(0xFF000000u | i * 0x00030507u);
  t_many[17] = 0;
  t_bitmap = MakeBitmap(40, 10, t_many);
  ASSERT_TRUE(KyBitmapToIndexedForGif(t_bitmap, true, t_indexed));
  std::vector<uint32_t> t_read = ThroughGif(t_indexed);
  // This has to stop the test on a mismatch, since the loop below indexes t_read by the positions
  // of t_many.
  ASSERT_EQ(t_read.size(), t_many.size());
  for (uint32_t i = 0; i < t_many.size(); i++) {
    uint8_t k = t_indexed->data[i];
    // The | binds tighter than ?:, so pixel 17 is expected as plain 0 and each other pixel as its
    // palette colour made opaque.
    EXPECT_EQ(t_read[i], i == 17 ? 0u : 0xFF000000u | Kystandardpalette[k]) << i;
  }
  KyIndexedBitmapDestroy(t_indexed);
  KyBitmapDestroy(t_bitmap);
}

TEST(IndexedForGif, DitheringKeepsTheAverageColour) {
  // A smooth gradient of 192 x 48 (more colours than a table holds), mapped
  // plain and dithered, written as GIF and read back. Averaged over 8 x 8
  // blocks, the dithered picture is much nearer the original than the plain
  // one.
  const uint32_t w = 192, h = 48;
  std::vector<uint32_t> t_pixels;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++)
      t_pixels.push_back(0xFF000000u | (x * 255 / (w - 1)) << 16 | (y * 255 / (h - 1)) << 8 | 0x60);
  KyBitmap *t_bitmap = MakeBitmap(w, h, t_pixels);
  // Slot 0 holds the plain mapping and slot 1 the dithered one; the comparison and the picture
  // below rely on that order.
  std::vector<uint32_t> t_read[2];
  for (int t_dither = 0; t_dither < 2; t_dither++) {
    KyIndexedBitmap *t_indexed = nullptr;
    ASSERT_TRUE(KyBitmapToIndexedForGif(t_bitmap, t_dither == 1, t_indexed));
    t_read[t_dither] = ThroughGif(t_indexed);
    ASSERT_EQ(t_read[t_dither].size(), t_pixels.size());
    KyIndexedBitmapDestroy(t_indexed);
  }
  KyBitmapDestroy(t_bitmap);
  // Differences are summed with their sign over a block and made absolute only afterwards, so
  // errors that cancel out cost nothing: 32 pixels 10 too bright and 32 pixels 10 too dark add 0,
  // while 64 pixels 3 too dark add 3. Taking the absolute value per pixel would hide what
  // dithering gains.
  auto block_error = [&](const std::vector<uint32_t> &p_mapped) {
    double t_error = 0;
    // Both sides are multiples of 8 (24 x 6 blocks), so the inner loops never step past the end of
    // a row or of the list.
    for (uint32_t by = 0; by < h; by += 8)
      for (uint32_t bx = 0; bx < w; bx += 8)
        for (int t_shift = 0; t_shift < 24; t_shift += 8) {
          int t_sum = 0;
          for (uint32_t y = by; y < by + 8; y++)
            for (uint32_t x = bx; x < bx + 8; x++)
              t_sum += int(t_pixels[y * w + x] >> t_shift & 0xFF) - int(p_mapped[y * w + x] >> t_shift & 0xFF);
          t_error += std::abs(t_sum) / 64.0;
        }
    return t_error;
  };
  // The dithered error must be less than half the plain one.
  EXPECT_LT(block_error(t_read[1]) * 2, block_error(t_read[0]));
  const char *t_folder = getenv("KY_TEST_PNG_DIR");
  // The picture is optional: without KY_TEST_PNG_DIR the test ends here, its checks already done.
  if (t_folder == nullptr) return;
  // Original, plain, dithered, one above the other.
  std::string t_path = std::string(t_folder) + "/indexed_for_gif_dithering.png";
  EXPECT_TRUE(KyWriteRgbPng(t_path.c_str(), w, h * 3 + 8, [&](uint32_t x, uint32_t y) {
    // Each band is 48 rows of picture and 4 of white gap, so y = 52 is row 0 of band 1. The height
    // of 152 leaves no gap under the last band.
    uint32_t t_band = y / (h + 4), t_y = y % (h + 4);
    if (t_band > 2 || t_y >= h) return 0xFFFFFFu;
    const std::vector<uint32_t> &t_source = t_band == 0 ? t_pixels : t_read[t_band - 1];
    return t_source[t_y * w + x] & 0xFFFFFFu;
  }));
}

}  // namespace
