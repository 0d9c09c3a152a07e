// The plain bitmap: its size limit, the flag scan, premultiplication both
// ways, rectangles that reach outside, and the 1-bit mask rows.
#include "graphics/bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/graphics/bitmap_maker.h"

namespace {

using Pixels = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

// 4 x 3 pixels numbered by place, opaque.
KyOwnedBitmap Numbered() {
  Pixels t_pixels;
  // Row in the second-lowest byte, column in the lowest: i = 6 is row 1, column 2, so 0xFF000102.
  for (uint32_t i = 0; i < 12; i++) t_pixels.push_back(0xFF000000u | (i / 4) << 8 | i % 4);
  return KyTestBitmap(4, t_pixels);
}

// The value Numbered() puts at column x, row y; expectations below use it to say which source
// pixel has to arrive.
uint32_t At(uint32_t x, uint32_t y) { return 0xFF000000u | y << 8 | x; }

TEST(Bitmap, SizesArePlannedInSixtyFourBits) {
  struct Case {
    uint32_t width, height;
    bool made;
  } t_cases[] = {
      {0, 0, true}, {3, 0, true}, {65536, 8193, false}, {0x40000000u, 2, false}, {0xFFFFFFFFu, 0xFFFFFFFFu, false},
      {0x80000000u, 1, false},
  };
  // The refused sizes are ones that 32-bit arithmetic would get wrong or that are simply too big:
  // 0x40000000 x 2 pixels need 2^33 bytes, which wraps to 0, while 65536 x 8193 x 4 is just over
  // 2^31. Bitmaps with a zero side are made, and having no pixels they scan as opaque.
  for (const Case &t_case : t_cases) {
    KyBitmap *t_bitmap = nullptr;
    EXPECT_EQ(KyBitmapCreate(t_case.width, t_case.height, t_bitmap), t_case.made) << t_case.width;
    if (t_bitmap != nullptr) {
      EXPECT_EQ(t_bitmap->stride, t_case.width * 4);
      KyBitmapCheckTransparency(t_bitmap);
      EXPECT_FALSE(t_bitmap->has_transparency);
      EXPECT_FALSE(t_bitmap->has_alpha);
    }
    // Also runs after a refused creation, so destroying has to accept null.
    KyBitmapDestroy(t_bitmap);
  }
  // New pixels are transparent black.
  KyBitmap *t_bitmap = nullptr;
  ASSERT_TRUE(KyBitmapCreate(3, 2, t_bitmap));
  EXPECT_EQ(KyTestPixels(t_bitmap), Pixels(6, 0));
  KyBitmapDestroy(t_bitmap);
}

// Transparent means some alpha is below 255; partial means some alpha lies strictly between 0 and
// 255. Pixels of alpha 0 and 255 alone therefore give true and false.
TEST(Bitmap, TheScanFindsTransparencyAndPartialAlpha) {
  struct Case {
    Pixels pixels;
    bool transparent, partial;
  } t_cases[] = {
      {{0xFF000000u, 0xFFFFFFFFu}, false, false},
      {{0xFF000000u, 0x80FFFFFFu}, true, true},
      {{0x00000000u, 0xFF123456u, 0x00FFFFFFu}, true, false},
      {{0x00000000u, 0x01000000u}, true, true},
  };
  for (const Case &t_case : t_cases) {
    KyOwnedBitmap t_bitmap = KyTestBitmap(1, t_case.pixels);
    EXPECT_EQ(KyBitmapHasTransparency(t_bitmap.get()), t_case.transparent);
    // Starts as the opposite of the expected answer, so a call that forgets to set it fails.
    bool t_partial = !t_case.partial;
    EXPECT_EQ(KyBitmapGetTransparency(t_bitmap.get(), t_partial), t_case.transparent);
    EXPECT_EQ(t_partial, t_case.partial);
  }
  // For a null bitmap the answer is false and the output argument is left alone.
  bool t_untouched = true;
  EXPECT_FALSE(KyBitmapGetTransparency(nullptr, t_untouched));
  EXPECT_TRUE(t_untouched);
  EXPECT_EQ(KyBitmapCheckTransparency(nullptr), nullptr);
}

TEST(Bitmap, ClearingKeepsHasAlphaAsItWas) {
  for (uint8_t t_alpha : {0, 1}) {
    KyOwnedBitmap t_bitmap = Numbered();
    // Set by hand, since the scan of opaque pixels would not give both values. Clearing must set
    // has_transparency but leave this flag, even though every pixel ends up with alpha 0.
    t_bitmap->has_alpha = t_alpha;
    KyBitmapClear(t_bitmap.get());
    EXPECT_EQ(KyTestPixels(t_bitmap.get()), Pixels(12, 0));
    EXPECT_TRUE(t_bitmap->has_transparency);
    EXPECT_EQ(t_bitmap->has_alpha, t_alpha);
  }
}

TEST(Bitmap, PremultiplicationRoundsOneWayAndTruncatesTheOther) {
  struct Case {
    uint32_t straight, premultiplied;
  } t_premultiply[] = {
      {0x80FF8000u, 0x80804000u}, {0x00FFFFFFu, 0}, {0xFF123456u, 0xFF123456u}, {0x01FFFFFFu, 0x01010101u},
  };
  for (const Case &t_case : t_premultiply) {
    // A pixel of alpha 0 beside each makes the bitmap transparent.
    KyOwnedBitmap t_bitmap = KyTestBitmap(2, {t_case.straight, 0});
    // For 0x80FF8000 the alpha is 128: red 255 * 128 / 255 is 128 (0x80), green 128 * 128 / 255 is
    // about 64.25, giving 0x40.
    KyBitmapPremultiply(t_bitmap.get());
    EXPECT_EQ(KyTestPixels(t_bitmap.get())[0], t_case.premultiplied) << std::hex << t_case.straight;
  }
  // The way back is not exact: green 0x80 premultiplies to 0x40 and returns as 0x7F. A pixel of
  // alpha 0 becomes 0 whatever its colour bits, as there is nothing to divide by.
  struct Case t_unpremultiply[] = {
      // 0x40 x 255 / 128 is 127.5: truncated.
      {0x80FF7F00u, 0x80804000u},
      {0x01FFFFFFu, 0x01010101u},
      {0, 0x00123456u},
      {0xFF123456u, 0xFF123456u},
  };
  for (const Case &t_case : t_unpremultiply) {
    KyOwnedBitmap t_bitmap = KyTestBitmap(2, {t_case.premultiplied, 0});
    KyBitmapUnpremultiply(t_bitmap.get());
    EXPECT_EQ(KyTestPixels(t_bitmap.get())[0], t_case.straight) << std::hex << t_case.premultiplied;
    // The single-pixel function must agree with the whole-bitmap one.
    EXPECT_EQ(KyBitmapUnpremultiplyPixel(t_case.premultiplied), t_case.straight);
  }
  // Without has-transparency neither touches a pixel.
  KyOwnedBitmap t_flagless = KyTestBitmap(1, {0x80FF8000u});
  // The scan had set this because of the alpha 0x80. Cleared by hand, it shows that the flag
  // decides and not the pixels.
  t_flagless->has_transparency = 0;
  KyBitmapPremultiply(t_flagless.get());
  KyBitmapUnpremultiply(t_flagless.get());
  EXPECT_EQ(t_flagless->pixels[0], 0x80FF8000u);
}

TEST(Bitmap, RectanglesReachingOutsideAreClipped) {
  // CopyRect from (2, 1) over 4 x 4 into (1, 0): the 2 x 2 inside comes.
  KyOwnedBitmap t_target = KyTestBitmap(4, Pixels(12, 0xFF0000FFu));
  KyOwnedBitmap t_source = Numbered();
  // From column 2 and row 1 the 4 x 3 source has 2 columns and 2 rows left; the target has 3 of
  // each from (1, 0). The smaller counts win.
  KyBitmapCopyRect(t_source.get(), t_target.get(), 2, 1, 1, 0, 4, 4);
  const uint32_t B = 0xFF0000FFu;
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(KyTestPixels(t_target.get()), (Pixels{B, At(2, 1), At(3, 1), B, B, At(2, 2), At(3, 2), B, B, B, B, B}));
  // A negative corner is raised to 0; the size stays.
  KyBitmapCopyRect(t_source.get(), t_target.get(), -3, 0, 0, -1, 1, 1);
  EXPECT_EQ(KyTestPixels(t_target.get())[0], At(0, 0));
  KyBitmapCopyRect(t_source.get(), t_target.get(), 0, 0, 4, 0, 2, 2);  // nothing fits
  EXPECT_EQ(KyTestPixels(t_target.get())[3], B);
  EXPECT_FALSE(t_target->has_transparency);
  // A transparent source makes the target rescanned.
  KyOwnedBitmap t_clear = KyTestBitmap(1, {0});
  KyBitmapCopyRect(t_clear.get(), t_target.get(), 0, 0, 3, 2, 1, 1);
  EXPECT_TRUE(t_target->has_transparency);

  KyBitmap *t_part = nullptr;
  // Here the rectangle is intersected, unlike in KyBitmapCopyRect, where the size stays when a
  // corner is raised. Columns -1 to 1 leave 0 and 1, so the width is 2 and not 3; of rows 2 to 6
  // only row 2 exists.
  ASSERT_TRUE(KyBitmapCopySubrect(t_source.get(), KyRectangle{-1, 2, 3, 5}, t_part));
  EXPECT_EQ(t_part->width, 2u);
  EXPECT_EQ(t_part->height, 1u);
  EXPECT_EQ(KyTestPixels(t_part), (Pixels{At(0, 2), At(1, 2)}));
  KyBitmapDestroy(t_part);
  // A rectangle wholly outside is no failure: it gives an empty bitmap, which still has to be
  // destroyed.
  ASSERT_TRUE(KyBitmapCopySubrect(t_source.get(), KyRectangle{9, 9, 3, 3}, t_part));
  EXPECT_EQ(t_part->width * t_part->height, 0u);
  KyBitmapDestroy(t_part);
  ASSERT_TRUE(KyBitmapCopySubrect(t_source.get(), KyRectangle{0, 0, 4, 3}, t_part));
  EXPECT_EQ(KyTestPixels(t_part), KyTestPixels(t_source.get()));
  KyBitmapDestroy(t_part);

  // Rows -2 to 1 and columns 3 to 12 meet the bitmap in column 3 of rows 0 and 1, which are
  // indexes 3 and 7.
  KyBitmapClearRect(t_source.get(), KyRectangle{3, -2, 10, 4});
  Pixels t_cleared = KyTestPixels(Numbered().get());
  t_cleared[3] = t_cleared[7] = 0;
  EXPECT_EQ(KyTestPixels(t_source.get()), t_cleared);
  EXPECT_TRUE(t_source->has_transparency);
}

TEST(Bitmap, PixelsOutsideReadAsZero) {
  KyOwnedBitmap t_bitmap = Numbered();
  EXPECT_EQ(KyBitmapGetPixel(t_bitmap.get(), 3, 2), At(3, 2));
  // Column 4 and, below, row 3 are the first ones past the edge.
  EXPECT_EQ(KyBitmapGetPixel(t_bitmap.get(), 4, 0), 0u);
  EXPECT_EQ(KyBitmapGetPixel(t_bitmap.get(), 0, 3), 0u);
  EXPECT_EQ(KyBitmapGetPixel(nullptr, 0, 0), 0u);
}

TEST(Bitmap, MaskRowsAndAlphaMeetBitForBit) {
  // Ten pixels starting at bit 3 of each row's first byte: 1 1 0 1 0, then
  // 0 1 0 1 1 from the next byte.
  Bytes t_rows = {0x1A, 0x5E, 0x00, 0x1A, 0x5E, 0x00};
  Pixels t_pixels(20, 0x80123456u);
  // The alpha of 0x80 is replaced, not combined: a set bit gives 255 and keeps the colour, a clear
  // bit zeroes the whole pixel. The mask stride is 3 bytes, so the second row starts at the fourth
  // byte.
  KyMaskRowsToAlpha(t_pixels.data(), 40, t_rows.data(), 3, 3, 10, 2);
  const uint32_t S = 0xFF123456u;
  Pixels t_row = {S, S, 0, S, 0, 0, S, 0, S, S};
  Pixels t_expected = t_row;
  t_expected.insert(t_expected.end(), t_row.begin(), t_row.end());
  EXPECT_EQ(t_pixels, t_expected);

  // Alpha above the threshold sets a bit; unused low bits are clear and
  // bytes past the row stay.
  Pixels t_alpha = {0xFF000000u, 0x10000000u, 0x11000000u, 0, 0xFF000000u, 0, 0, 0, 0, 0xFF000000u};
  // The 0xEE filling makes any write beyond the two bytes needed for ten pixels visible.
  Bytes t_bits(4, 0xEE);
  // The comparison is strict: with threshold 0x10, alpha 0x10 gives 0 and 0x11 gives 1. The first
  // eight pixels become 10101000, or 0xA8, and the last two 01, or 0x40.
  KyAlphaToMaskRows(t_alpha.data(), 40, t_bits.data(), 4, 10, 1, 0x10);
  EXPECT_EQ(t_bits, (Bytes{0xA8, 0x40, 0xEE, 0xEE}));
  Bytes t_plane(10);
  KyAlphaToBytes(t_alpha.data(), 40, t_plane.data(), 10, 10, 1);
  EXPECT_EQ(t_plane, (Bytes{0xFF, 0x10, 0x11, 0, 0xFF, 0, 0, 0, 0, 0xFF}));

  KyOwnedBitmap t_bitmap = KyTestBitmap(10, Pixels(10, 0));
  // Bits past the width are not pixels.
  KyBitmapSetFromMonochromeRows(t_bitmap.get(), Bytes{0xA8, 0x7F}.data(), 2, 0xFF00FF00u);
  Bytes t_back(2);
  // 0x7F sets bits for pixel 9 and for six places beyond the width; only pixel 9 comes back, as
  // 0x40.
  KyBitmapGetMaskRows(t_bitmap.get(), t_back.data(), 2, 0);
  EXPECT_EQ(t_back, (Bytes{0xA8, 0x40}));
  EXPECT_EQ(KyMaskRowBytes(1), 4u);
  // Rows are padded to whole groups of four bytes: 33 bits need 5 bytes, so 8.
  EXPECT_EQ(KyMaskRowBytes(33), 8u);
  EXPECT_EQ(KyMaskRowBytes(0), 0u);
}

TEST(Bitmap, RastersDescribeThePixelsInPlace) {
  KyOwnedBitmap t_opaque = Numbered();
  // An opaque bitmap reports the opaque format even though premultiplied is asked for; the
  // argument matters only once there is transparency.
  KyGfxRaster t_raster = KyBitmapGetRaster(t_opaque.get(), true);
  EXPECT_EQ(t_raster.format, kKyGfxRasterFormatOpaque);
  EXPECT_EQ(t_raster.pixels, t_opaque->pixels);
  KyOwnedBitmap t_clear = KyTestBitmap(1, {0});
  EXPECT_EQ(KyBitmapGetRaster(t_clear.get(), true).format, kKyGfxRasterFormatPremultiplied);
  EXPECT_EQ(KyBitmapGetRaster(t_clear.get(), false).format, kKyGfxRasterFormatUnpremultiplied);

  for (KyGfxRasterFormat t_format : {kKyGfxRasterFormatOpaque, kKyGfxRasterFormatPremultiplied}) {
    KyBitmap *t_view = nullptr;
    // The view's flags follow the raster's format and not a scan: these pixels are all opaque, yet
    // the premultiplied view reports transparency.
    ASSERT_TRUE(KyBitmapFromRaster(KyGfxRaster{t_format, 4, 3, 16, t_opaque->pixels}, t_view));
    EXPECT_EQ(t_view->has_transparency, t_format != kKyGfxRasterFormatOpaque);
    EXPECT_EQ(t_view->has_alpha, t_format != kKyGfxRasterFormatOpaque);
    KyBitmap *t_copy = nullptr;
    ASSERT_TRUE(KyBitmapCopy(t_view, t_copy));
    EXPECT_EQ(KyTestPixels(t_copy), KyTestPixels(t_opaque.get()));
    EXPECT_EQ(t_copy->has_alpha, t_view->has_alpha);
    KyBitmapDestroy(t_copy);
    // The view only borrows its pixels, which t_opaque still owns and the next pass uses again.
    // The copy has its own and is destroyed separately.
    KyBitmapDestroy(t_view);  // the pixels stay
  }
  EXPECT_EQ(t_opaque->pixels[5], At(1, 1));
}

}  // namespace
