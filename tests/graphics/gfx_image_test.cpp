// Images, rasters, patterns and their drawing.
#include <gtest/gtest.h>

#include "graphics/gfx_image.h"
#include "tests/graphics/gfx_raster_fixture.h"

namespace {

using GfxImages = GfxRasterTest;

// Makes images over pixel arrays and checks what they report about themselves and what they leave
// in a context when drawn or used as a pattern. The helper wraps a vector without copying it, with
// the height taken from the vector's size and rows of four bytes per pixel, so the vector has to
// outlive the image. Tests that draw get their context from the fixture's make and read the result
// with at. Each test releases the images it creates.
KyGfxImage *Image(std::vector<uint32_t> &x_pixels, uint32_t p_width, KyGfxRasterFormat p_format) {
  KyGfxRaster t_raster = {p_format, p_width, uint32_t(x_pixels.size() / p_width), p_width * 4, x_pixels.data()};
  KyGfxImage *t_image = nullptr;
  EXPECT_TRUE(KyGfxImageCreateWithRasterNoCopy(t_raster, t_image));
  return t_image;
}

TEST(GfxImage, RastersComeInPremultipliedAndReadBack) {
  std::vector<uint32_t> t_pixels = {0x80FF8000u, 0xFF000000u};
  KyGfxImage *t_image = Image(t_pixels, 2, kKyGfxRasterFormatUnpremultiplied);
  uint32_t t_pixel = 0;
  ASSERT_TRUE(KyGfxImageGetPixel(t_image, 0, 0, t_pixel));
  EXPECT_EQ(t_pixel, 0x80804000u);
  EXPECT_EQ(t_pixels[0], 0x80FF8000u);  // never written back
  EXPECT_FALSE(KyGfxImageGetPixel(t_image, 2, 0, t_pixel));
  // The largest row number has to be refused as out of range, not wrapped round to a row before
  // the first.
  EXPECT_FALSE(KyGfxImageGetPixel(t_image, 0, uint32_t(-1), t_pixel));
  EXPECT_TRUE(KyGfxImageHasPartialTransparency(t_image));
  EXPECT_FALSE(KyGfxImageIsOpaque(t_image));
  KyGfxRaster t_raster;
  ASSERT_TRUE(KyGfxImageGetRaster(t_image, t_raster));
  EXPECT_EQ(t_raster.format, kKyGfxRasterFormatPremultiplied);
  KyGfxImageRelease(t_image);

  // Only alphas strictly between 0 and 255 count as partial: one solid and one empty pixel give
  // none.
  std::vector<uint32_t> t_hard = {0xFF112233u, 0x00000000u};
  t_image = Image(t_hard, 2, kKyGfxRasterFormatPremultiplied);
  EXPECT_FALSE(KyGfxImageHasPartialTransparency(t_image));
  KyGfxImageRelease(t_image);
  // The same pixels declared opaque are reported as opaque in spite of the zero one, so the format
  // decides here and not the values.
  t_image = Image(t_hard, 2, kKyGfxRasterFormatOpaque);
  EXPECT_TRUE(KyGfxImageIsOpaque(t_image));
  KyGfxImageRelease(t_image);
}

TEST_F(GfxImages, PixelForPixelImagesAreNotFilteredWhateverTheFilter) {
  std::vector<uint32_t> t_source(4 * 4);
  // The width is even, so the columns alternate blue and red in every row, and any mixing of
  // neighbours would show as purple.
  for (size_t i = 0; i < t_source.size(); i++) t_source[i] = i % 2 ? 0xFFFF0000u : 0xFF0000FFu;
  KyGfxImage *t_image = Image(t_source, 4, kKyGfxRasterFormatPremultiplied);
  KyGfxContext *t_context = make(10, 10);
  // The target has the image's own size of 4 by 4 and x = 2.4 rounds to 2, so no resampling is
  // left for the high filter to do.
  KyGfxContextDrawImage(t_context, t_image, {2.4f, 3, 4, 4}, kKyGfxFilterHigh);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  // Rounded onto whole pixels: a sharp copy at (2, 3).
  EXPECT_EQ(at(2, 3), 0xFF0000FFu);
  EXPECT_EQ(at(3, 3), 0xFFFF0000u);
  // This is source pixel (3, 3), index 15, which is odd and so red. Column 6 is the first one past
  // the copy.
  EXPECT_EQ(at(5, 6), 0xFFFF0000u);
  EXPECT_EQ(at(6, 3), 0u);
  KyGfxImageRelease(t_image);
}

TEST_F(GfxImages, ScaledImagesAreFilteredAndOpacityGivesTheirStrength) {
  std::vector<uint32_t> t_source = {0xFF000000u, 0xFFFFFFFFu};
  KyGfxImage *t_image = Image(t_source, 2, kKyGfxRasterFormatPremultiplied);
  KyGfxContext *t_context = make(20, 2);
  KyGfxContextDrawImage(t_context, t_image, {0, 0, 20, 2}, kKyGfxFilterMedium);
  // Stretched tenfold, the source pixels have their centres at x = 5 and x = 15, so x = 10 lies
  // about midway. The wide range allows for differences between filters.
  uint32_t t_middle = at(10, 0) & 0xFF;
  EXPECT_GT(t_middle, 40u);  // between the two, not a hard step
  EXPECT_LT(t_middle, 215u);
  KyGfxContextRelease(t_context);
  // The pointer is cleared along with the release, so the fixture holds no dangling context when
  // make runs again.
  m_context = nullptr;
  t_context = make(2, 1);
  KyGfxContextSetOpacity(t_context, 0.5f);
  KyGfxContextDrawImage(t_context, t_image, {0, 0, 2, 1}, 0);
  // An opacity of 0.5 comes out as 127 (0x7F), and since pixels are premultiplied, white takes
  // that value in all four channels.
  EXPECT_EQ(at(1, 0), 0x7F7F7F7Fu);
  KyGfxImageRelease(t_image);
}

TEST_F(GfxImages, AlphaImagesMaskTheFillPaint) {
  std::vector<uint8_t> t_mask = {255, 128, 0, 0};
  // Alpha rasters take one byte per pixel, so the stride equals the width of 4.
  KyGfxRaster t_raster = {kKyGfxRasterFormatAlpha, 4, 1, 4, t_mask.data()};
  KyGfxImage *t_image;
  ASSERT_TRUE(KyGfxImageCreateWithRasterCopy(t_raster, t_image));
  EXPECT_TRUE(KyGfxImageHasPartialTransparency(t_image));
  uint32_t t_value;
  ASSERT_TRUE(KyGfxImageGetPixel(t_image, 1, 0, t_value));
  EXPECT_EQ(t_value, 128u);
  KyGfxContext *t_context = make(4, 1);
  KyGfxContextSetFillRGBAColor(t_context, 0, 1, 0, 1);
  KyGfxContextDrawImage(t_context, t_image, {0, 0, 4, 1}, 0);
  EXPECT_EQ(at(0, 0), 0xFF00FF00u);
  // Mask value 128 scales the opaque green fill to 128 in both alpha and green.
  EXPECT_EQ(at(1, 0), 0x80008000u);
  EXPECT_EQ(at(2, 0), 0u);
  KyGfxImageRelease(t_image);
}

TEST_F(GfxImages, PatternsRepeatAndHoldTheirImage) {
  std::vector<uint32_t> t_source = {0xFFFF0000u, 0xFF00FF00u};
  KyGfxImage *t_image = Image(t_source, 2, kKyGfxRasterFormatPremultiplied);
  KyGfxContext *t_context = make(6, 1);
  // Moved right by 1, device pixel x shows source pixel (x - 1) modulo 2: pixel 0 wraps to the
  // green one, and pixels 1 and 5 fall on the red one.
  KyGfxContextSetFillPattern(t_context, t_image, KyGfxAffineTransformMakeTranslation(1, 0), 0);
  KyGfxImageRelease(t_image);  // the pattern keeps it
  fillrect(0, 0, 6, 1);
  EXPECT_EQ(at(0, 0), 0xFF00FF00u);
  EXPECT_EQ(at(1, 0), 0xFFFF0000u);
  EXPECT_EQ(at(5, 0), 0xFFFF0000u);
  // The fill colour's alpha is the pattern's strength.
  KyGfxContextSetFillPattern(t_context, nullptr, KyGfxAffineTransformMakeIdentity(), 0);
  // A null image is accepted as a pattern and doesn't invalidate the context.
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
}

TEST_F(GfxImages, CopyImageSharesTheContextsPixels) {
  KyGfxContext *t_context = make(2, 2);
  KyGfxImage *t_image;
  // The image is taken before the fill, yet the read below finds the fill's opaque black, so later
  // drawing shows through an image obtained earlier.
  ASSERT_TRUE(KyGfxContextCopyImage(t_context, t_image));
  fillrect(0, 0, 1, 1);
  uint32_t t_pixel = 0;
  ASSERT_TRUE(KyGfxImageGetPixel(t_image, 0, 0, t_pixel));
  EXPECT_EQ(t_pixel, 0xFF000000u);
  KyGfxImageRelease(t_image);
}

}  // namespace
