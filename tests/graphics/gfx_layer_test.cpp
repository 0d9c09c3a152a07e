// Transparency layers, their effects and the mask blur, by pixel values.
#include <gtest/gtest.h>

#include "graphics/gfx_layer.h"
#include "tests/graphics/gfx_raster_fixture.h"

namespace {

using GfxLayer = GfxRasterTest;

// Checks layers from begin to end: drawing after a begin goes to the layer, and the matching end
// composites it into the context with the opacity or effects given at the start. The effects tests
// begin from a zeroed record, switch on one flag and fill in only the fields that effect needs.
// The blur tests call the mask functions directly and use no context. Results are read as exact
// pixels where the arithmetic is fixed, and as ranges where blurring rounds.
KyGfxLayerEffects NoEffects() {
  KyGfxLayerEffects t_effects = {};
  t_effects.flags = 0;
  return t_effects;
}

TEST_F(GfxLayer, ANeutralLayerDrawsAsWithoutOne) {
  KyGfxContext *t_context = make(8, 8);
  KyGfxContextSetShouldAntialias(t_context, true);
  KyGfxContextSetFillRGBAColor(t_context, 0.2f, 0.4f, 0.6f, 0.7f);
  KyGfxContextBeginLayer(t_context, false);
  // The half-pixel edges give partly covered pixels in a translucent colour, where any extra
  // rounding in the layer's compositing would show up.
  fillrect(1.5f, 1.5f, 4, 4);
  KyGfxContextEndLayer(t_context);
  std::vector<uint32_t> t_layered = m_pixels;
  // Assigning the same number of elements doesn't reallocate the vector, so a context drawing into
  // this storage can carry on using it.
  m_pixels.assign(m_pixels.size(), 0);
  fillrect(1.5f, 1.5f, 4, 4);
  EXPECT_EQ(t_layered, m_pixels);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
}

TEST_F(GfxLayer, OpacityAppliesWhenTheLayerIsComposited) {
  KyGfxContext *t_context = make(4, 4);
  KyGfxContextSetFillRGBAColor(t_context, 1, 0, 0, 1);
  KyGfxContextSetOpacity(t_context, 0.5f);
  // The layer takes over the opacity of 0.5, so the opaque fill inside is scaled once, to 0x7F.
  // Applied to the fill as well, it would come out near 0x3F.
  KyGfxContextBeginLayer(t_context, false);
  fillrect(0, 0, 2, 4);
  // Inside the layer the opacity is neutral again.
  KyGfxContextEndLayer(t_context);
  EXPECT_EQ(at(0, 0), 0x7F7F0000u);
  EXPECT_EQ(at(3, 0), 0u);
  KyGfxContextEndLayer(t_context);  // only the base: nothing
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
}

TEST_F(GfxLayer, RestoreRightAfterABeginKeepsTheLayersFirstState) {
  KyGfxContext *t_context = make(8, 8);
  KyGfxContextSetOpacity(t_context, 0.5f);
  KyGfxContextBeginLayer(t_context, true);
  KyGfxContextTranslateCTM(t_context, 4, 0);
  // No save precedes this restore: it goes back to the state in which the layer began and doesn't
  // close the layer, which the end below still has to do.
  KyGfxContextRestore(t_context);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
  fillrect(0, 0, 1, 1);
  KyGfxContextEndLayer(t_context);
  EXPECT_NE(at(0, 0), 0u);  // the translation was undone
  EXPECT_EQ(at(4, 0), 0u);
}

TEST_F(GfxLayer, ADropShadowLayerCoversBothWholeShiftsOfAHalfPixelOffset) {
  KyGfxContext *t_context = make(100, 100);
  KyGfxContextClipToRect(t_context, {0, 0, 50, 100});
  KyGfxLayerEffects t_effects = NoEffects();
  t_effects.flags = kKyGfxLayerEffectDropShadow;
  t_effects.drop_shadow.color = 0xFF000000u;
  // An offset of -3.5 falls between whole shifts of -4 and -3, so the layer has to reach left to
  // 40 - 4 = 36. The clip cuts it at 50, which makes the width 14.
  t_effects.drop_shadow.x_offset = -3.5f;
  KyGfxContextBeginLayerWithEffects(t_context, {40, 10, 20, 20}, t_effects);
  EXPECT_EQ(KyGfxContextGetDeviceClipBounds(t_context).width, 14);
  KyGfxContextEndLayer(t_context);
  // A shape wholly outside the clip with no effects makes no layer.
  KyGfxContextBeginLayerWithEffects(t_context, {60, 10, 20, 20}, NoEffects());
  // The clip is still the original 50 wide, as no layer narrowed it; the end that follows is
  // harmless all the same.
  EXPECT_EQ(KyGfxContextGetDeviceClipBounds(t_context).width, 50);
  KyGfxContextEndLayer(t_context);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));
}

