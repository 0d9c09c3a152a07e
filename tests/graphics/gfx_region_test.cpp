// Regions: rectangles, bounds, the banded walk and transforms.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/gfx_region.h"

namespace {

// Ties one region to a scope, so a test that returns early from an ASSERT still destroys it. The
// implicit copy would share the pointer and destroy it twice, so keep this a local and don't pass
// it by value.
struct Owned {
  KyGfxRegion *region = nullptr;
  Owned() { EXPECT_TRUE(KyGfxRegionCreate(region)); }
  ~Owned() { KyGfxRegionDestroy(region); }
};

// Collects the walk into a vector. The callback has no captures, so the vector travels through the
// user pointer, and returning true after each rectangle keeps the walk going. An empty region must
// also answer true here.
std::vector<KyGfxIntegerRectangle> Rects(const KyGfxRegion *p_region) {
  std::vector<KyGfxIntegerRectangle> t_rects;
  EXPECT_TRUE(KyGfxRegionIterate(
      p_region,
      [](void *p_user, const KyGfxIntegerRectangle &p_rect) {
        static_cast<std::vector<KyGfxIntegerRectangle> *>(p_user)->push_back(p_rect);
        return true;
      },
      &t_rects));
  return t_rects;
}

void ExpectBounds(const KyGfxRegion *p_region, int32_t x, int32_t y, int32_t w, int32_t h) {
  KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(p_region);
  EXPECT_EQ(t_bounds.x, x);
  EXPECT_EQ(t_bounds.y, y);
  EXPECT_EQ(t_bounds.width, w);
  EXPECT_EQ(t_bounds.height, h);
}

TEST(GfxRegion, EmptyRegionsAndTheWalk) {
  Owned t_empty;
  ExpectBounds(t_empty.region, 0, 0, 0, 0);
  EXPECT_TRUE(Rects(t_empty.region).empty());
  EXPECT_FALSE(KyGfxRegionIterate(nullptr, nullptr, nullptr));
  EXPECT_FALSE(KyGfxRegionAddRect(nullptr, {0, 0, 1, 1}));
  ExpectBounds(nullptr, 0, 0, 0, 0);

  Owned t_two;
  KyGfxRegionAddRect(t_two.region, {10, 10, 5, 5});
  KyGfxRegionAddRect(t_two.region, {0, 0, 5, 5});
  std::vector<KyGfxIntegerRectangle> t_rects = Rects(t_two.region);
  ASSERT_EQ(t_rects.size(), 2u);
  EXPECT_EQ(t_rects[0].y, 0);  // bands from the top
  // The offset moves the region in place: bounds of 0,0 to 15,15 become 1,2 with the size still 15
  // x 15.
  KyGfxRegionOffset(t_two.region, 1, 2);
  ExpectBounds(t_two.region, 1, 2, 15, 15);
  // A callback that stops the walk makes it answer false.
  EXPECT_FALSE(KyGfxRegionIterate(
      t_two.region, [](void *, const KyGfxIntegerRectangle &) { return false; }, nullptr));
  KyGfxRegionSetRect(t_two.region, {3, 3, 1, 1});
  EXPECT_EQ(Rects(t_two.region).size(), 1u);
}

TEST(GfxRegion, ScalesRoundOutward) {
  Owned t_square;
  KyGfxRegionSetRect(t_square.region, {0, 0, 10, 10});
  // 10 x 1.5 is exactly 15, while 10 x 1.05 = 10.5 must grow to 11 so that no covered part is
  // lost.
  for (auto [t_scale, t_size] : {std::pair{1.5f, 15}, std::pair{1.05f, 11}}) {
    // The transform hands back a separate region through this pointer, which the test has to
    // destroy itself.
    KyGfxRegion *t_mapped;
    ASSERT_TRUE(KyGfxRegionTransform(t_square.region, KyGfxAffineTransformMakeScale(t_scale, t_scale), t_mapped));
    ExpectBounds(t_mapped, 0, 0, t_size, t_size);
    KyGfxRegionDestroy(t_mapped);
  }
  Owned t_touching;
  KyGfxRegionAddRect(t_touching.region, {0, 0, 5, 10});
  KyGfxRegionAddRect(t_touching.region, {5, 0, 5, 4});
  KyGfxRegion *t_mapped;
  ASSERT_TRUE(KyGfxRegionTransform(t_touching.region, KyGfxAffineTransformMakeScale(2, 2), t_mapped));
  ExpectBounds(t_mapped, 0, 0, 20, 20);
  KyGfxRegionDestroy(t_mapped);
}

TEST(GfxRegion, ARotationGivesTheTurnedShapeNotItsBox) {
  Owned t_square;
  KyGfxRegionSetRect(t_square.region, {-10, -10, 20, 20});
  KyGfxRegion *t_diamond;
  ASSERT_TRUE(KyGfxRegionTransform(t_square.region, KyGfxAffineTransformMakeRotation(45), t_diamond));
  KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(t_diamond);
  // The diagonal of a 20 x 20 square is 20 x 1.414 = 28.3, and rounding may add a pixel.
  EXPECT_NEAR(t_bounds.width, 29, 1);
  // The corners of the box are outside the diamond; its middle is in.
  int64_t t_area = 0;
  bool t_corner = false;
  for (const KyGfxIntegerRectangle &t_rect : Rects(t_diamond)) {
    t_area += int64_t{t_rect.width} * t_rect.height;
    if (t_rect.x <= t_bounds.x && t_rect.y <= t_bounds.y + 1) t_corner = true;
  }
  // Turning keeps the area at 20 x 20 = 400, whereas a filled bounding box would give about 29 x
  // 29 = 841.
  EXPECT_NEAR(double(t_area), 400, 30);
  EXPECT_FALSE(t_corner);
  KyGfxRegionDestroy(t_diamond);
}

}  // namespace
