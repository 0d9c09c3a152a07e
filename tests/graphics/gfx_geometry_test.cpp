// Value records and their arithmetic, pixel packing and premultiplying.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/affine_transform.h"
#include "graphics/gfx_pixels.h"
#include "graphics/gfx_rectangle.h"

namespace {

// Checks the plain value arithmetic of rectangles, affine transforms and 32-bit pixels against
// results worked out by hand. Each test calls a function on literal values and holds no state, so
// the order of the tests doesn't matter. Results that floats represent exactly are compared for
// equality, while those that pass through a rotation or an inverse get a small tolerance.
void ExpectRect(const KyGfxIntegerRectangle &p_rect, int32_t x, int32_t y, int32_t w, int32_t h) {
  EXPECT_EQ(p_rect.x, x);
  EXPECT_EQ(p_rect.y, y);
  EXPECT_EQ(p_rect.width, w);
  EXPECT_EQ(p_rect.height, h);
}

TEST(GfxGeometry, IntegerBoundsRoundOutwardAndAZeroSideIsEmpty) {
  // The near edges go down and the far edges go up: 0.5 to 1.5 becomes 0 to 2, hence a width of 2
  // from a width of 1.
  ExpectRect(KyGfxRectangleGetIntegerBounds({0.5f, 0.5f, 1, 1}), 0, 0, 2, 2);
  // One zero side empties the whole result, origin included, although the height is 3.
  ExpectRect(KyGfxRectangleGetIntegerBounds({0.5f, 0.5f, 0, 3}), 0, 0, 0, 0);
  ExpectRect(KyGfxRectangleGetIntegerBounds({-1.5f, 2.25f, 3, 0.5f}), -2, 2, 4, 1);
}

TEST(GfxGeometry, TransformedRectangles) {
  KyGfxRectangle t_flipped = KyGfxRectangleApplyAffineTransform({0, 0, 10, 10}, KyGfxAffineTransformMakeScale(-1, 1));
  // A flip keeps its sign: the width becomes -10 with x still 0, so the rectangle isn't normalised
  // to start at -10.
  EXPECT_EQ(t_flipped.x, 0);
  EXPECT_EQ(t_flipped.width, -10);
  EXPECT_EQ(t_flipped.height, 10);
  KyGfxRectangle t_turned =
      KyGfxRectangleApplyAffineTransform({0, 0, 10, 20}, KyGfxAffineTransformMakeRotation(90));
  // A quarter turn sends (x, y) to (-y, x), so the height of 20 becomes the span from -20 to 0 in
  // x.
  EXPECT_NEAR(t_turned.x, -20, 1e-4);
  EXPECT_NEAR(t_turned.y, 0, 1e-4);
  EXPECT_NEAR(t_turned.width, 20, 1e-4);
  EXPECT_NEAR(t_turned.height, 10, 1e-4);
}

TEST(GfxGeometry, ConcatAppliesTheSecondFirst) {
  KyGfxAffineTransform t_scale = KyGfxAffineTransformMakeScale(2, 3);
  KyGfxAffineTransform t_moved = KyGfxAffineTransformTranslate(t_scale, 5, 0);
  EXPECT_EQ(t_moved.a, 2);
  EXPECT_EQ(t_moved.d, 3);
  EXPECT_EQ(t_moved.tx, 5);
  EXPECT_EQ(t_moved.ty, 0);
  // Scale first, then the translation: (1, 1) -> (2, 3) -> (7, 3).
  KyGfxPoint t_point = KyGfxPointApplyAffineTransform({1, 1}, t_moved);
  EXPECT_EQ(t_point.x, 7);
  EXPECT_EQ(t_point.y, 3);
  KyGfxAffineTransform t_back = KyGfxAffineTransformConcat(KyGfxAffineTransformInvert(t_moved), t_moved);
  EXPECT_NEAR(t_back.a, 1, 1e-6);
  EXPECT_NEAR(t_back.tx, 0, 1e-6);
  KyGfxSize t_size = KyGfxSizeApplyAffineTransform({1, 1}, t_moved);
  EXPECT_EQ(t_size.width, 2);  // no translation
}

TEST(GfxGeometry, IntersectionsRaiseNegativeSizesToZero) {
  KyGfxRectangle t_apart = KyGfxRectangleIntersection({0, 0, 5, 5}, {10, 10, 5, 5});
  EXPECT_EQ(t_apart.width, 0);
  EXPECT_EQ(t_apart.height, 0);
  ExpectRect(KyGfxIntegerRectangleIntersection({0, 0, 10, 10}, {5, -5, 10, 10}), 5, 0, 5, 5);
}

TEST(GfxPixels, PremultiplyRoundsToNearest) {
  // Alpha 128 scales 255 to 128 (0x80) and 128 to 64.25, which rounds to 64 (0x40).
  EXPECT_EQ(KyGfxPremultiplyPixel(0x80FF8000u), 0x80804000u);
  EXPECT_EQ(KyGfxPremultiplyPixel(0xFF123456u), 0xFF123456u);
  EXPECT_EQ(KyGfxPremultiplyPixel(0x00FFFFFFu), 0x00000000u);
  // Every channel value against the exact rounded quotient.
  for (uint32_t a = 0; a < 256; a += 5)
    for (uint32_t c = 0; c < 256; c++) {
      // c * a / 255 never lands on an exact half, because 255 is odd, so how lround treats halves
      // can't affect the expected value.
      uint32_t t_expected = static_cast<uint32_t>(std::lround(c * a / 255.0));
      ASSERT_EQ(KyGfxPremultiplyPixel((a << 24) | c) & 0xFF, t_expected) << a << " " << c;
    }
}

TEST(GfxPixels, ColoursPackTruncatedAndClamped) {
  // Channels truncate: 0.5 * 255 = 127.5 packs as 0x7F, and 0.999 gives 254, not 255. Out-of-range
  // values clamp, and NaN packs as 0.
  EXPECT_EQ(KyGfxPackColor(1, 0.5f, 0, 1), 0xFFFF7F00u);
  EXPECT_EQ(KyGfxPackColor(2, -1, NAN, 0.999f), 0xFEFF0000u);
}

}  // namespace