TEST_F(GfxLayer, DropShadowIsBlurredAndOffset) {
  KyGfxContext *t_context = make(40, 40);
  KyGfxLayerEffects t_effects = NoEffects();
  t_effects.flags = kKyGfxLayerEffectDropShadow;
  t_effects.drop_shadow.color = 0xFF0000FFu;
  t_effects.drop_shadow.blend_mode = kKyGfxBlendModeSourceOver;
  t_effects.drop_shadow.size = 3;
  // The shadow of the square lands on x 15 to 25 and y 5 to 15. Pixel (20, 10) is thus at least 4
  // pixels inside every edge, further than the blur size of 3.
  t_effects.drop_shadow.x_offset = 10;
  KyGfxContextBeginLayerWithEffects(t_context, {0, 0, 40, 40}, t_effects);
  KyGfxContextSetFillRGBAColor(t_context, 1, 0, 0, 1);
  fillrect(5, 5, 10, 10);
  KyGfxContextEndLayer(t_context);
  EXPECT_EQ(at(10, 10), 0xFFFF0000u);  // the content on top
  // Inside the moved shadow, past the blur: the box passes' reciprocals
  // round down, so full coverage comes out a little under 255.
  EXPECT_EQ(at(20, 10), 0xF90000F9u);
  EXPECT_EQ(at(35, 10), 0u);           // beyond the blur's reach
  uint32_t t_edge = at(25, 10) >> 24;  // the moved edge, half covered
  EXPECT_GT(t_edge, 64u);
  EXPECT_LT(t_edge, 192u);
}

TEST_F(GfxLayer, KnockoutRemovesTheShadowUnderTheLayersPixels) {
  uint32_t t_with[2];
  for (int t_knockout = 0; t_knockout < 2; t_knockout++) {
    KyGfxContext *t_context = make(20, 20);
    KyGfxLayerEffects t_effects = NoEffects();
    t_effects.flags = kKyGfxLayerEffectDropShadow;
    t_effects.drop_shadow.color = 0xFF0000FFu;
    t_effects.drop_shadow.blend_mode = kKyGfxBlendModeSourceOver;
    t_effects.drop_shadow.knockout = t_knockout == 1;
    KyGfxContextBeginLayerWithEffects(t_context, {0, 0, 20, 20}, t_effects);
    // The fill has to be translucent: under an opaque one the shadow would be hidden with or
    // without knockout, and both rounds would give the same pixel.
    KyGfxContextSetFillRGBAColor(t_context, 1, 0, 0, 0.5f);
    fillrect(5, 5, 10, 10);
    KyGfxContextEndLayer(t_context);
    t_with[t_knockout] = at(10, 10);
    KyGfxContextRelease(m_context);
    m_context = nullptr;
  }
  // The low byte is blue, which the red fill lacks, so it measures only the shadow showing
  // through.
  EXPECT_GT(t_with[0] & 0xFF, t_with[1] & 0xFF);
}

