// The pixel services of stack windows without a display: window shapes
// from images, clearing and masking rasters, regions as X rectangle lists,
// and the layered surface's masking of what it touched.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/gfx_context.h"
#include "graphics/gfx_region.h"
#include "platform/windows/raster_mask.h"
#include "platform/windows/window_compositor.h"
#include "platform/windows/window_shape.h"
#include "platform/windows/window_surface.h"
#include "platform/windows/x11_regions.h"
#include "support/allocation_failures.h"

namespace {

struct Image {
  uint32_t width;
  uint32_t height;
  std::vector<uint32_t> pixels;

  // The cast widens the product before multiplying, so a large image can't overflow 32 bits.
  Image(uint32_t p_width, uint32_t p_height, uint32_t p_fill)
      : width(p_width), height(p_height), pixels(size_t(p_width) * p_height, p_fill) {}
  uint32_t &at(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
  // The raster borrows the vector's memory: the image must outlive it, and writes through the
  // raster show up in at(). Rows are packed, width * 4 bytes apart.
  KyGfxRaster raster() {
    return KyGfxRaster{kKyGfxRasterFormatPremultiplied, width, height, width * 4, pixels.data()};
  }
};

// The shape of the image's pixels, seen as a bitmap.
std::unique_ptr<KyWindowShape> ShapeOf(Image &p_image) {
  // Null comes back both when the bitmap can't be made and when the image needs no shape. The
  // bitmap is destroyed before the return, so callers read the shape after its source is gone.
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapFromRaster(p_image.raster(), t_bitmap)) return nullptr;
  std::unique_ptr<KyWindowShape> t_shape = KyWindowsWindowShapeFromImage(t_bitmap);
  KyBitmapDestroy(t_bitmap);
  return t_shape;
}

std::vector<KyGfxIntegerRectangle> RectsOf(const KyGfxRegion *p_region) {
  std::vector<KyGfxIntegerRectangle> t_rects;
  // The lambda captures nothing, so the vector reaches it through the user pointer. The rectangles
  // keep the order in which the region hands them out.
  KyGfxRegionIterate(
      p_region,
      [](void *p_user, const KyGfxIntegerRectangle &p_rect) {
        static_cast<std::vector<KyGfxIntegerRectangle> *>(p_user)->push_back(p_rect);
        return true;
      },
      &t_rects);
  return t_rects;
}

TEST(WindowShape, KindFollowsTheImagesAlpha) {
  Image t_opaque(8, 4, 0xFF102030);
  // A fully opaque image gives no shape at all, rather than a region of one rectangle.
  EXPECT_EQ(ShapeOf(t_opaque), nullptr);

  // Only opaque and clear pixels: a region, one rectangle a run.
  Image t_cut(10, 4, 0xFF102030);
  for (uint32_t x = 0; x < 10; x++) t_cut.at(x, 1) = 0;  // a clear row gives no rectangle
  // Clearing x = 3 splits row 2 into a run of 3 from x = 0 and a run of 6 from x = 4. With one run
  // each for rows 0 and 3 and none for row 1, that makes 4 rectangles.
  t_cut.at(3, 2) = 0;
  std::unique_ptr<KyWindowShape> t_region = ShapeOf(t_cut);
  ASSERT_NE(t_region, nullptr);
  EXPECT_TRUE(t_region->isregion());
  EXPECT_EQ(t_region->alpha, nullptr);
  std::vector<KyGfxIntegerRectangle> t_rects = RectsOf(t_region->region.get());
  ASSERT_EQ(t_rects.size(), 4u);
  EXPECT_EQ(t_rects[0].y, 0);
  EXPECT_EQ(t_rects[0].width, 10);
  EXPECT_EQ(t_rects[1].y, 2);
  EXPECT_EQ(t_rects[1].width, 3);
  EXPECT_EQ(t_rects[2].x, 4);
  EXPECT_EQ(t_rects[2].width, 6);
  EXPECT_EQ(t_rects[3].y, 3);

  // One half-transparent pixel: the alpha is kept as a mask, rows padded.
  Image t_soft(5, 2, 0xFF000000);
  t_soft.at(1, 1) = 0x80404040;
  t_soft.at(4, 0) = 0;
  std::unique_ptr<KyWindowShape> t_mask = ShapeOf(t_soft);
  ASSERT_NE(t_mask, nullptr);
  EXPECT_FALSE(t_mask->isregion());
  EXPECT_EQ(t_mask->region, nullptr);
  // Five alpha bytes are padded to 8, so pixel (1, 1) is found at byte 8 + 1.
  EXPECT_EQ(t_mask->stride, 8u);
  const uint8_t *t_alpha = t_mask->alpha.get();
  EXPECT_EQ(t_alpha[0], 0xFF);
  EXPECT_EQ(t_alpha[4], 0);
  EXPECT_EQ(t_alpha[8 + 1], 0x80);
}

TEST(WindowShape, ManyRunsStillGiveOneRegion) {
  // Alternating pixels: 2001 runs in even rows, 2000 in odd ones, well past
  // one batch of 2000; the last row is clear.
  Image t_comb(4001, 4, 0);
  for (uint32_t y = 0; y < 3; y++)
    for (uint32_t x = y % 2; x < 4001; x += 2) t_comb.at(x, y) = 0xFFFFFFFF;
  // This calls the region builder directly on a raster, without the bitmap and the opaque or soft
  // choice that ShapeOf goes through.
  KyOwnedGfxRegion t_owned_region = KyWindowsCreateWindowShape(t_comb.raster());
  KyGfxRegion *t_region = t_owned_region.get();
  ASSERT_NE(t_region, nullptr);
  std::vector<KyGfxIntegerRectangle> t_rects = RectsOf(t_region);
  EXPECT_EQ(t_rects.size(), 2001u + 2000u + 2001u);
  KyGfxIntegerRectangle t_bounds = KyGfxRegionGetBounds(t_region);
  EXPECT_EQ(t_bounds.x, 0);
  EXPECT_EQ(t_bounds.y, 0);
  EXPECT_EQ(t_bounds.width, 4001);
  // The clear last row adds nothing to the bounds, so the height is 3, not 4.
  EXPECT_EQ(t_bounds.height, 3);
  for (const KyGfxIntegerRectangle &t_rect : t_rects) {
    EXPECT_EQ(t_rect.width, 1);
    EXPECT_EQ(t_rect.height, 1);
    // Row y starts at x = y % 2 and steps by 2, so x + y is even for each pixel that was set.
    EXPECT_EQ((t_rect.x + t_rect.y) % 2, 0);
  }

  KyX11Rectangles t_list;
  // The region goes to a list of X rectangles and back, and no run may be lost or merged on either
  // trip. The region made on the way back belongs to the test, which destroys it.
  ASSERT_TRUE(KyWindowsRegionFromGfxRegion(t_region, t_list));
  EXPECT_EQ(t_list.count(), t_rects.size());
  KyGfxRegion *t_back = nullptr;
  ASSERT_TRUE(KyWindowsRegionToGfxRegion(t_list.data(), t_list.count(), t_back));
  EXPECT_EQ(RectsOf(t_back).size(), t_rects.size());
  KyGfxRegionDestroy(t_back);

  // An empty raster with no pixels gives null, not an empty region.
  EXPECT_EQ(KyWindowsCreateWindowShape(KyGfxRaster{kKyGfxRasterFormatPremultiplied, 0, 0, 0, nullptr}), nullptr);
}

TEST(WindowShape, OutOfMemoryGivesNoShapeAndLeaksNothing) {
  // 250 runs: the batch grows three times.
  Image t_comb(500, 2, 0);
  for (uint32_t x = 0; x < 500; x += 2) t_comb.at(x, 0) = 0xFF000000;
  Image t_soft(3, 3, 0x40000000);
  KyBitmap *t_comb_bitmap = nullptr, *t_soft_bitmap = nullptr;
  // Both bitmaps are made before the failure steps start, so only the making of the shapes runs
  // inside them.
  ASSERT_TRUE(KyBitmapFromRaster(t_comb.raster(), t_comb_bitmap));
  ASSERT_TRUE(KyBitmapFromRaster(t_soft.raster(), t_soft_bitmap));
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    // The shapes live inside the step, so they are freed when it ends, whether it succeeded or
    // failed.
    std::unique_ptr<KyWindowShape> t_region, t_mask;
    bool t_ok = x_step.run([&] {
      t_region = KyWindowsWindowShapeFromImage(t_comb_bitmap);
      // Null can only mean failure here, since both images have pixels that aren't opaque. The
      // region is read only after a step in which both shapes were made.
      if (t_region == nullptr) return false;
      t_mask = KyWindowsWindowShapeFromImage(t_soft_bitmap);
      return t_mask != nullptr;
    });
    if (t_ok) {
      EXPECT_EQ(RectsOf(t_region->region.get()).size(), 250u);
    }
    return t_ok;
  });
  KyBitmapDestroy(t_comb_bitmap);
  KyBitmapDestroy(t_soft_bitmap);
}

