// One drawing that uses most of the library at once (paths, a gradient,
// text, a dashed stroke, a drop shadow), probed where it matters and
// written as a PNG (under the test temporary folder, or KY_GFX_SAMPLE_PNG)
// for a person to look at.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/gfx_font.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_layer.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_text.h"
#include "tests/graphics/gfx_raster_fixture.h"

namespace {

using GfxSample = GfxRasterTest;

TEST_F(GfxSample, ADrawingOfPathsGradientTextAndAShadow) {
  KyGfxContext *t_context = make(400, 300, 0xFFFFFFFFu);
  KyGfxContextSetShouldAntialias(t_context, true);

  // A card with a drop shadow, filled with a vertical gradient.
  KyGfxLayerEffects t_effects = {};
  t_effects.flags = kKyGfxLayerEffectDropShadow;
  t_effects.drop_shadow = {0xA0000000u, kKyGfxBlendModeSourceOver, 6, 0, 5, 5, false};
  KyGfxContextBeginLayerWithEffects(t_context, {20, 20, 220, 160}, t_effects);
  float t_stops[] = {0, 0.6f, 1};
  uint32_t t_colors[] = {0xFF2060C0u, 0xFF60B0F0u, 0xFFF0F8FFu};
  KyGfxContextSetFillGradient(t_context, kKyGfxGradientLinear, t_stops, t_colors, 3, false, false, 1,
                              {0, 140, -140, 0, 30, 30}, 1);
  KyGfxPath *t_card;
  ASSERT_TRUE(KyGfxPathCreateMutable(t_card));
  KyGfxPathAddRoundedRectangle(t_card, 30, 30, 200, 140, 16, 16);
  KyGfxContextAddPath(t_context, t_card);
  KyGfxContextFill(t_context);
  KyGfxContextEndLayer(t_context);

  // A radial sun and a sector.
  float t_sun_stops[] = {0, 1};
  uint32_t t_sun_colors[] = {0xFFFFE040u, 0xFFFF6000u};
  KyGfxContextSetFillGradient(t_context, kKyGfxGradientRadial, t_sun_stops, t_sun_colors, 2, false, false, 1,
                              {40, 0, 0, 40, 320, 80}, 1);
  KyGfxPath *t_sun;
  ASSERT_TRUE(KyGfxPathCreateMutable(t_sun));
  KyGfxPathAddArc(t_sun, 320, 80, 80, 80, 0, 0, 360);
  KyGfxContextAddPath(t_context, t_sun);
  KyGfxContextFill(t_context);
  KyGfxContextSetFillRGBAColor(t_context, 0.1f, 0.6f, 0.2f, 0.85f);
  KyGfxPath *t_sector;
  ASSERT_TRUE(KyGfxPathCreateMutable(t_sector));
  KyGfxPathAddSector(t_sector, 320, 220, 120, 120, 0, 200, 340);
  KyGfxContextAddPath(t_context, t_sector);
  KyGfxContextFill(t_context);

  // A dashed, round-capped zigzag.
  KyGfxContextSetStrokeRGBAColor(t_context, 0.7f, 0.1f, 0.3f, 1);
  KyGfxContextSetStrokeWidth(t_context, 4);
  KyGfxContextSetStrokeCapStyle(t_context, kKyGfxCapRound);
  KyGfxContextSetStrokeJoinStyle(t_context, kKyGfxJoinRound);
  float t_dashes[] = {14, 8};
  KyGfxContextSetStrokeDashes(t_context, 0, t_dashes, 2);
  KyGfxPoint t_zigzag[] = {{30, 270}, {70, 220}, {110, 270}, {150, 220}, {190, 270}, {230, 220}};
  KyGfxContextAddPolyline(t_context, t_zigzag, 6);
  KyGfxContextStroke(t_context);

  // Text in DejaVu Sans, hinted and as outlines.
  KyPlatformFontList *t_fonts;
  ASSERT_TRUE(KyPlatformFontListCreate(t_fonts));
  KyPlatformSystemFont t_system = KyPlatformFontListLookup(t_fonts, "DejaVu Sans", 18, 7, false);
  KyGfxFont t_font = {t_system.handle, 18, 0, 0};
  KyGfxContextSetFillRGBAColor(t_context, 1, 1, 1, 1);
  std::u16string t_text = u"Graphics";
  KyGfxContextFillPlatformText(t_context, t_text.data(), uint32_t(t_text.size() * 2), 48, 70, t_font);
  KyGfxFont t_outline = {t_system.handle, 28, 0, kKyGfxFontOutline};
  KyGfxContextSetFillGradient(t_context, kKyGfxGradientLinear, t_sun_stops, t_sun_colors, 2, true, false, 4,
                              {200, 0, 0, 200, 40, 0}, 0);
  std::u16string t_big = u"Outline text";
  KyGfxContextFillPlatformText(t_context, t_big.data(), uint32_t(t_big.size() * 2), 40, 205, t_outline);
  EXPECT_TRUE(KyGfxContextIsValid(t_context));

  // Probes: the shadow below right of the card, the card's top and bottom
  // colours, the sun's centre, white paper elsewhere.
  EXPECT_EQ(at(5, 5), 0xFFFFFFFFu);
  uint32_t t_shadow = at(233, 120);
  EXPECT_LT(t_shadow & 0xFF, 0xC0u);
  EXPECT_EQ(t_shadow >> 24, 255u);
  EXPECT_LT(at(120, 35) & 0xFF, at(120, 160) & 0xFF) << "the gradient runs down the card";
  EXPECT_GT((at(320, 80) >> 8) & 0xFF, 0xC0u);

  cairo_surface_t *t_surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(m_pixels.data()), CAIRO_FORMAT_ARGB32, 400, 300, 1600);
  const char *t_wanted = getenv("KY_GFX_SAMPLE_PNG");
  std::string t_path = t_wanted != nullptr ? t_wanted : testing::TempDir() + "gfx_sample.png";
  EXPECT_EQ(cairo_surface_write_to_png(t_surface, t_path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(t_surface);

  KyGfxPathRelease(t_card);
  KyGfxPathRelease(t_sun);
  KyGfxPathRelease(t_sector);
  KyPlatformFontListFree(t_fonts);
}

}  // namespace
