// Rotation of bitmaps, the two-channel blend and flattening, on bitmaps
// small enough to work out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/bitmap.h"
#include "images/image_edit.h"
#include "images/image_export.h"
#include "support/allocation_failures.h"

namespace {

// Ties a bitmap's lifetime to a unique_ptr, which hands it to KyBitmapDestroy instead of delete;
// an empty pointer skips the deleter, so a test that stops early still releases what it holds.
struct BitmapDeleter {
  void operator()(KyBitmap *p_bitmap) const { KyBitmapDestroy(p_bitmap); }
};
using OwnedBitmap = std::unique_ptr<KyBitmap, BitmapDeleter>;

// Pixel (x, y) of the source is 0xFF000000 | (x << 8) | y.
OwnedBitmap MakeLabelled(uint32_t p_width, uint32_t p_height) {
  KyBitmap *t_bitmap = nullptr;
  EXPECT_TRUE(KyBitmapCreate(p_width, p_height, t_bitmap));
  // A label is unique only while y stays below 256, since the row fills the low byte and the
  // column starts at bit 8. Pixel (2, 1) becomes 0xFF000201.
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++) KyBitmapSetPixel(t_bitmap, x, y, 0xFF000000u | (x << 8) | y);
  return OwnedBitmap(t_bitmap);
}

// The caller owns the result. The default background has alpha 0x12, so it can't be mistaken for
// an opaque source pixel when a test looks for one.
OwnedBitmap Rotate(const KyBitmap *p_bitmap, double p_angle, bool p_smooth, uint32_t p_background = 0x12345678) {
  KyBitmap *t_result = nullptr;
  EXPECT_TRUE(KyBitmapRotate(p_bitmap, p_angle, p_smooth, p_background, t_result));
  return OwnedBitmap(t_result);
}