TEST_F(GfxLayer, ColourOverlayPaintsTheLayersAlpha) {
  KyGfxContext *t_context = make(8, 8);
  KyGfxLayerEffects t_effects = NoEffects();
  t_effects.flags = kKyGfxLayerEffectColorOverlay;
  t_effects.color_overlay.color = 0xFF00FF00u;
  t_effects.color_overlay.blend_mode = kKyGfxBlendModeSourceOver;
  KyGfxContextBeginLayerWithEffects(t_context, {0, 0, 8, 8}, t_effects);
  fillrect(0, 0, 4, 8);
  KyGfxContextEndLayer(t_context);
  // The fill's black is wholly replaced by green. Column 6 lies inside the layer's bounds but has
  // no alpha, so the overlay adds nothing there.
  EXPECT_EQ(at(1, 1), 0xFF00FF00u);
  EXPECT_EQ(at(6, 1), 0u);
}

TEST(GfxBlur, RadiusSplitsOverThreePassesAndGrowsTheMask) {
  uint32_t t_radii[3];
  KyGfxBlurSplitRadius(3, t_radii);
  EXPECT_EQ(t_radii[0] + t_radii[1] + t_radii[2], 3u);
  EXPECT_EQ(t_radii[0], 1u);
  EXPECT_EQ(t_radii[1], 1u);
  KyGfxBlurSplitRadius(10, t_radii);
  EXPECT_EQ(t_radii[0] + t_radii[1] + t_radii[2], 10u);
  uint8_t t_pixels[4] = {255, 255, 255, 255};
  // The bounds exclude right and bottom, so 10 to 12 both ways is a 2 by 2 mask over the four
  // bytes.
  KyGfxAlphaMask t_source = {{10, 10, 12, 12}, t_pixels};
  for (float t_radius : {3.0f, 2.2f}) {
    KyGfxOwnedAlphaMask t_result;
    ASSERT_TRUE(KyGfxBlurMask(t_source, t_radius, t_radius, 0, 0, t_result));
    // Both radii grow the mask by 3 on each side, as 2.2 is rounded up: 10 - 3 = 7 and 12 + 3 =
    // 15, an 8 by 8 result of 64 bytes.
    EXPECT_EQ(t_result.bounds.left, 7);
    EXPECT_EQ(t_result.bounds.bottom, 15);
    // The blur keeps the mass: 4 x 255 spread out, less the rounding down.
    uint32_t t_sum = 0;
    for (int i = 0; i < 64; i++) t_sum += t_result.pixels[i];
    EXPECT_LE(t_sum, 1020u);
    EXPECT_GT(t_sum, 850u);
    EXPECT_EQ(t_result.pixels[0], 0u);  // the corner is out of reach
  }
}

TEST(GfxBlur, SpreadDilatesByAnEllipseBeforeBlurring) {
  uint8_t t_pixel = 255;
  KyGfxAlphaMask t_source = {{0, 0, 1, 1}, &t_pixel};
  KyGfxOwnedAlphaMask t_result;
  // Radius 4, spread 1: dilation by 4, no box passes left.
  ASSERT_TRUE(KyGfxBlurMask(t_source, 4, 4, 1, 1, t_result));
  EXPECT_EQ(t_result.bounds.left, -4);
  EXPECT_EQ(t_result.bounds.right, 5);
  // The result is 9 wide, from -4 up to but not including 5, so adding 4 turns a coordinate into a
  // column or row.
  auto at = [&](int x, int y) { return t_result.pixels[(y + 4) * 9 + (x + 4)]; };
  EXPECT_EQ(at(0, 0), 255);
  EXPECT_EQ(at(3, 0), 255);
  EXPECT_EQ(at(4, 0), 0);  // distance 4 is on the ellipse, not inside
  // A pixel is inside when x * x + y * y is less than 16: (3, 3) gives 18 and stays empty, (2, 2)
  // gives 8 and is set.
  EXPECT_EQ(at(3, 3), 0);
  EXPECT_EQ(at(2, 2), 255);
  // An empty source blurs to an empty result.
  KyGfxAlphaMask t_empty = {{0, 0, 0, 0}, nullptr};
  // The result record still holds the mask from the dilation above, so an empty source has to
  // clear it and not merely leave it alone.
  ASSERT_TRUE(KyGfxBlurMask(t_empty, 2, 2, 0, 0, t_result));
  EXPECT_EQ(t_result.pixels, nullptr);
}

}  // namespace