TEST(WindowRegions, XRectanglesStayWithinSixteenBits) {
  KyX11Rectangles t_list;
  // The left edge is pulled in from -40000 to -32768 and the width of 100 is kept. On the right it
  // is the width that gives way: 32000 + 2000 would pass 32767, so 767 is left.
  ASSERT_TRUE(t_list.add(-40000, 10, 100, 5));
  ASSERT_TRUE(t_list.add(32000, 0, 2000, 1));
  EXPECT_EQ(t_list.data()[0].x, -32768);
  EXPECT_EQ(t_list.data()[0].width, 100);
  EXPECT_EQ(t_list.data()[1].x, 32000);
  EXPECT_EQ(t_list.data()[1].width, 767);
  KyX11Rectangles t_none;
  // A null region counts as an empty one: the call succeeds and the list stays empty.
  EXPECT_TRUE(KyWindowsRegionFromGfxRegion(nullptr, t_none));
  EXPECT_EQ(t_none.count(), 0u);
}

TEST(RasterMask, ClearRectIsClipped) {
  Image t_image(4, 3, 0xFF112233);
  KyGfxRaster t_raster = t_image.raster();
  // The rectangle spans x 2 to 12 and y -5 to 2. Clipped to the 4 by 3 image, that leaves columns
  // 2 and 3 of rows 0 and 1, so row 2 keeps its colour.
  KyWindowsRasterClearRect(t_raster, {2, -5, 10, 7});
  EXPECT_EQ(t_image.at(1, 0), 0xFF112233u);
  EXPECT_EQ(t_image.at(2, 0), 0u);
  EXPECT_EQ(t_image.at(3, 1), 0u);
  EXPECT_EQ(t_image.at(3, 2), 0xFF112233u);
}

