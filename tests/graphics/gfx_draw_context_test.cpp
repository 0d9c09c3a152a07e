// The drawing context over the graphics library, checked by the pixels it
// leaves in a small premultiplied raster: pixel alignment of each
// primitive, insets, inks and opacity, fill and stroke state, clips and
// origins, groups with effects, images plain and in nine parts, and text
// through the fonts seam.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "graphics/bitmap_effects_record.h"
#include "graphics/blend_combiners.h"
#include "graphics/draw_text_fonts.h"
#include "graphics/gfx_draw_context.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_layer.h"
#include "graphics/gfx_text.h"
#include "graphics/gradient_fill_record.h"
#include "graphics/image_descriptor.h"
#include "tests/graphics/gfx_raster_fixture.h"
#include "tests/support/seam_override.h"
#include "support/allocation_failures.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

KyColor Color(uint8_t p_red, uint8_t p_green, uint8_t p_blue) {
  return {uint32_t{p_red} << 16 | uint32_t{p_green} << 8 | p_blue, static_cast<uint16_t>(p_red * 257),
          static_cast<uint16_t>(p_green * 257), static_cast<uint16_t>(p_blue * 257), 7};
}

class DrawContext : public GfxRasterTest {
 protected:
  // A drawing context over a fresh raster, red ink on transparent.
  KyGfxDrawContext &draw(uint32_t p_width, uint32_t p_height, uint32_t p_fill = 0) {
    make(p_width, p_height, p_fill);
    m_draw = KyMakeOwned<KyGfxDrawContext>(m_context);
    m_draw->setforecolor(Color(255, 0, 0));
    return *m_draw;
  }
  // Lets a test start again on a fresh raster.
  void reset() {
    m_draw.reset();
    KyGfxContextRelease(m_context);
    m_context = nullptr;
  }
  void TearDown() override { reset(); }
  // The pixels of one row as "." (empty), "#" (the value) or "+" (other).
  std::string row(uint32_t p_y, uint32_t p_value = kRed) const {
    std::string t_out;
    for (uint32_t x = 0; x < m_width; x++) t_out += at(x, p_y) == 0 ? '.' : at(x, p_y) == p_value ? '#' : '+';
    return t_out;
  }
  std::string column(uint32_t p_x, uint32_t p_value = kRed) const {
    std::string t_out;
    for (uint32_t y = 0; y < m_height; y++) t_out += at(p_x, y) == 0 ? '.' : at(p_x, y) == p_value ? '#' : '+';
    return t_out;
  }
  std::unique_ptr<KyGfxDrawContext> m_draw;
};

TEST_F(DrawContext, ANewContextDrawsSourceOverAtFullOpacity) {
  KyGfxDrawContext &t_draw = draw(4, 4);
  EXPECT_EQ(t_draw.getink(), 29u);
  EXPECT_EQ(t_draw.getopacity(), 255);
  EXPECT_EQ(t_draw.getfillmode(), 0u);
  KyStrokeStyle t_stroke = t_draw.getstrokestyle();
  EXPECT_EQ(t_stroke.width, 0);
  EXPECT_EQ(t_stroke.cap, uint32_t{kKyLineCapButt});
  EXPECT_EQ(t_stroke.join, uint32_t{kKyLineJoinBevel});
  EXPECT_EQ(t_draw.gettype(), uint32_t{kKyDrawContextTypeScreen});
  EXPECT_EQ(KySnapshotDrawContext(m_context).gettype(), uint32_t{kKyDrawContextTypeSnapshot});
  EXPECT_EQ(t_draw.getdepth(), 32);
  EXPECT_EQ(t_draw.getgraycolor().red, 0x8080);
}

TEST(DrawContextInks, EveryInkMapsToItsBlendMode) {
  const KyGfxBlendMode t_expected[50] = {28, 29, 30, 2,  32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 2,
                                         2,  44, 45, 46, 47, 48, 49, 50, 51, 0,  52, 53, 2,  6,  3,  7,  4,
                                         8,  5,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 21, 20, 22, 23};
  for (uint32_t t_ink = 0; t_ink < 50; t_ink++) EXPECT_EQ(KyInkToBlendMode(t_ink), t_expected[t_ink]) << t_ink;
  EXPECT_EQ(KyInkToBlendMode(50), 2);
  EXPECT_EQ(KyInkToBlendMode(200), 2);
  EXPECT_EQ(KyInkToBlendMode(256 + 26), 0);  // taken as a byte
}

// A legacy ink drawn through the context gives what its combiner gives.
TEST_F(DrawContext, InksReachThePixels) {
  const uint32_t t_under = 0xFF3060C0u;
  for (uint32_t t_ink : {1u, 6u, 15u, 19u, 27u, 28u, 39u}) {
    KyGfxDrawContext &t_draw = draw(2, 2, t_under);
    t_draw.setforecolor(Color(0x80, 0x40, 0x20));
    t_draw.setink(t_ink);
    t_draw.fillrect({0, 0, 2, 2});
    uint32_t t_entry = t_ink < 16 ? t_ink : t_ink - 2;
    EXPECT_EQ(at(1, 1), Kyblendcombiners[t_entry](t_under, 0xFF804020u)) << t_ink;
    EXPECT_EQ(t_draw.getink(), t_ink);
    reset();
  }
}