TEST(BitmapRotate, QuarterTurnsMoveEveryPixelExactly) {
  OwnedBitmap t_source = MakeLabelled(3, 2);
  struct Case {
    double angle;
    uint32_t width;
    uint32_t height;
    // The source pixel each destination pixel comes from, row by row.
    std::vector<std::pair<uint32_t, uint32_t>> from;
  };
  // Read each list in destination order: at 90 degrees the 3 x 2 source becomes 2 x 3, and entry 0
  // says that the new top left pixel was the top right one, (2, 0). That fixes the direction as
  // anticlockwise.
  const Case kCases[] = {
      {90, 2, 3, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}},
      {180, 3, 2, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
      {270, 2, 3, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
  };
  for (const Case &t_case : kCases) {
    // Smoothing must make no difference here: a quarter turn maps whole pixels to whole pixels, so
    // a blended value would be an error.
    for (bool t_smooth : {false, true}) {
      OwnedBitmap t_turned = Rotate(t_source.get(), t_case.angle, t_smooth);
      ASSERT_EQ(t_turned->width, t_case.width) << t_case.angle;
      ASSERT_EQ(t_turned->height, t_case.height) << t_case.angle;
      for (uint32_t i = 0; i < t_case.from.size(); i++) {
        const auto t_from = t_case.from[i];
        // Index i runs along the rows of the turned bitmap: with a width of 2, i = 5 is pixel (1,
        // 2).
        EXPECT_EQ(KyBitmapGetPixel(t_turned.get(), i % t_case.width, i / t_case.width),
                  KyBitmapGetPixel(t_source.get(), t_from.first, t_from.second))
            << t_case.angle << " at " << i;
      }
    }
  }
}

TEST(BitmapRotate, FreeRotationFitsTheTurnedBoundsWithBackgroundCorners) {
  KyBitmap *t_raw = nullptr;
  ASSERT_TRUE(KyBitmapCreate(100, 50, t_raw));
  OwnedBitmap t_source(t_raw);
  KyBitmapFill(t_source.get(), 0xFFFF0000);
  for (bool t_smooth : {false, true}) {
    OwnedBitmap t_turned = Rotate(t_source.get(), 30, t_smooth);
    // The bounds are 100 cos 30 + 50 sin 30 = 111.6 by 100 sin 30 + 50 cos 30 = 93.3, both taken
    // up to the next whole pixel.
    ASSERT_EQ(t_turned->width, 112u);
    ASSERT_EQ(t_turned->height, 94u);
    for (auto t_corner : {std::make_pair(0u, 0u), std::make_pair(111u, 0u), std::make_pair(0u, 93u),
                          std::make_pair(111u, 93u)})
      EXPECT_EQ(KyBitmapGetPixel(t_turned.get(), t_corner.first, t_corner.second), 0x12345678u) << t_smooth;
    // The centre lies well inside the source.
    EXPECT_EQ(KyBitmapGetPixel(t_turned.get(), 56, 47), 0xFFFF0000u) << t_smooth;
    // The source was opaque; the flags have to follow from the background, whose alpha is 0x12.
    EXPECT_TRUE(t_turned->has_transparency && t_turned->has_alpha);
  }
}

TEST(BitmapRotate, AnglesBeyondAQuarterTurnFirstAndThenRotateTheRest) {
  OwnedBitmap t_source = MakeLabelled(40, 20);
  // 100 is a quarter turn and then 10 degrees.
  OwnedBitmap t_quarter = Rotate(t_source.get(), 90, false);
  KyBitmap *t_raw = nullptr;
  // The nearest-pixel rotation is called directly for the last 10 degrees, so the comparison shows
  // that 100 degrees takes the same two steps, down to the byte.
  ASSERT_TRUE(KyBitmapRotateNearest(t_quarter.get(), 10, 0x12345678, t_raw));
  OwnedBitmap t_two_steps(t_raw);
  OwnedBitmap t_hundred = Rotate(t_source.get(), 100, false);
  ASSERT_EQ(t_hundred->width, t_two_steps->width);
  ASSERT_EQ(t_hundred->height, t_two_steps->height);
  EXPECT_EQ(memcmp(t_hundred->pixels, t_two_steps->pixels, t_hundred->stride * t_hundred->height), 0);
  // 350 is rotated directly: the size of a 10 degree turn of the unturned.
  OwnedBitmap t_350 = Rotate(t_source.get(), 350, false);
  // Turning by 10 degrees either way gives the same bounding box, so the two sizes must agree.
  OwnedBitmap t_10 = Rotate(t_source.get(), 10, false);
  EXPECT_EQ(t_350->width, t_10->width);
  EXPECT_EQ(t_350->height, t_10->height);
  // A positive angle turns anticlockwise: the right end of the top row
  // rises above its left end.
  uint32_t t_top_right_row = UINT32_MAX, t_top_left_row = UINT32_MAX;
  for (uint32_t y = 0; y < t_10->height; y++)
    for (uint32_t x = 0; x < t_10->width; x++) {
      const uint32_t t_pixel = KyBitmapGetPixel(t_10.get(), x, y);
      // Keeps opaque pixels whose label has row 0, that is, the source's top row. This depends on
      // nearest-pixel rotation, which leaves labels unblended.
      if ((t_pixel >> 24) != 0xFF || (t_pixel & 0xFF) != 0) continue;
      const uint32_t t_column = (t_pixel >> 8) & 0xFF;
      // Rows are scanned downwards, so the first hit is the highest one. Five columns at either
      // end are accepted (35 to 39 and 0 to 4), because a nearest-pixel turn may drop a particular
      // source pixel.
      if (t_column >= 35 && t_top_right_row == UINT32_MAX) t_top_right_row = y;
      if (t_column <= 4 && t_top_left_row == UINT32_MAX) t_top_left_row = y;
    }
  EXPECT_LT(t_top_right_row, t_top_left_row);
}

TEST(BitmapRotate, SmoothRotationBlendsNeighboursAndTheEdgeWithTheBackground) {
  // Left half black, right half white: a small turn leaves greys between.
  KyBitmap *t_raw = nullptr;
  ASSERT_TRUE(KyBitmapCreate(20, 20, t_raw));
  OwnedBitmap t_source(t_raw);
  for (uint32_t y = 0; y < 20; y++)
    for (uint32_t x = 0; x < 20; x++) KyBitmapSetPixel(t_source.get(), x, y, x < 10 ? 0xFF000000 : 0xFFFFFFFF);
  // With a background of 0, blending at the border shows up as partial alpha, apart from the greys
  // inside, which stay opaque.
  OwnedBitmap t_smooth = Rotate(t_source.get(), 5, true, 0);
  OwnedBitmap t_nearest = Rotate(t_source.get(), 5, false, 0);
  bool t_grey = false;
  bool t_edge = false;
  for (uint32_t y = 0; y < t_smooth->height; y++)
    for (uint32_t x = 0; x < t_smooth->width; x++) {
      const uint32_t t_pixel = KyBitmapGetPixel(t_smooth.get(), x, y);
      const uint32_t t_red = (t_pixel >> 16) & 0xFF;
      const uint32_t t_alpha = t_pixel >> 24;
      if (t_alpha == 0xFF && t_red > 20 && t_red < 235) t_grey = true;
      if (t_alpha > 20 && t_alpha < 235) t_edge = true;
      const uint32_t t_plain = KyBitmapGetPixel(t_nearest.get(), x, y);
      // Without smoothing a pixel is either copied or background, so these three values are the
      // complete set.
      EXPECT_TRUE(t_plain == 0 || t_plain == 0xFF000000 || t_plain == 0xFFFFFFFF) << x;
    }
  EXPECT_TRUE(t_grey);
  EXPECT_TRUE(t_edge);
}

TEST(BitmapRotate, FailedAllocationsLeaveNothingBehind) {
  OwnedBitmap t_source = MakeLabelled(9, 5);
  // The angles take different routes: a free rotation, a quarter turn followed by a free one, and
  // an exact half turn.
  for (double t_angle : {30.0, 100.0, 180.0}) {
    KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      KyBitmap *t_result = nullptr;
      const bool t_done = x_step.run([&] { return KyBitmapRotate(t_source.get(), t_angle, true, 0, t_result); });
      if (!t_done) {
        EXPECT_EQ(t_result, nullptr);
      }
      // Reached after failure as well as success, so every round gives back its result before the
      // next allocation is made to fail.
      KyBitmapDestroy(t_result);
      return t_done;
    });
  }
}

