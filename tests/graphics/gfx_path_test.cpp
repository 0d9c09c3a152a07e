// Path objects: building, immutability, arcs and sectors, by their points
// and by the pixels a fill covers.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/gfx_path.h"
#include "tests/graphics/gfx_raster_fixture.h"

namespace {

using GfxPaths = GfxRasterTest;

// Checks path objects in two ways: by walking their verbs and points, and by filling or stroking
// them in a context and reading the pixels. A path is built while mutable and can then be handed
// out as immutable, with reference counting deciding whether that needs a copy. Errors don't come
// back from the building calls; they clear the path's valid flag, which is asked for afterwards.
// Tests that draw give their path to the context and may release it before the fill.
TEST(GfxPath, CopyAndReleaseHandsOutAnImmutablePath) {
  KyGfxPath *t_path;
  ASSERT_TRUE(KyGfxPathCreateMutable(t_path));
  KyGfxPathMoveTo(t_path, 0, 0);
  KyGfxPath *t_out;
  KyGfxPathCopyAndRelease(t_path, t_out);
  EXPECT_EQ(t_out, t_path);  // nobody else held it
  EXPECT_FALSE(KyGfxPathIsMutable(t_out));
  // Adding to an immutable path isn't silently ignored: it makes the path invalid.
  KyGfxPathLineTo(t_out, 1, 1);
  EXPECT_FALSE(KyGfxPathIsValid(t_out));
  KyGfxPathRelease(t_out);

  ASSERT_TRUE(KyGfxPathCreateMutable(t_path));
  KyGfxPathAddRectangle(t_path, 0, 0, 2, 2);
  KyGfxPathRetain(t_path);  // another owner: a copy goes out
  // This gives up one of the two references. The other still holds the original, which stays
  // mutable, so there are two objects to release at the end.
  KyGfxPathCopyAndRelease(t_path, t_out);
  EXPECT_NE(t_out, t_path);
  EXPECT_TRUE(KyGfxPathIsMutable(t_path));
  EXPECT_EQ(KyGfxPathGetVerbCount(t_out), KyGfxPathGetVerbCount(t_path));
  KyGfxPathRelease(t_out);
  KyGfxPathRelease(t_path);
}

TEST(GfxPath, RectanglesWindCounterClockwiseAndAddPathNeedsAValidPath) {
  KyGfxPath *t_path;
  ASSERT_TRUE(KyGfxPathCreateMutable(t_path));
  KyGfxPathAddRectangle(t_path, 1, 2, 3, 4);
  KyGfxPoint t_points[3];
  // A move, three lines and a close: the closing verb supplies the fourth side.
  ASSERT_EQ(KyGfxPathGetVerbCount(t_path), 5u);
  EXPECT_EQ(KyGfxPathGetVerb(t_path, 1, t_points), kKyGfxPathVerbLine);
  // The rectangle's top is at 2 and its height is 4, so the first line ends at (1, 6), the bottom
  // left corner.
  EXPECT_EQ(t_points[0].x, 1);  // down the left side first
  EXPECT_EQ(t_points[0].y, 6);
  EXPECT_EQ(KyGfxPathGetVerb(t_path, 4, t_points), kKyGfxPathVerbClose);
  // A null path counts as an invalid one, and the failure marks the path being added to.
  KyGfxPathAddPath(t_path, nullptr);
  EXPECT_FALSE(KyGfxPathIsValid(t_path));
  KyGfxPathRelease(t_path);
}

TEST(GfxPath, ASectorRunsFromTheCentreRoundTheArcAndCloses) {
  KyGfxPath *t_path;
  ASSERT_TRUE(KyGfxPathCreateMutable(t_path));
  // The two 100s are diameters, so the radius is 50: the arc starts at (100, 50) and after 90
  // degrees, turning towards larger y, ends at (50, 100).
  KyGfxPathAddSector(t_path, 50, 50, 100, 100, 0, 0, 90);
  KyGfxPoint t_points[3];
  EXPECT_EQ(KyGfxPathGetVerb(t_path, 0, t_points), kKyGfxPathVerbMove);
  EXPECT_EQ(t_points[0].x, 50);
  EXPECT_EQ(KyGfxPathGetVerb(t_path, 1, t_points), kKyGfxPathVerbLine);
  EXPECT_NEAR(t_points[0].x, 100, 1e-4);
  EXPECT_NEAR(t_points[0].y, 50, 1e-4);
  uint32_t t_count = KyGfxPathGetVerbCount(t_path);
  // Counting back from the end avoids fixing how many curves make up the arc. A cubic's third
  // point is its end point.
  EXPECT_EQ(KyGfxPathGetVerb(t_path, t_count - 2, t_points), kKyGfxPathVerbCubic);
  EXPECT_NEAR(t_points[2].x, 50, 1e-4);
  EXPECT_NEAR(t_points[2].y, 100, 1e-4);
  EXPECT_EQ(KyGfxPathGetVerb(t_path, t_count - 1, t_points), kKyGfxPathVerbClose);
  KyGfxPathRelease(t_path);
}

TEST_F(GfxPaths, FilledShapesCoverTheirArea) {
  struct Case {
    const char *name;
    void (*build)(KyGfxPath *);
    double area;
  };
  const Case t_cases[] = {
      {"quarter sector", [](KyGfxPath *p) { KyGfxPathAddSector(p, 0, 0, 80, 80, 0, 0, 90); }, M_PI * 1600 / 4},
      {"ellipse", [](KyGfxPath *p) { KyGfxPathAddArc(p, 20, 20, 40, 20, 0, 0, 360); }, M_PI * 20 * 10},
      {"rounded", [](KyGfxPath *p) { KyGfxPathAddRoundedRectangle(p, 0, 0, 40, 40, 10, 10); },
       1600 - (4 - M_PI) * 100},
      {"triangle",
       [](KyGfxPath *p) {
         KyGfxPoint t_points[] = {{0, 0}, {40, 0}, {0, 40}};
         KyGfxPathAddPolygon(p, t_points, 3);
       },
       800},
  };
  for (const Case &t_case : t_cases) {
    // The context is just large enough for the shapes: the sector's diameter of 80 puts a radius
    // of 40 round the origin, so the quarter inside has an area of about 1256.6.
    KyGfxContext *t_context = make(40, 40);
    KyGfxContextSetShouldAntialias(t_context, true);
    KyGfxPath *t_path;
    ASSERT_TRUE(KyGfxPathCreateMutable(t_path));
    t_case.build(t_path);
    KyGfxContextAddPath(t_context, t_path);
    KyGfxPathRelease(t_path);
    KyGfxContextFill(t_context);
    double t_area = 0;
    // The fill is opaque, so a pixel's alpha over 255 is the share of it that is covered, and the
    // sum approximates the area in pixels.
    for (uint32_t t_pixel : m_pixels) t_area += (t_pixel >> 24) / 255.0;
    EXPECT_NEAR(t_area, t_case.area, t_case.area * 0.01) << t_case.name;
    KyGfxContextRelease(m_context);
    m_context = nullptr;
  }
}

TEST_F(GfxPaths, EvenOddLeavesTheInnerSquareOfTwoEmpty) {
  KyGfxContext *t_context = make(10, 10);
  KyGfxContextAddRectangle(t_context, {0, 0, 10, 10});
  KyGfxContextAddRectangle(t_context, {3, 3, 4, 4});
  // Both rectangles wind the same way, so a nonzero rule would fill the inner one too; under
  // even-odd its two crossings cancel. Setting the rule after the shapes is early enough, since
  // the fill reads it.
  KyGfxContextSetFillRule(t_context, kKyGfxFillRuleEvenOdd);
  KyGfxContextFill(t_context);
  EXPECT_EQ(at(5, 5), 0u);
  EXPECT_EQ(at(1, 1), 0xFF000000u);
}

TEST_F(GfxPaths, StrokesTakeWidthCapsAndJoins) {
  KyGfxContext *t_context = make(20, 20);
  KyGfxContextSetStrokeWidth(t_context, 4);
  KyGfxContextSetStrokeCapStyle(t_context, kKyGfxCapSquare);
  KyGfxContextAddLine(t_context, 5, 10, 15, 10);
  KyGfxContextStroke(t_context);
  EXPECT_EQ(at(3, 10), 0xFF000000u);   // the square cap reaches 2 beyond
  EXPECT_EQ(at(10, 8), 0xFF000000u);   // 2 either side of the line
  // A width of 4 about y = 10 covers 8 to 12, so row 11 is the last one painted. At the left end
  // the cap stops at 5 - 2 = 3.
  EXPECT_EQ(at(10, 12), 0u);
  EXPECT_EQ(at(1, 10), 0u);
}

TEST_F(GfxPaths, AWidthOfOneWithAntialiasingIsDrawnSlightlyWider) {
  uint32_t t_alpha[2];
  for (int t_antialias = 0; t_antialias < 2; t_antialias++) {
    KyGfxContext *t_context = make(10, 10);
    KyGfxContextSetShouldAntialias(t_context, t_antialias == 1);
    KyGfxContextSetStrokeWidth(t_context, 1);
    KyGfxContextAddLine(t_context, 0, 5, 10, 5);  // on a pixel edge
    KyGfxContextStroke(t_context);
    t_alpha[t_antialias] = at(5, 4) >> 24;
    KyGfxContextRelease(m_context);
    m_context = nullptr;
  }
  // Centred on y = 5, the stroke starts at about 4.5, right at the centre of row 4, so either
  // outcome is accepted without antialiasing, but nothing between.
  EXPECT_TRUE(t_alpha[0] == 0 || t_alpha[0] == 255);
  // Half of 1.01 on each side: just over half a pixel's coverage.
  EXPECT_GE(t_alpha[1], 128u);
  // 0.505 * 255 is about 128.8, and the upper limit leaves some room for the rasteriser's
  // rounding.
  EXPECT_LE(t_alpha[1], 140u);
}

}  // namespace
