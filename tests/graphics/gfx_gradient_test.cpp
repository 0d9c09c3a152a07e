// The legacy gradient shader: parameters, repeats, mirror and wrap, stops,
// and the two qualities, by pixel values.
#include <gtest/gtest.h>

#include "graphics/gfx_gradient_shader.h"
#include "graphics/gfx_image.h"
#include "tests/graphics/gfx_raster_fixture.h"

namespace {

using Shader = KyGfxLegacyGradientShader;
using GfxGradient = GfxRasterTest;

TEST(GfxGradientParameter, KindsAtKnownPoints) {
  EXPECT_EQ(Shader::parameter(kKyGfxGradientLinear, 1234, 99, false), 1234);
  EXPECT_EQ(Shader::parameter(kKyGfxGradientRadial, 3000, 4000, false), 5000);
  EXPECT_EQ(Shader::parameter(kKyGfxGradientRadial, 65535, 65535, false), 65536);  // beyond, unwrapped
  EXPECT_EQ(Shader::parameter(kKyGfxGradientRadial, 65535, 65535, true), 92680);
  EXPECT_EQ(Shader::parameter(kKyGfxGradientDiamond, -700, 500, false), 700);
  EXPECT_EQ(Shader::parameter(kKyGfxGradientXY, 65535, 32768, false), 32768);
  EXPECT_EQ(Shader::parameter(kKyGfxGradientSqrtXY, 400, 900, false), 600);
  // Conical: a quarter turn from the primary direction is a quarter of the
  // range; just below the axis it comes round to the top.
  EXPECT_EQ(Shader::parameter(kKyGfxGradientConical, 1000, 0, false), 0);
  EXPECT_NEAR(Shader::parameter(kKyGfxGradientConical, 0, 1000, false), 65535 / 4, 40);
  EXPECT_EQ(Shader::parameter(kKyGfxGradientConical, 1000, -100, false), (1582 * 10433) >> 8);
}

TEST(GfxGradientParameter, RepeatMirrorAndWrap) {
  struct Case {
    int32_t t, repeats;
    bool mirror, wrap;
    int32_t result;
  };
  const Case t_cases[] = {
      {30000, 1, false, false, 30000},  {30000, 3, false, false, (30000 * 3) & 0xFFFF},
      {70000, 3, false, false, 70000},  {70000, 1, false, true, 70000 & 0xFFFF},
      {30000, 3, true, false, 65535 - ((90000) & 0xFFFF)},
      {70000, 3, true, false, 70000},  // odd: ends going up
      {70000, 2, true, false, -70000},  // even: ends back at the start
      {70000, 1, true, true, 65535 - (70000 & 0xFFFF)},
  };
  for (const Case &c : t_cases)
    EXPECT_EQ(Shader::repeat(c.t, c.repeats, c.mirror, c.wrap), c.result)
        << c.t << " " << c.repeats << " " << c.mirror << " " << c.wrap;
}

// A 256-pixel linear gradient from black to white along x.
void FillLinear(KyGfxContext *p_context, uint32_t p_repeats, bool p_mirror, bool p_wrap, uint32_t p_filter,
                float p_width = 256) {
  float t_stops[] = {0, 1};
  uint32_t t_colors[] = {0xFF000000u, 0xFFFFFFFFu};
  KyGfxAffineTransform t_geometry = {p_width, 0, 0, p_width, 0, 0};
  KyGfxContextSetFillGradient(p_context, kKyGfxGradientLinear, t_stops, t_colors, 2, p_mirror, p_wrap, p_repeats,
                              t_geometry, p_filter);
  KyGfxContextAddRectangle(p_context, {0, 0, 512, 1});
  KyGfxContextFill(p_context);
}

TEST_F(GfxGradient, ALinearRampAndItsRepeats) {
  KyGfxContext *t_context = make(512, 1);
  FillLinear(t_context, 1, false, false, 0);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  EXPECT_EQ(at(0, 0), 0xFF000000u);
  EXPECT_NEAR(int(at(128, 0) & 0xFF), 128, 2);
  EXPECT_EQ(at(300, 0), 0xFFFFFFFFu);  // clamped beyond the primary point
  FillLinear(t_context, 3, false, false, 0);
  // Three ramps in the first 256 pixels: each restarts dark.
  EXPECT_GT(at(84, 0) & 0xFF, 240u);
  EXPECT_LT(at(87, 0) & 0xFF, 16u);
  FillLinear(t_context, 1, false, true, 0);  // wrap repeats past the end
  EXPECT_NEAR(int(at(256 + 64, 0) & 0xFF), 64, 2);
}

TEST_F(GfxGradient, MirrorRunsUpAndDown) {
  KyGfxContext *t_context = make(512, 1);
  FillLinear(t_context, 3, true, false, 0);
  uint32_t t_up = at(40, 0) & 0xFF, t_down = at(130, 0) & 0xFF;
  EXPECT_NEAR(int(t_up), 40 * 3, 4);
  EXPECT_NEAR(int(t_down), 255 - (130 * 3 - 256), 4);
  EXPECT_EQ(at(400, 0), 0xFFFFFFFFu);  // odd count: the end colour
}

TEST_F(GfxGradient, EqualStopsMakeAHardEdgeAtTheFillColoursStrength) {
  KyGfxContext *t_context = make(100, 1);
  float t_stops[] = {0, 0.5f, 0.5f, 1};
  uint32_t t_colors[] = {0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu};
  KyGfxContextSetFillGradient(t_context, kKyGfxGradientLinear, t_stops, t_colors, 4, false, false, 1,
                              {100, 0, 0, 100, 0, 0}, 0);
  fillrect(0, 0, 100, 1);
  EXPECT_EQ(at(48, 0), 0xFFFF0000u);
  EXPECT_EQ(at(52, 0), 0xFF0000FFu);
  // A colour of alpha 0.5 set first (the gradient set after it wins, the
  // colour's alpha stays): the gradient at half strength.
  KyGfxContextSetFillRGBAColor(t_context, 0, 0, 0, 0.5f);
  KyGfxContextSetFillGradient(t_context, kKyGfxGradientLinear, t_stops, t_colors, 4, false, false, 1,
                              {100, 0, 0, 100, 0, 0}, 0);
  m_pixels.assign(m_pixels.size(), 0);
  fillrect(0, 0, 100, 1);
  EXPECT_EQ(at(48, 0), 0x7F7F0000u);
  EXPECT_EQ(at(52, 0), 0x7F00007Fu);
}

TEST_F(GfxGradient, GoodQualityAveragesFourSamples) {
  KyGfxContext *t_context = make(512, 1);
  FillLinear(t_context, 1, false, false, 1, 4);  // a 4-pixel ramp
  uint32_t t_good = at(1, 0) & 0xFF;
  FillLinear(t_context, 1, false, false, 0, 4);
  uint32_t t_normal = at(1, 0) & 0xFF;
  EXPECT_NEAR(int(t_normal), 96, 3);  // sampled at the centre, 1.5 / 4
  EXPECT_NEAR(int(t_good), 96, 20);
  EXPECT_EQ(at(10, 0), 0xFFFFFFFFu);
}

TEST_F(GfxGradient, AFilterOutsideTheRangeDrawsNothing) {
  KyGfxContext *t_context = make(4, 1);
  FillLinear(t_context, 1, false, false, 7);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  EXPECT_EQ(covered(0), 4u);
}

TEST_F(GfxGradient, ARecordServesManyPaintsUnderTheirOwnMatrix) {
  KyGfxContext *t_context = make(512, 2);
  float t_stops[] = {0, 1};
  uint32_t t_colors[] = {0xFF000000u, 0xFFFFFFFFu};
  KyGfxContextSetFillGradient(t_context, kKyGfxGradientLinear, t_stops, t_colors, 2, false, false, 1,
                              {256, 0, 0, 256, 0, 0}, 0);
  fillrect(0, 0, 512, 1);
  KyGfxContextTranslateCTM(t_context, 0, 1);
  fillrect(0, 0, 512, 1);
  EXPECT_EQ(at(128, 0), at(128, 1));
}

}  // namespace