TEST(PixelInterpolate, BlendsEachChannelRounded) {
  // The weights add up to 255: a colour channel gives (0 * 128 + 255 * 127) / 255 = 127, or 0x7F,
  // while alpha stays 255.
  EXPECT_EQ(KyPixelInterpolate(0xFF000000, 128, 0xFFFFFFFF, 127), 0xFF7F7F7Fu);
  EXPECT_EQ(KyPixelInterpolate(0x80FF4000, 255, 0x00000000, 0), 0x80FF4000u);
  EXPECT_EQ(KyPixelInterpolate(0xFFFFFFFF, 0, 0x10203040, 255), 0x10203040u);
}

TEST(BitmapFlattenAlpha, PartialAlphaGoesOverBlackAndClearPixelsFollowKeep) {
  for (bool t_keep : {false, true}) {
    KyBitmap *t_raw = nullptr;
    ASSERT_TRUE(KyBitmapCreate(3, 1, t_raw));
    OwnedBitmap t_bitmap(t_raw);
    KyBitmapSetPixel(t_bitmap.get(), 0, 0, 0x80FF0000);
    KyBitmapSetPixel(t_bitmap.get(), 1, 0, 0x00FFFFFF);
    KyBitmapSetPixel(t_bitmap.get(), 2, 0, 0xFF00FF00);
    KyBitmapCheckTransparency(t_bitmap.get());
    KyBitmapFlattenAlpha(t_bitmap.get(), t_keep);
    // Red at alpha 0x80 over black gives 255 * 128 / 255 = 128, now opaque.
    EXPECT_EQ(KyBitmapGetPixel(t_bitmap.get(), 0, 0), 0xFF800000u);
    // A kept clear pixel also loses its hidden white and becomes 0; otherwise it turns into opaque
    // black.
    EXPECT_EQ(KyBitmapGetPixel(t_bitmap.get(), 1, 0), t_keep ? 0u : 0xFF000000u);
    EXPECT_EQ(KyBitmapGetPixel(t_bitmap.get(), 2, 0), 0xFF00FF00u);
    EXPECT_EQ(t_bitmap->has_transparency != 0, t_keep);
    EXPECT_FALSE(t_bitmap->has_alpha);
  }
}

}  // namespace
