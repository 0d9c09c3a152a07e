// Contexts: state defaults and setters, save and restore, transforms,
// clips, paths filled and stroked, by the pixels they leave.
#include <gtest/gtest.h>

#include "graphics/gfx_image.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_region.h"
#include "tests/graphics/gfx_raster_fixture.h"

namespace {

using GfxContext = GfxRasterTest;

TEST_F(GfxContext, NewContextFillsOpaqueBlackWithoutAntialiasing) {
  KyGfxContext *t_context = make(8, 8);
  // The 3 x 3 square lies half a pixel off the grid, yet exactly 9 of the 64 pixels are painted
  // and 55 stay empty, with no blended edge values.
  fillrect(1.5f, 1.5f, 3, 3);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  // Without antialiasing a half-covered pixel is all or nothing.
  EXPECT_EQ(covered(0xFF000000u), 9u);
  EXPECT_EQ(covered(0), 55u);
}

TEST_F(GfxContext, HairlineIsOnePixelWideWhateverTheScale) {
  KyGfxContext *t_context = make(16, 16);
  // No stroke width is set, so the default is being tested. Under the scale the line runs from 0
  // to 16 at y = 2.125 * 4 = 8.5, the middle of row 8. One row of 16 pixels is expected; a width
  // that scaled would cover more.
  KyGfxContextScaleCTM(t_context, 4, 4);
  KyGfxContextAddLine(t_context, 0, 2.125f, 4, 2.125f);
  KyGfxContextStroke(t_context);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  EXPECT_EQ(covered(0xFF000000u), 16u);
}

TEST_F(GfxContext, OpacityIsClampedAndPlaysNoPartInFills) {
  KyGfxContext *t_context = make(4, 4);
  KyGfxContextSetOpacity(t_context, 1.5f);
  // The last value set is below zero, yet the fill comes out fully opaque, so opacity cannot have
  // been applied to it.
  KyGfxContextSetOpacity(t_context, -0.2f);
  fillrect(0, 0, 4, 4);
  EXPECT_EQ(at(0, 0), 0xFF000000u);
}

TEST_F(GfxContext, RestoreWithNothingSavedInvalidatesAndLaterDrawingDoesNothing) {
  KyGfxContext *t_context = make(4, 4);
  KyGfxContextSave(t_context);
  // A matched pair leaves the context valid; only the second restore, with nothing left to take
  // back, makes it invalid for good.
  KyGfxContextRestore(t_context);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  KyGfxContextRestore(t_context);
  EXPECT_FALSE(KyGfxContextIsValid(t_context));
  fillrect(0, 0, 4, 4);
  EXPECT_EQ(covered(0), 16u);
}

TEST_F(GfxContext, SaveAndRestoreCarryTheMatrixAndClip) {
  KyGfxContext *t_context = make(10, 10);
  KyGfxContextSave(t_context);
  KyGfxContextTranslateCTM(t_context, 5, 0);
  // The rectangle is in user space, so after the translation it lies at x = 5 on the device.
  KyGfxContextClipToRect(t_context, {0, 0, 2, 2});
  KyGfxRectangle t_inner = KyGfxContextGetDeviceClipBounds(t_context);
  EXPECT_EQ(t_inner.x, 5);
  EXPECT_EQ(t_inner.width, 2);
  KyGfxContextRestore(t_context);
  KyGfxRectangle t_outer = KyGfxContextGetDeviceClipBounds(t_context);
  EXPECT_EQ(t_outer.x, 0);
  EXPECT_EQ(t_outer.width, 10);
  // The clip and the matrix are checked separately, since restoring one does not show that the
  // other came back.
  EXPECT_EQ(KyGfxContextGetDeviceTransform(t_context).tx, 0);
}

TEST_F(GfxContext, ClipBoundsInUserSpace) {
  KyGfxContext *t_context = make(100, 100);
  KyGfxContextScaleCTM(t_context, 2, 2);
  // The 100 device pixels are 50 user units under a scale of 2.
  KyGfxRectangle t_bounds = KyGfxContextGetClipBounds(t_context);
  EXPECT_EQ(t_bounds.x, 0);
  EXPECT_EQ(t_bounds.width, 50);
  EXPECT_EQ(t_bounds.height, 50);
  // A zero scale has no inverse, so device bounds cannot be brought back to user space; the answer
  // is an empty rectangle and not a division by zero.
  KyGfxContextScaleCTM(t_context, 0, 1);
  KyGfxRectangle t_singular = KyGfxContextGetClipBounds(t_context);
  EXPECT_EQ(t_singular.width, 0);
  EXPECT_EQ(t_singular.height, 0);
}

TEST_F(GfxContext, ClipToRegionKeepsDrawingInsideItsRectangles) {
  KyGfxContext *t_context = make(10, 10);
  KyGfxRegion *t_region;
  ASSERT_TRUE(KyGfxRegionCreate(t_region));
  KyGfxRegionAddRect(t_region, {0, 0, 2, 2});
  KyGfxRegionAddRect(t_region, {6, 6, 2, 2});
  KyGfxContextClipToRegion(t_context, t_region);
  // The region may go as soon as the clip is set, before any drawing uses the clip.
  KyGfxRegionDestroy(t_region);
  fillrect(0, 0, 10, 10);
  EXPECT_EQ(covered(0xFF000000u), 8u);
  EXPECT_EQ(at(7, 7), 0xFF000000u);
  // This pixel lies between the two rectangles but inside their common bounds, so it would be
  // painted if the clip were only the bounding box.
  EXPECT_EQ(at(4, 4), 0u);
}

TEST_F(GfxContext, DrawingOnAnUnpremultipliedRasterNeverReachesIt) {
  std::vector<uint32_t> t_pixels(16, 0x80FF0000u);
  KyGfxRaster t_raster = {kKyGfxRasterFormatUnpremultiplied, 4, 4, 16, t_pixels.data()};
  KyGfxContext *t_context;
  ASSERT_TRUE(KyGfxContextCreateWithRaster(t_raster, t_context));
  KyGfxContextAddRectangle(t_context, {0, 0, 4, 4});
  KyGfxContextFill(t_context);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  // Released before the pixels are compared, so a write that came as late as the release would be
  // noticed too.
  KyGfxContextRelease(t_context);
  EXPECT_EQ(t_pixels[5], 0x80FF0000u);
}

TEST_F(GfxContext, CurrentPathRules) {
  KyGfxContext *t_context = make(4, 4);
  // Filling without a path is harmless, in contrast to beginning a path twice at the end of this
  // test.
  KyGfxContextFill(t_context);  // no path: nothing, still valid
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  KyGfxContextMoveTo(t_context, 0, 0);  // made implicitly
  KyGfxContextLineTo(t_context, 4, 0);
  KyGfxContextLineTo(t_context, 4, 4);
  // The triangle is never closed explicitly; the fill joins (4, 4) back to (0, 0), which puts
  // pixel (3, 0) inside.
  KyGfxContextFill(t_context);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  EXPECT_EQ(at(3, 0), 0xFF000000u);
  KyGfxContextBeginPath(t_context);
  // A second begin directly after the first, with no drawing between them, leaves the context
  // invalid.
  KyGfxContextBeginPath(t_context);
  EXPECT_FALSE(KyGfxContextIsValid(t_context));
}

TEST_F(GfxContext, AColourSetAfterAPatternWins) {
  KyGfxContext *t_context = make(4, 4);
  uint32_t t_red = 0xFFFF0000u;
  KyGfxRaster t_raster = {kKyGfxRasterFormatPremultiplied, 1, 1, 4, &t_red};
  KyGfxImage *t_image;
  ASSERT_TRUE(KyGfxImageCreateWithRasterCopy(t_raster, t_image));
  KyGfxContextSetFillPattern(t_context, t_image, KyGfxAffineTransformMakeIdentity(), 0);
  fillrect(0, 0, 2, 4);
  // Setting a colour has to drop the pattern; otherwise the right half would come out red as well.
  KyGfxContextSetFillRGBAColor(t_context, 0, 0, 1, 1);
  fillrect(2, 0, 2, 4);
  EXPECT_EQ(at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(at(3, 0), 0xFF0000FFu);
  // An invalid image leaves no pattern: the colour fills, the context stays.
  KyGfxContextSetFillPattern(t_context, nullptr, KyGfxAffineTransformMakeIdentity(), 0);
  // Blue comes from the colour set earlier, which the refused pattern must not have disturbed.
  fillrect(0, 0, 1, 1);
  EXPECT_EQ(at(0, 0), 0xFF0000FFu);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  KyGfxImageRelease(t_image);
}

TEST_F(GfxContext, StippleKeepsACheckerboardOfTheCoveredPixels) {
  KyGfxContext *t_context = make(4, 4);
  KyGfxContextSetFillPaintStyle(t_context, kKyGfxPaintStyleStippled);
  fillrect(0, 0, 4, 4);
  // Half of the 16 pixels. The two checks below compare neighbours and a diagonal, so the test
  // does not fix which of the two colours starts the board.
  EXPECT_EQ(covered(0xFF000000u), 8u);
  EXPECT_NE(at(0, 0), at(1, 0));
  EXPECT_EQ(at(0, 0), at(1, 1));
}

TEST_F(GfxContext, DashesLeaveGapsAndInvalidLengthsDrawSolid) {
  KyGfxContext *t_context = make(12, 3);
  KyGfxContextSetStrokeWidth(t_context, 1);
  float t_lengths[] = {2, 2};
  KyGfxContextSetStrokeDashes(t_context, 0, t_lengths, 2);
  // At y = 1.5 a line of width 1 covers exactly row 1. Two on and two off paint columns 0 and 1,
  // skip 2 and 3, and start again at 4.
  KyGfxContextAddLine(t_context, 0, 1.5f, 12, 1.5f);
  KyGfxContextStroke(t_context);
  EXPECT_EQ(at(0, 1), 0xFF000000u);
  EXPECT_EQ(at(2, 1), 0u);
  EXPECT_EQ(at(4, 1), 0xFF000000u);
  float t_bad[] = {-1, 2};
  KyGfxContextSetStrokeDashes(t_context, 0, t_bad, 2);
  // Drawn in row 0, clear of the first line. Column 2, a gap under the earlier dashes, must now be
  // painted, so the negative length neither keeps the old pattern nor invalidates the context.
  KyGfxContextAddLine(t_context, 0, 0.5f, 12, 0.5f);
  KyGfxContextStroke(t_context);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  EXPECT_EQ(at(2, 0), 0xFF000000u);
}

TEST_F(GfxContext, NoEntryModesDrawAsSourceOver) {
  for (KyGfxBlendMode t_mode : {1, 11, 24, 27, 54, -3}) {
    KyGfxContext *t_context = make(2, 2, 0xFF0000FFu);
    KyGfxContextSetBlendMode(t_context, t_mode);
    // Half red over opaque blue leaves about 127.5 in both channels, hence the tolerance of 1; the
    // alpha stays 255 because the backdrop is opaque.
    KyGfxContextSetFillRGBAColor(t_context, 1, 0, 0, 0.5f);
    fillrect(0, 0, 2, 2);
    uint32_t t_pixel = at(0, 0);
    EXPECT_NEAR(int(t_pixel >> 16 & 0xFF), 127, 1) << t_mode;
    EXPECT_NEAR(int(t_pixel & 0xFF), 128, 1) << t_mode;
    EXPECT_EQ(t_pixel >> 24, 255u) << t_mode;
    // Each pass makes a new context, so this one is released here and the member cleared, leaving
    // no dangling pointer behind.
    KyGfxContextRelease(m_context);
    m_context = nullptr;
  }
}

// Modes Cairo would apply outside the shape stay inside it.
TEST_F(GfxContext, PorterDuffModesTouchOnlyTheShape) {
  KyGfxContext *t_context = make(4, 4, 0xFF00FF00u);
  // With an opaque backdrop, source-in shows the source unchanged inside the square. Applied to
  // the whole surface it would also wipe (3, 3), where there is no source.
  KyGfxContextSetBlendMode(t_context, 3);  // source in
  KyGfxContextSetFillRGBAColor(t_context, 1, 0, 0, 1);
  fillrect(0, 0, 2, 2);
  EXPECT_EQ(at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(at(3, 3), 0xFF00FF00u);
  KyGfxContextSetBlendMode(t_context, 0);  // clear
  fillrect(2, 2, 2, 2);
  // Clearing really empties the pixels of its own square, while (2, 0), outside both squares,
  // keeps the first green.
  EXPECT_EQ(at(3, 3), 0u);
  EXPECT_EQ(at(2, 0), 0xFF00FF00u);
}

}  // namespace