TEST(RasterMask, MaskScalesInsideAndClearsOutside) {
  Image t_image(4, 3, 0x00804020);
  std::vector<uint8_t> t_bytes = {255, 128, 0, 0,  // one row of the mask, padded to 4
                                  64,  255, 9, 0};
  KyGfxRaster t_mask = {kKyGfxRasterFormatAlpha, 3, 2, 4, t_bytes.data()};
  KyGfxRaster t_raster = t_image.raster();
  // Marked opaque, the pixels count as alpha 0xFF although their top byte is 0. That is why a mask
  // byte of 255 gives 0xFF804020, and why the format must change to premultiplied once alpha is
  // stored.
  t_raster.format = kKyGfxRasterFormatOpaque;
  // The mask's origin at (1, 1) of the raster.
  KyWindowsRasterApplyMask(t_raster, t_mask, 1, 1);
  EXPECT_EQ(t_raster.format, kKyGfxRasterFormatPremultiplied);
  EXPECT_EQ(t_image.at(0, 0), 0u);
  EXPECT_EQ(t_image.at(0, 1), 0u);
  EXPECT_EQ(t_image.at(1, 1), 0xFF804020u);
  EXPECT_EQ(t_image.at(2, 1), 0x80402010u);  // 0x80 x 128 / 255 rounds to 0x40
  EXPECT_EQ(t_image.at(3, 1), 0u);
  // Mask byte 64 scales every channel by 64 / 255: 0xFF becomes 0x40, 0x80 becomes 0x20, 0x40
  // becomes 0x10 and 0x20 becomes 0x08.
  EXPECT_EQ(t_image.at(1, 2), 0x40201008u);
  EXPECT_EQ(t_image.at(2, 2), 0xFF804020u);
  // A mask that misses the raster clears all of it.
  Image t_other(2, 2, 0xFFFFFFFF);
  KyGfxRaster t_other_raster = t_other.raster();
  KyWindowsRasterApplyMask(t_other_raster, t_mask, 5, 0);
  EXPECT_EQ(t_other.at(0, 0), 0u);
  EXPECT_EQ(t_other.at(1, 1), 0u);
}

TEST(LayeredSurface, MasksTouchedPixelsOnceAndOnlyThose) {
  Image t_pixels(6, 4, 0xFF0000FF);
  std::vector<uint8_t> t_bytes(8 * 4, 128);
  KyGfxRaster t_mask = {kKyGfxRasterFormatAlpha, 6, 4, 8, t_bytes.data()};
  // The surface covers {2, 1, 4, 3} of a 6 by 4 window.
  KyStackLayeredSurface t_surface(2, 1, 4, 3, 6 * 4, reinterpret_cast<uint8_t *>(&t_pixels.at(2, 1)), &t_mask);
  ASSERT_TRUE(t_surface.begin());
  // A surface that has already begun refuses a second begin.
  EXPECT_FALSE(t_surface.begin());
  KyGfxRaster t_raster;
  KyGfxIntegerRectangle t_part;
  EXPECT_FALSE(t_surface.lockpixels(0, 0, 2, 1, t_raster, t_part));  // wholly outside
  // The area asked for is cut to the surface: columns 0 to 2 and rows 0 to 2 meet it only in
  // column 2, rows 1 and 2.
  ASSERT_TRUE(t_surface.lockpixels(0, 0, 3, 3, t_raster, t_part));
  EXPECT_EQ(t_part.x, 2);
  EXPECT_EQ(t_part.y, 1);
  EXPECT_EQ(t_part.width, 1);
  EXPECT_EQ(t_part.height, 2);
  // The locked raster starts at the returned part's corner, so its first pixel is (2, 1) of the
  // window.
  static_cast<uint32_t *>(t_raster.pixels)[0] = 0xFFFFFFFF;
  t_surface.unlockpixels(t_part, t_raster);
  t_surface.finish();
  EXPECT_EQ(t_pixels.at(2, 1), 0x80808080u);
  // This pixel was locked but never written, and it is masked all the same: touched means inside a
  // locked part. 0xFF x 128 / 255 gives 0x80.
  EXPECT_EQ(t_pixels.at(2, 2), 0x80000080u);
  EXPECT_EQ(t_pixels.at(3, 1), 0xFF0000FFu);  // not touched: not masked again
  EXPECT_EQ(t_pixels.at(0, 0), 0xFF0000FFu);
}