TEST_F(DrawContext, FillsCoverTheirRectangleAndInsideMovesInByHalfTheLine) {
  KyGfxDrawContext &t_draw = draw(10, 10);
  t_draw.setantialiased(false);
  t_draw.fillrect({2, 2, 4, 4});
  EXPECT_EQ(row(2), "..####....");
  EXPECT_EQ(column(2), "..####....");
  // Width 4 inside: in by 2 on every side.
  t_draw.setforecolor(Color(0, 0, 255));
  t_draw.setstrokestyle(4, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  t_draw.fillrect({0, 0, 10, 10}, true);
  EXPECT_EQ(row(5, kBlue), "..######..");
  EXPECT_EQ(row(1, kBlue), "..........");
  // Several rectangles, one fill, no inset.
  const KyRectangle t_rects[2] = {{0, 9, 1, 1}, {9, 9, 1, 1}};
  t_draw.fillrects(t_rects, 2);
  EXPECT_EQ(row(9, kBlue), "#........#");
}

TEST_F(DrawContext, HairlineRectanglesLieOnTheEdgePixels) {
  KyGfxDrawContext &t_draw = draw(8, 8);
  t_draw.setantialiased(false);
  t_draw.drawrect({1, 1, 6, 6}, false);
  EXPECT_EQ(row(1), ".######.");
  EXPECT_EQ(row(3), ".#....#.");
  EXPECT_EQ(row(7), "........");
  // Inside makes no difference to a hairline.
  reset();
  KyGfxDrawContext &t_inside = draw(8, 8);
  t_inside.setantialiased(false);
  t_inside.drawrect({1, 1, 6, 6}, true);
  EXPECT_EQ(row(1), ".######.");
  EXPECT_EQ(row(3), ".#....#.");
}

TEST_F(DrawContext, AFrameStrokedAroundAClipInsideItLeavesTheClipAlone) {
  struct Case {
    KyRectangle clip;
    const char *row5;
  } t_cases[] = {
      {{8, 3, 1, 6}, "................"},  // inside the frame's inner edge
      {{0, 4, 6, 4}, "..##............"},  // over its left side
  };
  for (const Case &t_case : t_cases) {
    reset();
    KyGfxDrawContext &t_draw = draw(16, 12);
    t_draw.setstrokestyle(2, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinRound);
    t_draw.cliprect(t_case.clip);
    t_draw.drawrect({2, 1, 12, 10}, true);
    EXPECT_EQ(row(5), t_case.row5) << t_case.clip.x;
  }
}

TEST_F(DrawContext, LinesGoThroughPixelCentresAndSegmentsThroughCorners) {
  KyGfxDrawContext &t_draw = draw(6, 6);
  t_draw.setantialiased(true);
  t_draw.setstrokestyle(1, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  t_draw.drawline(0, 2, 6, 2);
  EXPECT_EQ(column(3), "..#...");
  reset();
  KyGfxDrawContext &t_segments = draw(6, 6);
  t_segments.setantialiased(true);
  t_segments.setstrokestyle(1, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  const KySegment t_segment = {0, 2, 6, 2};
  t_segments.drawsegments(&t_segment, 1);
  // Half a pixel either side of y = 2: two rows half covered.
  EXPECT_EQ(column(3), ".++...");
  EXPECT_NEAR(double(at(3, 1) >> 24), 128.0, 12.0);
}

TEST_F(DrawContext, OnePointIsADotAndLeavesTheStrokeAsItWas) {
  KyGfxDrawContext &t_draw = draw(6, 6);
  t_draw.setantialiased(false);
  t_draw.setstrokestyle(2, kKyLineStyleSolid, kKyLineCapRound, kKyLineJoinRound);
  const KyPoint t_point = {2, 2};
  t_draw.drawlines(&t_point, 1, false);
  EXPECT_NE(at(2, 2), 0u);
  EXPECT_EQ(at(5, 5), 0u);
  KyStrokeStyle t_stroke = t_draw.getstrokestyle();
  EXPECT_EQ(t_stroke.cap, uint32_t{kKyLineCapRound});
  EXPECT_EQ(t_stroke.join, uint32_t{kKyLineJoinRound});
  // No points: nothing drawn.
  reset();
  KyGfxDrawContext &t_none = draw(6, 6);
  t_none.drawlines(nullptr, 0, false);
  EXPECT_EQ(covered(0), 36u);
  // A closed polyline returns to its first point.
  const KyPoint t_points[3] = {{0, 0}, {5, 0}, {5, 5}};
  t_none.setantialiased(false);
  t_none.drawlines(t_points, 3, true);
  EXPECT_EQ(row(0), "######");
  EXPECT_EQ(at(2, 2), kRed);  // on the diagonal back to the start
}

TEST_F(DrawContext, RoundRectanglesCutTheirCornersAndClampTheRadius) {
  KyGfxDrawContext &t_draw = draw(20, 10);
  t_draw.setantialiased(false);
  // Radius 40 half-units (20 pixels) is more than half of either side.
  t_draw.fillroundrect({0, 0, 20, 10}, 40, false);
  EXPECT_EQ(at(0, 0), 0u);
  EXPECT_EQ(at(19, 9), 0u);
  EXPECT_EQ(at(10, 5), kRed);
  EXPECT_EQ(row(5), "####################");  // the ends are half circles of radius 5
  EXPECT_EQ(at(1, 1), 0u);
  reset();
  // Radius 0: the whole rectangle.
  KyGfxDrawContext &t_square = draw(6, 6);
  t_square.setantialiased(false);
  t_square.fillroundrect({1, 1, 4, 4}, 0, false);
  EXPECT_EQ(row(1), ".####.");
  EXPECT_EQ(covered(kRed), 16u);
}

TEST_F(DrawContext, SectorsAndArcsFollowTheirAngles) {
  KyGfxDrawContext &t_draw = draw(20, 20);
  t_draw.setantialiased(false);
  // 0-90 degrees: counter-clockwise from the right, so the top-right quarter.
  t_draw.fillsector({0, 0, 20, 20}, 0, 90, false);
  EXPECT_EQ(at(14, 5), kRed);
  EXPECT_EQ(at(5, 5), 0u);
  EXPECT_EQ(at(14, 14), 0u);
  EXPECT_EQ(at(5, 14), 0u);
  reset();
  // A start of 400 is 40; an angle above 360 is a whole turn.
  KyGfxDrawContext &t_wrapped = draw(20, 20);
  t_wrapped.setantialiased(false);
  t_wrapped.fillsector({0, 0, 20, 20}, 400, 50, false);
  EXPECT_EQ(at(10, 2), kRed);  // about 86 degrees: just right of straight up
  EXPECT_EQ(at(17, 8), 0u);    // 15 degrees: outside 40-90
  t_wrapped.fillsector({0, 0, 20, 20}, 0, 1000, false);
  EXPECT_EQ(at(5, 14), kRed);
  reset();
  // Nothing for an angle of 0 or an empty oval.
  KyGfxDrawContext &t_empty = draw(10, 10);
  t_empty.fillsector({0, 0, 10, 10}, 0, 0, false);
  t_empty.fillsector({0, 0, 0, 10}, 0, 90, false);
  t_empty.drawarc({0, 0, 10, 10}, 0, 0, false);
  EXPECT_EQ(covered(0), 100u);
  // A whole open arc is a closed ellipse: its leftmost and rightmost points
  // both show.
  t_empty.setantialiased(false);
  t_empty.drawarc({0, 0, 10, 10}, 0, 360, false);
  EXPECT_NE(at(0, 5), 0u);
  EXPECT_NE(at(9, 5), 0u);
  EXPECT_EQ(at(5, 5), 0u);
}

TEST_F(DrawContext, PolygonsFillThroughTheirPoints) {
  KyGfxDrawContext &t_draw = draw(8, 8);
  t_draw.setantialiased(false);
  const KyPoint t_triangle[3] = {{0, 0}, {8, 0}, {0, 8}};
  t_draw.fillpolygon(t_triangle, 3);
  EXPECT_EQ(at(1, 1), kRed);
  EXPECT_EQ(at(7, 7), 0u);
}

TEST_F(DrawContext, ClipsSnapToDevicePixelsAndOriginsAccumulate) {
  KyGfxDrawContext &t_draw = draw(10, 10);
  t_draw.setclip({2, 2, 4, 4});
  KyRectangle t_clip = t_draw.getclip();
  EXPECT_EQ(t_clip.x, 2);
  EXPECT_EQ(t_clip.width, 4);
  t_draw.cliprect({4, 0, 10, 10});
  t_clip = t_draw.getclip();
  EXPECT_EQ(t_clip.x, 4);
  EXPECT_EQ(t_clip.width, 2);
  t_draw.fillrect({0, 0, 10, 10});
  EXPECT_EQ(row(3), "....##....");
  // Replacing the clip widens it again.
  t_draw.setclip({0, 0, 10, 10});
  t_draw.setorigin(-1, 0);
  t_draw.setorigin(-1, 0);  // repeated calls accumulate: x moves by 2
  t_draw.fillrect({0, 9, 1, 1});
  EXPECT_EQ(row(9), "..#.......");
  t_draw.clearorigin();
  t_draw.fillrect({0, 8, 1, 1});
  EXPECT_EQ(row(8), "#.........");
  // Save and restore bracket the clip.
  t_draw.save();
  t_draw.cliprect({0, 0, 1, 1});
  t_draw.restore();
  EXPECT_EQ(t_draw.getclip().width, 10);
}

TEST_F(DrawContext, FractionalScalesForceAntialiasing) {
  make(10, 10);
  KyGfxContextScaleCTM(m_context, 1.5f, 1.5f);
  KyGfxDrawContext t_draw(m_context);
  t_draw.setforecolor(Color(255, 0, 0));
  t_draw.setantialiased(false);  // ignored
  t_draw.fillrect({1, 1, 3, 3});  // device 1.5 .. 6.0: a half-covered first column
  EXPECT_EQ(at(1, 3) >> 24, 0x80u);
  EXPECT_EQ(at(3, 3), kRed);
}

TEST_F(DrawContext, OpacityComposesAGroupAtHalfStrength) {
  KyGfxDrawContext &t_draw = draw(4, 4);
  // At full opacity with source over, begin draws straight through.
  t_draw.begin(false);
  t_draw.fillrect({0, 0, 2, 4});
  t_draw.end();
  EXPECT_EQ(at(0, 0), kRed);
  t_draw.setopacity(128);
  t_draw.begin(false);
  t_draw.setopacity(255);
  t_draw.fillrect({2, 0, 2, 4});
  t_draw.end();
  EXPECT_EQ(at(3, 0), 0x80800000u);
  EXPECT_EQ(t_draw.getopacity(), 255);
  EXPECT_TRUE(KyGfxContextIsValid(m_context));
}

TEST_F(DrawContext, DashesAndStrokeStyles) {
  KyGfxDrawContext &t_draw = draw(12, 3);
  const uint8_t t_lengths[2] = {2, 2};
  t_draw.setdashes(0, t_lengths, 2);
  t_draw.setstrokestyle(1, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  t_draw.drawline(0, 1, 12, 1);  // solid: the dashes wait for style 1
  EXPECT_EQ(row(1), "############");
  reset();
  KyGfxDrawContext &t_dashed = draw(12, 3);
  t_dashed.setdashes(0, t_lengths, 2);
  t_dashed.setstrokestyle(1, kKyLineStyleDashed, kKyLineCapButt | 4 | 8, kKyLineJoinMiter);
  EXPECT_EQ(t_dashed.getstrokestyle().cap, uint32_t{kKyLineCapButt});  // arrow bits dropped
  t_dashed.drawline(0, 1, 12, 1);
  EXPECT_EQ(row(1), "##..##..##..");
  // Square caps reach half the width (one pixel) past each end.
  reset();
  KyGfxDrawContext &t_capped = draw(12, 5);
  t_capped.setstrokestyle(2, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  t_capped.drawline(3, 2, 7, 2);
  EXPECT_EQ(row(2), "...####.....");
  t_capped.setstrokestyle(2, kKyLineStyleSolid, kKyLineCapSquare, kKyLineJoinMiter);
  t_capped.drawline(3, 3, 7, 3);
  EXPECT_EQ(row(3), "..######....");
}

TEST_F(DrawContext, FillModesTileAPatternOrStipple) {
  KyGfxDrawContext &t_draw = draw(6, 2);
  // A 2x1 pattern: white then blue.
  uint32_t t_pixels[2] = {kWhite, kBlue};
  KyGfxImage *t_image = nullptr;
  ASSERT_TRUE(KyGfxImageCreateWithRasterCopy({kKyGfxRasterFormatPremultiplied, 2, 1, 8, t_pixels}, t_image));
  KyGfxPattern *t_pattern = nullptr;
  ASSERT_TRUE(KyGfxPatternCreate(t_image, KyGfxAffineTransformMakeIdentity(), 0, t_pattern));
  KyGfxImageRelease(t_image);
  t_draw.setfillmode(kKyFillModeTiled, t_pattern, 1, 0);
  KyGfxPatternRelease(t_pattern);  // the context keeps its own reference
  t_draw.fillrect({0, 0, 6, 1});
  EXPECT_EQ(row(0, kBlue), "#+#+#+");  // tiled from x = 1
  EXPECT_EQ(at(1, 0), kWhite);
  // Stippled: a checkerboard of the covered pixels.
  t_draw.setfillmode(2, nullptr, 0, 0);
  t_draw.fillrect({0, 1, 6, 1});
  EXPECT_EQ(covered(kRed), 3u);
  // Tiled without a pattern falls back to the colour.
  t_draw.setfillmode(kKyFillModeTiled, nullptr, 0, 0);
  t_draw.fillrect({0, 0, 6, 2});
  EXPECT_EQ(covered(kRed), 12u);
}

TEST_F(DrawContext, GradientsRunFromTheOriginToThePrimaryPoint) {
  KyGfxDrawContext &t_draw = draw(11, 2);
  KyGradientStop t_ramp[2] = {{0, 0xFF000000u, 0xFF000000u, 0}, {65535, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}};
  KyGradientFill t_gradient{};
  t_gradient.flags = 1;  // not a kind of its own: linear
  t_gradient.repeat = 1;
  t_gradient.stop_count = 2;
  t_gradient.origin = {0, 0};
  t_gradient.primary = {11, 0};
  t_gradient.secondary = {0, 11};
  t_gradient.ramp = t_ramp;
  t_draw.setgradient(&t_gradient);
  t_draw.setgradient(nullptr);  // keeps the gradient
  KyGradientFill t_empty = t_gradient;
  t_empty.stop_count = 0;
  t_draw.setgradient(&t_empty);  // so does one without stops
  t_draw.fillrect({0, 0, 11, 2});
  uint32_t t_previous = 0;
  for (uint32_t x = 0; x < 11; x++) {
    uint32_t t_pixel = at(x, 0);
    EXPECT_EQ(t_pixel >> 24, 0xFFu);
    EXPECT_EQ(t_pixel & 0xFF, t_pixel >> 8 & 0xFF);  // grey
    if (x > 0) {
      EXPECT_GT(t_pixel & 0xFF, t_previous & 0xFF) << x;
    }
    t_previous = t_pixel;
  }
  EXPECT_LT(at(0, 0) & 0xFF, 0x20u);
  EXPECT_GT(at(10, 0) & 0xFF, 0xE0u);
}

// Points in 1/256 units: 256 is one pixel.
TEST_F(DrawContext, VectorPathsAreFilledAndStrokedAtTheirCoordinates) {
  KyGfxDrawContext &t_draw = draw(10, 10);
  t_draw.setantialiased(false);
  // Two nested squares: even-odd leaves the inner one empty, non-zero fills it.
  const uint8_t t_commands[] = {1, 2, 2, 2, 5, 1, 2, 2, 2, 5, 9, 0};  // 9 is unknown and takes no point
  const int32_t P = 256;
  const int32_t t_points[] = {0, 0, 8 * P, 0, 8 * P, 8 * P, 0, 8 * P,
                              2 * P, 2 * P, 6 * P, 2 * P, 6 * P, 6 * P, 2 * P, 6 * P};
  KyVectorPath t_path = {1, t_commands, t_points};
  t_draw.fillpath(t_path, true);
  EXPECT_EQ(row(1), "########..");
  EXPECT_EQ(row(4), "##....##..");
  t_draw.fillpath(t_path, false);
  EXPECT_EQ(row(4), "########..");
  reset();
  KyGfxDrawContext &t_stroke = draw(10, 10);
  t_stroke.setstrokestyle(1, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
  // A line through pixel centres (x.5 is 128/256) and a quadratic.
  const uint8_t t_line[] = {1, 2, 1, 4, 0};
  const int32_t t_line_points[] = {0, 2 * P + 128, 10 * P, 2 * P + 128, 0, 7 * P + 128, 5 * P, 3 * P, 10 * P,
                                   7 * P + 128};
  t_stroke.strokepath({1, t_line, t_line_points});
  EXPECT_EQ(row(2), "##########");
  EXPECT_EQ(at(0, 7), kRed);
  EXPECT_EQ(at(5, 7), 0u);  // the curve has risen away from its chord
}

// A pass over every operation that allocates: with any one allocation
// failing it finishes without a crash or a leak.
TEST(DrawContextMemory, AFailedAllocationDrawsLessAndLeaksNothing) {
  KyGfxInitialize();
  long t_allocations = KyForEachAllocationFailure([](KyAllocationFailureStep &x_step) {
    std::vector<uint32_t> t_pixels(16 * 16, 0);
    x_step.run([&] {
      KyGfxDrawContext t_draw(16, 16, 64, t_pixels.data(), true);
      const uint8_t t_lengths[2] = {2, 0};
      t_draw.setdashes(1, t_lengths, 2);
      t_draw.setstrokestyle(1, kKyLineStyleDashed, kKyLineCapRound, kKyLineJoinRound);
      const KyPoint t_points[3] = {{0, 0}, {15, 0}, {0, 15}};
      t_draw.drawlines(t_points, 3, true);
      t_draw.fillpolygon(t_points, 3);
      KyGradientStop t_ramp[2] = {{0, 0xFF000000u, 0xFF000000u, 0}, {65535, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}};
      KyGradientFill t_gradient{};
      t_gradient.flags = 4;
      t_gradient.repeat = 1;
      t_gradient.stop_count = 2;
      t_gradient.primary = {16, 0};
      t_gradient.secondary = {0, 16};
      t_gradient.ramp = t_ramp;
      t_draw.setgradient(&t_gradient);
      const uint8_t t_commands[] = {1, 2, 3, 5, 0};
      const int32_t t_path_points[] = {0, 0, 4096, 0, 0, 4096, 2048, 2048, 4096, 4096};
      t_draw.fillpath({1, t_commands, t_path_points}, true);
      t_draw.setopacity(128);
      t_draw.begin(false);
      t_draw.fillroundrect({2, 2, 12, 12}, 8, false);
      t_draw.end();
      return true;
    });
    return !x_step.injected();
  });
  EXPECT_GT(t_allocations, 5);
}

TEST(DrawContextEffects, ControlEffectsBecomeTheLibrarySet) {
  KyBitmapEffects t_effects{};
  t_effects.present = kKyBitmapEffectPresentInnerShadow | kKyBitmapEffectPresentDropShadow |
                      kKyBitmapEffectPresentInnerGlow | kKyBitmapEffectPresentColorOverlay;
  // Inner shadow: blend 6, size 5, spread 255, angle 90, distance 4.
  t_effects.effects[kKyBitmapEffectTypeInnerShadow] = {0x80102030u, 6u | 5u << 7 | 255u << 15 | 90u << 23, 4, 0};
  // Drop shadow: blend 8, angle 45, distance 3, knockout.
  t_effects.effects[kKyBitmapEffectTypeDropShadow] = {0xFF000000u, 8u | 45u << 23, 3, 1};
  // Inner glow from the centre.
  t_effects.effects[kKyBitmapEffectTypeInnerGlow] = {0x40FFFFFFu, 7u | 0x80000000u, 0, 0};
  t_effects.effects[kKyBitmapEffectTypeColorOverlay] = {0x7F00FF00u, 1, 0, 0};
  KyGfxLayerEffects t_set;
  KyBitmapEffectsToLayerEffects(t_effects, t_set);
  EXPECT_EQ(t_set.flags, uint32_t{kKyGfxLayerEffectInnerShadow | kKyGfxLayerEffectDropShadow |
                                  kKyGfxLayerEffectInnerGlow | kKyGfxLayerEffectColorOverlay});
  EXPECT_EQ(t_set.inner_shadow.color, 0x80102030u);
  EXPECT_EQ(t_set.inner_shadow.blend_mode, 18);  // colour dodge
  EXPECT_EQ(t_set.inner_shadow.size, 5.0f);
  EXPECT_EQ(t_set.inner_shadow.spread, 1.0f);
  EXPECT_EQ(t_set.inner_shadow.x_offset, 0.0f);
  EXPECT_EQ(t_set.inner_shadow.y_offset, 4.0f);
  EXPECT_EQ(t_set.drop_shadow.x_offset, 2.0f);
  EXPECT_EQ(t_set.drop_shadow.y_offset, 2.0f);
  EXPECT_EQ(t_set.drop_shadow.blend_mode, 20);  // 7, 8 and 9 are all soft light
  EXPECT_TRUE(t_set.drop_shadow.knockout);
  EXPECT_FALSE(t_set.inner_glow.source_is_edge);
  EXPECT_EQ(t_set.inner_glow.blend_mode, 20);
  EXPECT_EQ(t_set.color_overlay.blend_mode, 13);
  const KyGfxBlendMode t_modes[16] = {2, 13, 14, 15, 16, 17, 18, 20, 20, 20, 22, 23, 24, 25, 26, 27};
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(KyEffectBlendToBlendMode(i), t_modes[i]) << i;
}

TEST_F(DrawContext, AGroupWithADropShadowShadowsBelowAndRight) {
  KyGfxDrawContext &t_draw = draw(12, 12);
  KyBitmapEffects t_effects{};
  t_effects.present = kKyBitmapEffectPresentDropShadow;
  // Opaque blue, no blur, angle 0, distance 3.
  t_effects.effects[kKyBitmapEffectTypeDropShadow] = {0xFF0000FFu, 0, 3, 0};
  EXPECT_TRUE(t_draw.beginwitheffects(&t_effects, {2, 2, 4, 4}));
  t_draw.fillrect({2, 2, 4, 4});
  t_draw.end();
  EXPECT_EQ(at(3, 3), kRed);
  EXPECT_EQ(at(7, 3), kBlue);  // right of the content, inside the shadow
  EXPECT_EQ(at(10, 3), 0u);
  EXPECT_EQ(at(3, 7), 0u);
}

class DrawImages : public DrawContext {
 protected:
  // A W x H image whose pixel (x, y) is 0xFF000000 | x << 8 | y.
  KyGfxImage *image(uint32_t p_width, uint32_t p_height) {
    std::vector<uint32_t> t_pixels(p_width * p_height);
    for (uint32_t y = 0; y < p_height; y++)
      for (uint32_t x = 0; x < p_width; x++) t_pixels[y * p_width + x] = 0xFF000000u | x << 8 | y;
    KyGfxImage *t_image = nullptr;
    EXPECT_TRUE(KyGfxImageCreateWithRasterCopy(
        {kKyGfxRasterFormatPremultiplied, p_width, p_height, p_width * 4, t_pixels.data()}, t_image));
    KyGfxImageRelease(m_image);
    m_image = t_image;
    return t_image;
  }
  void TearDown() override {
    KyGfxImageRelease(m_image);
    m_image = nullptr;
    DrawContext::TearDown();
  }
  static uint32_t source(uint32_t x, uint32_t y) { return 0xFF000000u | x << 8 | y; }
  KyGfxImage *m_image = nullptr;
};

TEST_F(DrawImages, PlainImagesLandAtTheirSourcePoint) {
  KyGfxDrawContext &t_draw = draw(10, 10);
  KyImageDescriptor t_image{};
  t_image.image = image(4, 4);
  // (0, 0): the whole image at (dx, dy), whatever sw and sh say.
  t_draw.drawimage(t_image, 0, 0, 1, 1, 5, 5);
  EXPECT_EQ(at(5, 5), source(0, 0));
  EXPECT_EQ(at(8, 8), source(3, 3));
  // A source origin of (1, 1) puts image pixel (1, 1) at (dx, dy) and
  // shows only (dx, dy, sw, sh).
  t_draw.drawimage(t_image, 1, 1, 2, 1, 1, 1);
  EXPECT_EQ(at(1, 1), source(1, 1));
  EXPECT_EQ(at(2, 1), source(2, 1));
  EXPECT_EQ(at(3, 1), 0u);
  EXPECT_EQ(at(1, 2), 0u);
  EXPECT_EQ(at(0, 0), 0u);
  // An invalid image draws nothing.
  KyImageDescriptor t_none{};
  t_draw.drawimage(t_none, 0, 0, 10, 10, 0, 0);
  EXPECT_EQ(at(0, 0), 0u);
}

TEST_F(DrawImages, ScalesAndTransformsApplyAboutTheOrigin) {
  KyGfxDrawContext &t_draw = draw(10, 10);
  KyImageDescriptor t_image{};
  t_image.image = image(8, 4);
  t_image.x_scale = 2;
  t_image.y_scale = 2;
  t_draw.drawimage(t_image, 0, 0, 0, 0, 1, 1);
  // 8 x 4 pixels at two a unit: 4 x 2 units.
  EXPECT_NE(at(4, 2), 0u);
  EXPECT_EQ(at(5, 1), 0u);
  EXPECT_EQ(at(1, 3), 0u);
  reset();
  // A flip about the origin: the image mirrors to the left of (dx, dy).
  KyGfxDrawContext &t_flip = draw(10, 4);
  KyImageDescriptor t_flipped{};
  t_flipped.image = image(4, 4);
  t_flipped.flags = kKyImageDescriptorHasTransform;
  t_flipped.transform = {-1, 0, 0, 1, 0, 0};
  t_flip.drawimage(t_flipped, 0, 0, 0, 0, 6, 0);
  EXPECT_EQ(at(5, 0), source(0, 0));
  EXPECT_EQ(at(2, 0), source(3, 0));
  EXPECT_EQ(at(6, 0), 0u);
}

TEST_F(DrawImages, NinePartImagesStretchOnlyTheMiddle) {
  KyGfxDrawContext &t_draw = draw(12, 6);
  KyImageDescriptor t_image{};
  t_image.image = image(6, 6);
  t_image.flags = kKyImageDescriptorHasCentre;
  t_image.centre = {2, 2, 2, 2};
  // At its natural size the image comes out exactly.
  t_draw.drawimage(t_image, 0, 0, 0, 0, 0, 0);
  for (uint32_t y = 0; y < 6; y++)
    for (uint32_t x = 0; x < 6; x++) ASSERT_EQ(at(x, y), source(x, y)) << x << "," << y;
  reset();
  // Twice as wide: the corners keep their pixels; the middle columns stretch.
  KyGfxDrawContext &t_wide = draw(12, 6);
  t_image.image = image(6, 6);
  t_image.flags = kKyImageDescriptorHasCentre | kKyImageDescriptorHasTransform;
  t_image.transform = {2, 0, 0, 1, 0, 0};
  t_wide.drawimage(t_image, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(at(0, 0), source(0, 0));
  EXPECT_EQ(at(1, 5), source(1, 5));
  EXPECT_EQ(at(10, 0), source(4, 0));
  EXPECT_EQ(at(11, 5), source(5, 5));
  EXPECT_EQ(at(5, 0) & 0xFF, 0u);       // top edge: rows unstretched
  EXPECT_EQ(at(0, 3), source(0, 3));    // left edge: columns unstretched
  EXPECT_NE(at(6, 3), 0u);
  reset();
  // A rotating transform is drawn whole through the plain path.
  KyGfxDrawContext &t_turned = draw(12, 12);
  t_image.image = image(6, 6);
  t_image.transform = {0, 1, -1, 0, 0, 0};
  t_turned.drawimage(t_image, 0, 0, 0, 0, 6, 0);
  EXPECT_EQ(at(5, 0), source(0, 0));  // a quarter turn about (6, 0)
  EXPECT_EQ(at(6, 0), 0u);
}

TEST_F(DrawContext, LockingHandsOutTheLibraryContextWithItsStateSaved) {
  KyGfxDrawContext &t_draw = draw(4, 4);
  KyGfxContext *t_locked = nullptr;
  ASSERT_TRUE(t_draw.lockgfxcontext(t_locked));
  EXPECT_EQ(t_locked, m_context);
  KyGfxContextSetFillRGBAColor(t_locked, 0, 0, 1, 1);
  t_draw.unlockgfxcontext(t_locked);
  t_draw.fillrect({0, 0, 1, 1});
  EXPECT_EQ(at(0, 0), kRed);
  EXPECT_TRUE(KyGfxContextIsValid(m_context));
}

// The text seam served by DejaVu: every font pointer is the same face.
class DejaVuFonts : public KyDrawTextFonts {
 public:
  explicit DejaVuFonts(KyGfxFont p_font, uint16_t p_ascent, uint16_t p_descent)
      : m_font(p_font), m_ascent(p_ascent), m_descent(p_descent) {}
  float measure(KyFont *, const char *p_text, uint32_t p_length, bool p_unicode,
                const KyGfxAffineTransform &p_transform) override {
    std::u16string t_text = widen(p_text, p_length, p_unicode);
    return KyGfxContextMeasurePlatformText(nullptr, t_text.data(), uint32_t(t_text.size() * 2), m_font,
                                           p_transform);
  }
  void draw(KyGfxContext *p_context, float p_x, float p_y, const char *p_text, uint32_t p_length, KyFont *,
            bool p_unicode) override {
    std::u16string t_text = widen(p_text, p_length, p_unicode);
    KyGfxContextFillPlatformText(p_context, t_text.data(), uint32_t(t_text.size() * 2), p_x, p_y, m_font);
  }
  int32_t ascent(KyFont *) override { return m_ascent; }
  int32_t descent(KyFont *) override { return m_descent; }

 private:
  static std::u16string widen(const char *p_text, uint32_t p_length, bool p_unicode) {
    if (p_unicode) return std::u16string(reinterpret_cast<const char16_t *>(p_text), p_length / 2);
    return std::u16string(p_text, p_text + p_length);
  }
  KyGfxFont m_font;
  uint16_t m_ascent;
  uint16_t m_descent;
};

TEST_F(DrawContext, OpaqueTextFillsItsBoxWithTheBackgroundFirst) {
  KyPlatformFontList *t_fonts = nullptr;
  ASSERT_TRUE(KyPlatformFontListCreate(t_fonts));
  KyPlatformSystemFont t_system = KyPlatformFontListLookup(t_fonts, "DejaVu Sans", 12, 0, false);
  DejaVuFonts t_dejavu({t_system.handle, 12, 0, 0}, t_system.ascent, t_system.descent);
  KyGfxDrawContext &t_draw = draw(40, 20, kWhite);
  KySeamOverride<KyDrawTextFonts> t_with_fonts(t_dejavu);
  t_draw.setbackcolor(Color(0, 0, 255));
  t_draw.drawtext(2, 14, "Hi", 2, nullptr, true, false);
  float t_width = t_dejavu.measure(nullptr, "Hi", 2, false, KyGfxAffineTransformMakeIdentity());
  uint32_t t_right = 2 + static_cast<uint32_t>(std::ceil(t_width));
  // The box: x from 2, from the baseline up by the ascent and down by the
  // descent; text over it in the fore colour.
  EXPECT_EQ(at(2, 14 - t_system.ascent), kBlue);
  EXPECT_EQ(at(t_right - 1, 14 + t_system.descent - 1), kBlue);
  EXPECT_EQ(at(t_right, 14), kWhite);
  EXPECT_EQ(at(2, 14 + t_system.descent), kWhite);
  EXPECT_GT(covered(kRed), 5u);
  // Not opaque: text only.
  const uint32_t t_blue_before = covered(kBlue);
  const std::u16string t_wide = u"Hi";
  t_draw.drawtext(22, 14, reinterpret_cast<const char *>(t_wide.data()), 4, nullptr, false, true);
  EXPECT_EQ(covered(kBlue), t_blue_before);
  uint32_t t_inked = 0;
  for (uint32_t y = 0; y < 20; y++)
    for (uint32_t x = 22; x < 40; x++) t_inked += at(x, y) != kWhite;
  EXPECT_GT(t_inked, 5u);
  KyPlatformFontListFree(t_fonts);
}

}  // namespace

namespace {

// A drawing of each kind of operation, written as a PNG for a person to look
// at; probes check that each part landed.
TEST_F(DrawContext, ASampleDrawingOfEveryKind) {
  KyPlatformFontList *t_fonts = nullptr;
  ASSERT_TRUE(KyPlatformFontListCreate(t_fonts));
  KyPlatformSystemFont t_system = KyPlatformFontListLookup(t_fonts, "DejaVu Sans", 16, 0, false);
  DejaVuFonts t_dejavu({t_system.handle, 16, 0, 0}, t_system.ascent, t_system.descent);
  KySeamOverride<KyDrawTextFonts> t_with_fonts(t_dejavu);

  KyGfxDrawContext &t_draw = draw(320, 200, kWhite);
  t_draw.setantialiased(true);
  // Shapes: a rounded rectangle, a sector, an outlined oval and a polygon.
  t_draw.setforecolor(Color(0x30, 0x70, 0xC0));
  t_draw.fillroundrect({10, 10, 90, 60}, 24, false);
  t_draw.setforecolor(Color(0xE0, 0x60, 0x20));
  t_draw.fillsector({110, 10, 60, 60}, 30, 300, false);
  t_draw.setforecolor(Color(0x20, 0x20, 0x20));
  t_draw.setstrokestyle(3, kKyLineStyleSolid, kKyLineCapRound, kKyLineJoinRound);
  t_draw.drawarc({180, 10, 60, 60}, 0, 360, true);
  const KyPoint t_star[5] = {{280, 10}, {295, 65}, {250, 30}, {310, 30}, {265, 65}};
  t_draw.setforecolor(Color(0x40, 0xA0, 0x40));
  t_draw.fillpolygon(t_star, 5);
  // A dashed line.
  const uint8_t t_dashes[2] = {8, 4};
  t_draw.setdashes(0, t_dashes, 2);
  t_draw.setstrokestyle(2, kKyLineStyleDashed, kKyLineCapButt, kKyLineJoinMiter);
  t_draw.setforecolor(Color(0x80, 0x00, 0x80));
  t_draw.drawline(10, 85, 310, 85);
  t_draw.setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinBevel);
  // An ink: "srcXor" of white over the blue rectangle's right half.
  t_draw.setforecolor(Color(0xFF, 0xFF, 0xFF));
  t_draw.setink(6);
  t_draw.fillrect({55, 20, 50, 40});
  t_draw.setink(29);
  // A layer with a drop shadow and an inner glow.
  KyBitmapEffects t_effects{};
  t_effects.present = kKyBitmapEffectPresentDropShadow | kKyBitmapEffectPresentInnerGlow;
  t_effects.effects[kKyBitmapEffectTypeDropShadow] = {0xA0000000u, 6u << 7 | 45u << 23, 6, 0};
  t_effects.effects[kKyBitmapEffectTypeInnerGlow] = {0xFFFFFF00u, 8u << 7, 0, 0};
  t_draw.beginwitheffects(&t_effects, {20, 100, 120, 70});
  t_draw.setforecolor(Color(0xC0, 0x20, 0x40));
  t_draw.fillroundrect({20, 100, 120, 70}, 30, false);
  t_draw.end();
  // Text, once plain and once on an opaque box.
  t_draw.setforecolor(Color(0, 0, 0));
  t_draw.drawtext(160, 125, "Drawn text", 10, nullptr, false, false);
  t_draw.setbackcolor(Color(0xFF, 0xE0, 0x80));
  t_draw.drawtext(160, 160, "Opaque box", 10, nullptr, true, false);
  EXPECT_TRUE(KyGfxContextIsValid(m_context));

  EXPECT_EQ(at(30, 40), 0xFF3070C0u);             // the rounded rectangle
  EXPECT_EQ(at(80, 40), 0xFF3070C0u ^ 0x00FFFFFFu);  // under the xor ink
  EXPECT_EQ(at(120, 40), 0xFFE06020u);             // the sector's left side
  EXPECT_EQ(at(165, 40), kWhite);                  // its mouth, 330 to 30 degrees
  EXPECT_NEAR(double(at(80, 140) >> 16 & 0xFF), 0xC0, 2);  // the layer's content, a trace of glow
  EXPECT_GT(at(22, 135) >> 8 & 0xFF, 0x40u);              // its glow yellows the edge
  EXPECT_NE(at(143, 172), kWhite);                 // its shadow
  EXPECT_EQ(at(161, 160 - t_system.ascent + 1), 0xFFFFE080u);  // the text box

  cairo_surface_t *t_surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(m_pixels.data()), CAIRO_FORMAT_ARGB32, 320, 200, 320 * 4);
  std::string t_path = ::testing::TempDir() + "draw_context_sample.png";
  EXPECT_EQ(cairo_surface_write_to_png(t_surface, t_path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(t_surface);
  printf("drawing written to %s\n", t_path.c_str());
  KyPlatformFontListFree(t_fonts);
}

}  // namespace
