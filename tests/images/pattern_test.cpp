// Fill patterns from images: the size a transformed pattern covers, the
// frame handed out as it is when the pattern only scales, and a rotated
// pattern rendered once for each frame scale it is drawn at and reused.
#include <gtest/gtest.h>

#include "graphics/affine_transform.h"
#include "graphics/gfx_image.h"
#include "images/image_rep_support.h"
#include "images/pattern.h"

namespace {

// Frames of scale 2 when drawn at a density of 1.5 or more, else 1.
class TwoDensityRep : public MadeImageRep {
 public:
  TwoDensityRep() : MadeImageRep(1, 10, 10) {}
  // The base class fills the frame first; only the scale is changed here. The frame therefore has
  // 10 x 10 pixels at either scale, and a scale of 2 halves the area it covers, not its pixel
  // count.
  bool lockframe(uint32_t p_index, float p_density, KyImageFrame &r_frame) override {
    if (!MadeImageRep::lockframe(p_index, p_density, r_frame)) return false;
    const float t_scale = p_density >= 1.5f ? 2.0f : 1.0f;
    r_frame.x_scale = t_scale;
    r_frame.y_scale = t_scale;
    return true;
  }
};

class PatternTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one starts with its own cache
  // object.
  FreshImageCache m_cache;
};

TEST_F(PatternTest, TheSizeIsTheImageThroughTheTransformRoundedUp) {
  MadeImageRep *t_rep = MadeImageRep::make(1, 10, 10);
  struct Case {
    // At 45 degrees the image is 10 * 1.4142 = 14.14 wide and high, which rounds up to 15.
    KyGfxAffineTransform transform;
    uint32_t width, height;
  } const t_cases[] = {
      {KyGfxAffineTransformMakeIdentity(), 10, 10},
      {KyGfxAffineTransformMakeRotation(45.0f), 15, 15},
      {KyGfxAffineTransformMakeScale(2.0f, 0.5f), 20, 5},
  };
  for (const Case &t_case : t_cases) {
    KyPattern *t_pattern = nullptr;
    ASSERT_TRUE(KyPatternCreateWithRep(t_rep, t_case.transform, 0, t_pattern));
    uint32_t t_width = 0, t_height = 0;
    EXPECT_TRUE(KyPatternGetSize(t_pattern, t_width, t_height));
    EXPECT_EQ(t_width, t_case.width);
    EXPECT_EQ(t_height, t_case.height);
    // Each pattern goes before the next is made, while the test keeps the rep until the loop is
    // done.
    KyPatternRelease(t_pattern);
  }
  t_rep->release();
  uint32_t t_width = 0, t_height = 0;
  // A null pattern is answered with false.
  EXPECT_FALSE(KyPatternGetSize(nullptr, t_width, t_height));
}