TEST(WindowCompositor, TilesAndCellsLandInsideTheFrameAndTheLayer) {
  Image t_window(16, 16, 0xFF000000);
  // With no mask, the colours checked below are just what the compositor wrote.
  KyStackLayeredSurface t_surface(0, 0, 16, 16, 16 * 4, reinterpret_cast<uint8_t *>(t_window.pixels.data()), nullptr);
  ASSERT_TRUE(t_surface.begin());
  KySurfaceCompositorTable t_table;
  ASSERT_TRUE(KySurfaceCallbacksInit(4, t_table));
  // Each source pixel holds its own place, y in green and x in blue, so a copy that is shifted or
  // uses the wrong row length shows up as a wrong colour.
  std::vector<uint32_t> t_source(6 * 4, 0);  // a 4 by 4 tile in rows of 6
  for (uint32_t y = 0; y < 4; y++)
    for (uint32_t x = 0; x < 4; x++) t_source[y * 6 + x] = 0xFF000000 | (y << 8) | x;
  void *t_tile = nullptr;
  ASSERT_TRUE(t_table.allocatetile(t_table.user, 4, t_source.data(), 6 * 4, t_tile));

  KyGfxRegion *t_dirty = nullptr;
  ASSERT_TRUE(KyGfxRegionCreate(t_dirty));
  KyGfxRegionSetRect(t_dirty, {2, 2, 10, 10});
  ASSERT_TRUE(t_table.beginframe(t_table.user, t_surface, t_dirty));
  // The tile at the origin: only its part inside the frame is copied.
  t_table.compositetile(t_table.user, 0, 0, t_tile);
  // The frame covers 2 to 11 both ways, so this pixel of the tile is left out. Had it been copied
  // it would read 0xFF000101.
  EXPECT_EQ(t_window.at(1, 1), 0xFF000000u);
  EXPECT_EQ(t_window.at(2, 2), 0xFF000202u);
  EXPECT_EQ(t_window.at(3, 2), 0xFF000203u);
  // A half-opaque layer clipped to the corner of the frame.
  ASSERT_TRUE(t_table.beginlayer(t_table.user, {8, 8, 20, 20}, 128, 3));
  EXPECT_TRUE(t_table.fillcell(t_table.user, 8, 8, 0xFF0000FF));
  // Blue at opacity 128 over opaque black gives 0x80 in blue, and the alpha stays 0xFF.
  EXPECT_EQ(t_window.at(11, 11), 0xFF000080u);
  EXPECT_EQ(t_window.at(7, 8), 0xFF000000u);
  EXPECT_EQ(t_window.at(12, 12), 0xFF000000u);  // outside the frame
  EXPECT_TRUE(t_table.fillcell(t_table.user, 20, 20, 0xFFFFFFFF));  // outside the clip: nothing
  // The refused layer leaves nothing to end, so the single endlayer below closes the first one.
  EXPECT_FALSE(t_table.beginlayer(t_table.user, {0, 0, 16, 16}, 255, 50));
  t_table.endlayer(t_table.user);
  // This cell lies outside the ended layer's clip and comes out at full strength, so both the clip
  // and the opacity are gone.
  EXPECT_TRUE(t_table.fillcell(t_table.user, 4, 4, 0xFF00FF00));
  EXPECT_EQ(t_window.at(4, 4), 0xFF00FF00u);
  // The frame ends before its region is destroyed, and the tile is given back through the table
  // before destroy takes away the table's user data.
  t_table.endframe(t_table.user, t_surface);
  t_table.deallocatetile(t_table.user, t_tile);
  t_table.destroy(t_table.user);
  KyGfxRegionDestroy(t_dirty);
  t_surface.finish();
}

}  // namespace