TEST_F(PatternTest, OnlyARotatedPatternRendersAndOnlyOnceForEachFrameScale) {
  TwoDensityRep *t_rep = new TwoDensityRep();
  KyImageRepCacheAdd(t_rep);
  // The test holds its own reference while it creates the patterns. After the release below, the
  // patterns have to keep the rep usable on their own.
  t_rep->retain();
  KyPattern *t_scaled = nullptr;
  KyPattern *t_rotated = nullptr;
  ASSERT_TRUE(KyPatternCreateWithRep(t_rep, KyGfxAffineTransformMakeScale(2.0f, 2.0f), 0, t_scaled));
  ASSERT_TRUE(KyPatternCreateWithRep(t_rep, KyGfxAffineTransformMakeRotation(45.0f), 0, t_rotated));
  t_rep->release();
  // These are the device transforms: t_once asks for frames of scale 1, t_twice reaches the 1.5
  // limit and gets scale 2.
  const KyGfxAffineTransform t_once = KyGfxAffineTransformMakeIdentity();
  const KyGfxAffineTransform t_twice = KyGfxAffineTransformMakeScale(2.0f, 2.0f);

  // Scaling tiles the decoded frame itself, with its scale undone.
  KyGfxImage *t_image = nullptr;
  KyGfxAffineTransform t_transform{};
  ASSERT_TRUE(KyPatternLockImage(t_scaled, t_twice, t_image, t_transform));
  // The frame's own width, not the 20 that the pattern's transform would make of it: the scaling
  // stays in t_transform.
  EXPECT_EQ(KyGfxImageGetWidth(t_image), 10u);
  EXPECT_FLOAT_EQ(t_transform.a, 1.0f) << "scale 2 of a frame of scale 2";
  KyPatternUnlockImage(t_scaled, t_image);
  EXPECT_EQ(KyPatternGetRenderCount(t_scaled), 0u);

  // Rotated: rendered at the first lock, the same image at the next.
  KyGfxImage *t_first = nullptr;
  ASSERT_TRUE(KyPatternLockImage(t_rotated, t_once, t_first, t_transform));
  // The 10 x 10 frame turned by 45 degrees covers parts of 16 pixels.
  EXPECT_EQ(KyGfxImageGetWidth(t_first), 16u);
  uint32_t t_pixel = 0;
  ASSERT_TRUE(KyGfxImageGetPixel(t_first, 7, 7, t_pixel));
  EXPECT_EQ(t_pixel >> 24, 0xFFu) << "the middle is the frame's";
  ASSERT_TRUE(KyGfxImageGetPixel(t_first, 0, 0, t_pixel));
  EXPECT_EQ(t_pixel >> 24, 0u) << "a corner outside the turned frame is clear";
  KyGfxImage *t_again = nullptr;
  // Locked again while the first lock is still held; the two locks are then matched by two
  // unlocks.
  ASSERT_TRUE(KyPatternLockImage(t_rotated, t_once, t_again, t_transform));
  EXPECT_EQ(t_again, t_first);
  KyPatternUnlockImage(t_rotated, t_again);
  KyPatternUnlockImage(t_rotated, t_first);
  EXPECT_EQ(KyPatternGetRenderCount(t_rotated), 1u);
  // A device scale that picks frames of another scale renders again.
  ASSERT_TRUE(KyPatternLockImage(t_rotated, t_twice, t_image, t_transform));
  // Still 16, because the frame of scale 2 also has 10 x 10 pixels.
  EXPECT_EQ(KyGfxImageGetWidth(t_image), 16u);
  EXPECT_FLOAT_EQ(t_transform.a, 0.5f) << "the frame's scale is undone";
  KyPatternUnlockImage(t_rotated, t_image);
  // The second lock at this scale finds the image rendered by the first, so the total is 2: one
  // for each frame scale.
  ASSERT_TRUE(KyPatternLockImage(t_rotated, t_twice, t_image, t_transform));
  KyPatternUnlockImage(t_rotated, t_image);
  EXPECT_EQ(KyPatternGetRenderCount(t_rotated), 2u);

  KyPatternRelease(t_scaled);
  KyPatternRelease(t_rotated);
  EXPECT_FALSE(KyPatternLockImage(nullptr, t_once, t_image, t_transform));
}

TEST_F(PatternTest, ARasterPatternKeepsItsOwnCopyAndKnowsWhetherItIsOpaque) {
  uint32_t t_pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  KyPattern *t_opaque = nullptr;
  // Two pixels of four bytes make the stride of 8. The 3.0 is the pattern's scale and the 2 its
  // filter.
  ASSERT_TRUE(KyPatternCreateWithRaster({kKyGfxRasterFormatOpaque, 2, 2, 8, t_pixels}, 3.0f, 2, t_opaque));
  // Changed after the pattern was made, to show further down that the pattern does not read the
  // caller's array.
  t_pixels[0] = 0;
  uint32_t t_width = 0, t_height = 0, t_filter = 0;
  EXPECT_TRUE(KyPatternIsOpaque(t_opaque));
  EXPECT_TRUE(KyPatternGetSize(t_opaque, t_width, t_height));
  // Two pixels at scale 3.
  EXPECT_EQ(t_width, 6u);
  EXPECT_TRUE(KyPatternGetScale(t_opaque, t_filter));
  EXPECT_EQ(t_filter, 2u);
  KyPattern *t_clear = nullptr;
  // This one differs in its format and also has a clear first pixel by now.
  ASSERT_TRUE(KyPatternCreateWithRaster({kKyGfxRasterFormatPremultiplied, 2, 2, 8, t_pixels}, 1.0f, 0, t_clear));
  EXPECT_FALSE(KyPatternIsOpaque(t_clear));
  KyGfxImage *t_image = nullptr;
  KyGfxAffineTransform t_transform{};
  ASSERT_TRUE(KyPatternLockImage(t_opaque, KyGfxAffineTransformMakeIdentity(), t_image, t_transform));
  uint32_t t_pixel = 0;
  ASSERT_TRUE(KyGfxImageGetPixel(t_image, 0, 0, t_pixel));
  EXPECT_EQ(t_pixel & 0xFFFFFF, 0xFF0000u) << "the pattern's own copy of the pixels";
  // The raster is handed out at its own size, so the whole scale of 3 remains in the transform.
  EXPECT_FLOAT_EQ(t_transform.a, 3.0f);
  KyPatternUnlockImage(t_opaque, t_image);
  KyPatternRelease(t_opaque);
  KyPatternRelease(t_clear);
}

}  // namespace
